#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "board/calibration_steps.h"

// The live trend of the measured value: every accepted read of it is a point,
// stamped with the time (monotonic milliseconds) its reply was accepted; the
// stability verdict over the last few seconds; and the marks of the step
// commands (sent, done, failed). No clock of its own: every time comes in.

namespace Trend {
// The longest window the trend shows.
constexpr std::int64_t LongestWindowMs = 5 * 60 * 1000;
// The measured value cannot come faster than once a link tick (50 ms), so the
// longest window holds at most this many points; the ring never grows past it.
constexpr std::size_t PointCapacity = static_cast<std::size_t>(LongestWindowMs / 50);
// Marks older than the longest window go; never more than this many are kept.
constexpr std::size_t MarkerCapacity = 256;
// Fewer points than this in the verdict window give no verdict.
constexpr int MinVerdictPoints = 5;
// The verdict window is never shorter than this many poll periods, so a slow
// line (the whole map every second at 9600 baud) still gives a verdict.
constexpr int VerdictWindowPeriods = MinVerdictPoints + 1;
// Defaults of the "[Trend]" keys.
constexpr int DefaultBandThousandths = 5; // 0.005 of the output unit
constexpr int DefaultVerdictSeconds = 3;
} // namespace Trend

struct TrendPoint {
    std::int64_t ms = 0;
    double value = 0; // in the output's unit
    std::string unit;
    friend bool operator==(const TrendPoint&, const TrendPoint&) = default;
};

// The trend marks the board's calibration steps (StepOfCommand finds a
// command's step in the board's step table).
using TrendStep = CalibrationStepId;
enum class TrendStepEvent : std::uint8_t { Sent, Done, Failed };

struct TrendMarker {
    std::int64_t ms = 0;
    TrendStep step = TrendStep::Zero;
    TrendStepEvent event = TrendStepEvent::Sent;
    // "零位 发送", "满度 完成", "写入 失败", ...
    std::string Label() const;
    friend bool operator==(const TrendMarker&, const TrendMarker&) = default;
};

struct TrendVerdict {
    bool known = false; // false: fewer than MinVerdictPoints points in the window
    bool stable = false;
    double peakToPeak = 0; // in the unit of the newest point
    double mean = 0;       // of the points counted, in the same unit
    int points = 0;
    std::string unit;
};

struct TrendSettings {
    int bandThousandths = Trend::DefaultBandThousandths;
    int verdictSeconds = Trend::DefaultVerdictSeconds;
};

class TrendRecorder {
public:
    void SetSettings(const TrendSettings& settings) { m_settings = settings; }
    const TrendSettings& Settings() const { return m_settings; }

    // A measured value accepted at `ms`. Points older than the longest window
    // behind it go, and the oldest goes when the ring is full.
    void AddPoint(std::int64_t ms, double value, const std::string& unit);
    // A step command handed to the link at `ms`: a "sent" mark; the step is
    // then awaited.
    void StepSent(std::int64_t ms, TrendStep step);
    // The board's operation status as read at `ms`: while a step is awaited,
    // 0x2000 marks it done and 0x4000 failed.
    void OperationStatusRead(std::int64_t ms, std::uint16_t status);

    const std::deque<TrendPoint>& Points() const { return m_points; }
    const std::deque<TrendMarker>& Markers() const { return m_markers; }
    // Counts every point ever added: a view that has shown up to n appends the
    // points after it (PointsSince).
    std::uint64_t PointSerial() const { return m_pointSerial; }
    std::vector<TrendPoint> PointsSince(std::uint64_t serial) const;
    std::uint64_t MarkerSerial() const { return m_markerSerial; }
    // A step was sent and the board has not yet said it done or failed.
    bool AwaitsStep() const { return m_awaited.has_value(); }

    // Peak-to-peak over the points of the verdict window up to `nowMs`;
    // stable when it is within the band.
    TrendVerdict Verdict(std::int64_t nowMs) const;
    // The same over the part of the verdict window from `sinceMs` on: what
    // was measured since something began (a check point was asked for).
    TrendVerdict Verdict(std::int64_t nowMs, std::int64_t sinceMs) const;
    // The verdict window at `nowMs`: the last verdictSeconds, lengthened to
    // VerdictWindowPeriods poll periods where the points come slower than
    // that allows (the period: the median gap between the newest points), at
    // most the longest window.
    std::int64_t VerdictWindowMs(std::int64_t nowMs) const;
    // The median gap between the newest VerdictWindowPeriods points up to
    // `nowMs`; 0 with fewer than two.
    std::int64_t PollPeriodMs(std::int64_t nowMs) const;

private:
    void AddMarker(std::int64_t ms, TrendStep step, TrendStepEvent event);

    TrendSettings m_settings;
    std::deque<TrendPoint> m_points;
    std::deque<TrendMarker> m_markers;
    std::uint64_t m_pointSerial = 0;
    std::uint64_t m_markerSerial = 0;
    std::optional<TrendStep> m_awaited;
};

// The verdict as the status bar and the trend window say it: "稳定  峰峰值
// 0.003 mA", "不稳定  峰峰值 0.041 mA", or "稳定性: 数据不足" without one.
std::string VerdictText(const TrendVerdict& verdict);
// The same, short, for the main window's status bar, where little room is
// left: "稳定 0.003 mA", "不稳定 0.041 mA", "数据不足". The verdict comes first,
// so a cut text still says it.
std::string ShortVerdictText(const TrendVerdict& verdict);
// A value in the unit with three decimals, or more when it has them ("0.003").
std::string TrendNumber(double value);
// Where the labels of the step marks go. Each label spans [left, right) across
// the chart, in pixels, in the order of its mark's time. A label takes the
// lowest of `rows` rows in which it starts at least `gap` after the label before
// it there ended; with no such row it is left out (-1) and only its mark shows.
struct LabelSpan {
    double left = 0;
    double right = 0;
};
std::vector<int> StackLabels(const std::vector<LabelSpan>& spans, int rows, double gap);
// The points as CSV: a "time,value,unit" header, then one line per point,
// time in seconds (three decimals) after `originMs`.
std::string TrendCsv(const std::deque<TrendPoint>& points, std::int64_t originMs);
