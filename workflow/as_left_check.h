#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RegisterImage;
class TrendRecorder;

// The as-left check: after the calibration steps and before the one-time
// write, the operator applies a few pressures across the transmitter's range
// and the program compares the output it measures at each with the ideal line
// through the range's zero and span set values. No clock and no thread of its
// own: the caller ticks it with the monotonic time the trend's points carry.

namespace Check {
// The plan a missing or unusable setting reads as.
inline constexpr std::array<double, 5> DefaultPoints = {0, 25, 50, 75, 100};
constexpr double DefaultTolerancePercent = 0.25;
constexpr int DefaultSettleSeconds = 30;
// A plan has at least one and at most this many points.
constexpr std::size_t MaxPoints = 11;
// Errors and tolerance are compared with this much slack, so that an error of
// exactly the tolerance passes whatever the binary fractions make of it.
constexpr double ToleranceSlack = 1e-9;
} // namespace Check

// The status bar's words when the settings file's check plan could not be used.
inline constexpr const char* CheckPlanFallbackText = "校验设置无效，已使用默认值";

struct CheckPlan {
    // In % of the transmitter's pressure range: rising, each 0..100.
    std::vector<double> points{Check::DefaultPoints.begin(), Check::DefaultPoints.end()};
    // The largest error a point may have, in % of the output span; above 0.
    double tolerancePercent = Check::DefaultTolerancePercent;
    // How long a point may take to settle before it fails as unstable; above 0.
    int settleSeconds = Check::DefaultSettleSeconds;
    // The check must pass before the one-time write (not acted on here).
    bool required = false;
    friend bool operator==(const CheckPlan&, const CheckPlan&) = default;
};

// 1..MaxPoints points, strictly rising, each within 0..100; a tolerance and a
// settling time above 0.
bool IsUsableCheckPlan(const CheckPlan& plan);

// The zero and span set values of the chosen range, in thousandths of the
// output unit, as the board holds them in ZeroSetValue and SpanSetValue.
struct CheckSetValues {
    int zero = 0;
    int span = 0;
    friend bool operator==(const CheckSetValues&, const CheckSetValues&) = default;
};

// The set values the board holds (registers 138 and 139): a fixed range's as
// the range choice wrote them, a manual range's as the operator typed them and
// set-range wrote them (the workflow keeps no copy of its own; the boxes show
// the board's values back).
CheckSetValues CheckSetValuesOf(const RegisterImage& image);

// The ideal output at `percent` of the pressure range, in the output unit:
// zero + percent / 100 x (span - zero), the set values being thousandths of it.
double IdealOutput(const CheckSetValues& set, double percent);
// The error of a reading against the ideal, in % of the output span
// |span - zero|: positive when the reading lies above the ideal. 0 when the
// span is zero.
double ErrorPercent(const CheckSetValues& set, double reading, double ideal);
// |error| within the tolerance (with Check::ToleranceSlack).
bool WithinTolerance(double errorPercent, double tolerancePercent);

// The pressure at 100 % of the range, when the window knows it; 0 % is no
// pressure. Known when the full scale is above 0 and the unit is given.
struct PressureScale {
    double fullScale = 0;
    std::string unit;
};

enum class CheckPointVerdict : std::uint8_t {
    Pending,  // not read yet (the current point, a later one, or one left when the check stopped)
    Passed,   // |error| within the tolerance
    Failed,   // |error| beyond it
    Unstable, // the output did not settle within the settling time: no reading
};

struct CheckPointResult {
    double percent = 0;
    double ideal = 0;              // in the output unit
    std::optional<double> reading; // the mean over the stability window, in the output unit
    double errorPercent = 0;       // of the output span; 0 without a reading
    CheckPointVerdict verdict = CheckPointVerdict::Pending;
    bool takenByOperator = false; // TakeReadingNow, not the stability verdict
    std::string unit;             // the unit of the reading
};

// "通过", "未通过", "不稳定"; nothing while pending.
std::string CheckPointVerdictText(CheckPointVerdict verdict);

enum class CheckOutcome : std::uint8_t {
    NotStarted,
    Running,
    Passed,  // every point read and within the tolerance
    Failed,  // every point done, at least one failed or unstable
    Stopped, // stopped before the last point was done
};

// One run of the check over a plan. Each point in turn becomes current; the
// tick reads it once the trend has been stable ("稳定") over a whole
// stability window measured since the point became current, as the mean of
// the values in that window. A point after the first waits, besides, until
// the output has left the previous point's reading (by half the ideal step
// between the two points, at least the trend's band), so the plateau of the
// pressure before is not taken for the new one. When the settling time runs
// out, a point stable since it became current is read all the same (an
// output that does not follow the pressure then fails on its error), any
// other fails as "不稳定".
class CheckRun {
public:
    explicit CheckRun(const TrendRecorder& trend) : m_trend(trend) {}

    // Starts the plan at its first point; false, with nothing changed, for an
    // unusable plan or equal zero and span set values. A run in progress is
    // replaced.
    bool Start(const CheckPlan& plan, const CheckSetValues& set, std::int64_t nowMs,
               const PressureScale& pressure = {});
    // Reads the current point when the trend allows, or fails it when its
    // settling time is up; then the next point becomes current.
    void Tick(std::int64_t nowMs);
    // The operator's reading of the current point, stable or not: the mean
    // of what was measured since the point became current (within the
    // stability window). False, with nothing read, while that is fewer than
    // the trend's fewest points for a verdict, or no point is current.
    bool TakeReadingNow(std::int64_t nowMs);
    // Ends a run in progress; the points not done stay pending.
    void Stop();

    CheckOutcome Outcome() const { return m_outcome; }
    bool Running() const { return m_outcome == CheckOutcome::Running; }
    const CheckPlan& Plan() const { return m_plan; }
    const CheckSetValues& SetValues() const { return m_set; }
    // The index of the current point; none when no run is in progress.
    std::optional<std::size_t> CurrentPoint() const;
    // One per point of the plan, in its order.
    const std::vector<CheckPointResult>& Results() const { return m_results; }
    // The largest |error| of the points read so far, in %; 0 before any.
    double LargestErrorPercent() const;
    // What the operator does now: "请施加 50% 压力 (800.0 kPa)，稳定后自动读取",
    // without the parenthesis when the pressure scale is not known; nothing
    // when no run is in progress.
    std::string Guidance() const;
    // "校验通过", "校验未通过 (最大误差 0.41%)", or "校验未通过 (不稳定)" when
    // only unstable points failed it; nothing before the run has ended, or
    // when it was stopped.
    std::string VerdictText() const;

private:
    void TakeReading(double mean, const std::string& unit, bool byOperator, std::int64_t nowMs);
    void NextPoint(std::int64_t nowMs);
    // Looks at the points the trend added since the last look for one that
    // lies away from the previous point's reading (see the class comment).
    void WatchDeparture();

    const TrendRecorder& m_trend;
    CheckPlan m_plan;
    CheckSetValues m_set;
    PressureScale m_pressure;
    std::vector<CheckPointResult> m_results;
    CheckOutcome m_outcome = CheckOutcome::NotStarted;
    std::size_t m_current = 0;
    std::int64_t m_pointStartMs = 0; // when the current point became current
    bool m_departed = false;         // the output has left the previous point's reading
    std::uint64_t m_seenSerial = 0;  // the trend's points up to this serial have been looked at
};

// "50%", "12.5%": a plan's percentage as the texts show it.
std::string CheckPercentText(double percent);
// "0.41%": an error in % with two decimals, or more where two would round a
// failing error down to the tolerance.
std::string CheckErrorText(double errorPercent, double tolerancePercent);
