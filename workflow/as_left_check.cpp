/*
 * Runs a check of the output at a row of pressures, each given in percent of the range. Start
 * works out the ideal output of every point, and repeated calls of Tick wait for the trend to
 * settle, take its mean, judge the error and go on to the next point. After the last point the
 * verdicts together decide the outcome. The current index, its start time, the departure flag and
 * the last seen serial belong together and are set anew for each point. The times passed in must
 * come from the same clock as the trend's points.
 */
#include "workflow/as_left_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "board/register_image.h"
#include "workflow/number_format.h"
#include "workflow/trend.h"

namespace {

// A number with `decimals` decimals, trailing zeros dropped down to `keep`.
std::string Trimmed(double value, int decimals, int keep) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    const std::size_t point = result.find('.');
    if (point == std::string::npos)
        return result;
    // The shortest length allowed. With `keep` 0 it ends before the point, so "50.000" shrinks to
    // "50." and then loses the point; the zero of "50" is safe behind it. With `keep` 1 "1.000"
    // stops at "1.0".
    const std::size_t shortest = keep > 0 ? point + 1 + static_cast<std::size_t>(keep) : point;
    while (result.size() > shortest && result.back() == '0')
        result.pop_back();
    if (result.back() == '.')
        result.pop_back();
    // A negative zero of the rounding ("-0.0") is shown without its sign.
    if (result.front() == '-' && result.find_first_not_of("-0.") == std::string::npos)
        result.erase(0, 1);
    return result;
}

bool PressureKnown(const PressureScale& pressure) {
    return std::isfinite(pressure.fullScale) && pressure.fullScale > 0 && !pressure.unit.empty();
}

} // namespace

// The points must rise strictly, so duplicates are refused. Neighbouring points then have
// different ideal outputs, which WatchDeparture relies on to see the pressure move.
bool IsUsableCheckPlan(const CheckPlan& plan) {
    if (plan.points.empty() || plan.points.size() > Check::MaxPoints)
        return false;
    for (std::size_t i = 0; i < plan.points.size(); ++i) {
        const double point = plan.points[i];
        // Written so that NaN fails.
        if (!(point >= 0 && point <= 100))
            return false;
        if (i > 0 && !(point > plan.points[i - 1]))
            return false;
    }
    return std::isfinite(plan.tolerancePercent) && plan.tolerancePercent > 0 && plan.settleSeconds > 0;
}

CheckSetValues CheckSetValuesOf(const RegisterImage& image) {
    return {image.ZeroSetValue(), image.SpanSetValue()};
}

// Set values are in thousandths of the output's unit: with 4000 and 20000, 50 percent gives (4000
// + 8000) / 1000 = 12.
double IdealOutput(const CheckSetValues& set, double percent) {
    return (set.zero + percent / 100.0 * (set.span - set.zero)) / 1000.0;
}

// The error in percent of the output span: a reading of 12.04 against 12 on a span of 16 is 0.25.
// The span is taken without its sign, so a positive error means a reading too high even when the
// output falls with rising pressure.
double ErrorPercent(const CheckSetValues& set, double reading, double ideal) {
    const double span = std::abs(set.span - set.zero) / 1000.0;
    if (span == 0)
        return 0;
    return (reading - ideal) / span * 100.0;
}

bool WithinTolerance(double errorPercent, double tolerancePercent) {
    return std::abs(errorPercent) <= tolerancePercent + Check::ToleranceSlack;
}

std::string CheckPointVerdictText(CheckPointVerdict verdict) {
    switch (verdict) {
    case CheckPointVerdict::Pending:
        break;
    case CheckPointVerdict::Passed:
        return "通过";
    case CheckPointVerdict::Failed:
        return "未通过";
    case CheckPointVerdict::Unstable:
        return "不稳定";
    }
    return {};
}

std::string CheckPercentText(double percent) {
    return Trimmed(percent, 3, 0) + "%";
}

// A passing error has two decimals. A failing one gets more, four at most, until the rounded
// figure itself lies beyond the limit. The limit includes the same slack as in WithinTolerance, so
// text and verdict agree.
std::string CheckErrorText(double errorPercent, double tolerancePercent) {
    const bool fails = !WithinTolerance(errorPercent, tolerancePercent);
    int decimals = 2;
    // A failing 0.254 against 0.25 reads "0.254%", not "0.25%".
    while (fails && decimals < 4) {
        const double scale = std::pow(10.0, decimals);
        if (std::round(std::abs(errorPercent) * scale) / scale > tolerancePercent + Check::ToleranceSlack)
            break;
        ++decimals;
    }
    // An error that rounds to nothing reads "0.00%", never "-0.00%".
    return FormatFixed(errorPercent, decimals) + "%";
}

bool CheckRun::Start(const CheckPlan& plan, const CheckSetValues& set, std::int64_t nowMs,
                     const PressureScale& pressure) {
    // Equal set values leave no span to measure an error against. A refusal comes before anything
    // is changed, so the results of an earlier run remain.
    if (!IsUsableCheckPlan(plan) || set.zero == set.span)
        return false;
    m_plan = plan;
    m_set = set;
    m_pressure = pressure;
    m_results.clear();
    for (const double percent : plan.points) {
        CheckPointResult result;
        result.percent = percent;
        result.ideal = IdealOutput(set, percent);
        m_results.push_back(result);
    }
    m_outcome = CheckOutcome::Running;
    m_current = 0;
    m_pointStartMs = nowMs;
    // The first point has no plateau before it to leave.
    m_departed = true;
    m_seenSerial = m_trend.PointSerial();
    return true;
}

void CheckRun::Tick(std::int64_t nowMs) {
    if (!Running())
        return;
    // First, so that points which arrived since the last call can already clear the departure in
    // this one.
    WatchDeparture();
    // Only a whole stability window measured since the point became current
    // counts: none of it may be the pressure before.
    const bool wholeWindow = nowMs - m_trend.VerdictWindowMs(nowMs) >= m_pointStartMs;
    const TrendVerdict verdict = m_trend.Verdict(nowMs, m_pointStartMs);
    const bool stable = wholeWindow && verdict.known && verdict.stable;
    const bool settleOver = nowMs - m_pointStartMs >= static_cast<std::int64_t>(m_plan.settleSeconds) * 1000;
    // An output that is steady but has not moved is probably still at the previous pressure, so it
    // has to wait. Once the settling time is over it is accepted all the same; only an output that
    // is not stable by then is given up as Unstable.
    if (stable && (m_departed || settleOver)) {
        TakeReading(verdict.mean, verdict.unit, false, nowMs);
    } else if (settleOver) {
        m_results[m_current].verdict = CheckPointVerdict::Unstable;
        NextPoint(nowMs);
    }
}

// The operator's word replaces the waiting: neither a stable verdict, a whole window nor a
// departure is asked for, only that the trend has a verdict with a mean. On false the run stays at
// the same point.
bool CheckRun::TakeReadingNow(std::int64_t nowMs) {
    if (!Running())
        return false;
    const TrendVerdict verdict = m_trend.Verdict(nowMs, m_pointStartMs);
    if (!verdict.known)
        return false;
    TakeReading(verdict.mean, verdict.unit, true, nowMs);
    return true;
}

// The readings taken so far are kept, and a run that has already passed or failed keeps its
// outcome.
void CheckRun::Stop() {
    if (Running())
        m_outcome = CheckOutcome::Stopped;
}

std::optional<std::size_t> CheckRun::CurrentPoint() const {
    if (!Running())
        return std::nullopt;
    return m_current;
}

// Points given up as unstable have no reading and are left out; with no readings at all the result
// is 0.
double CheckRun::LargestErrorPercent() const {
    double largest = 0;
    for (const CheckPointResult& result : m_results) {
        if (result.reading)
            largest = std::max(largest, std::abs(result.errorPercent));
    }
    return largest;
}

std::string CheckRun::Guidance() const {
    if (!Running())
        return {};
    const double percent = m_results[m_current].percent;
    // The fixed pieces are entries of the table in ui/translation.cpp, which lets CoreText
    // translate around the numbers. A piece reworded here needs its entry changed too. For 50
    // percent of a full scale of 1 MPa the pressure reads "(0.5 MPa)".
    std::string text = "请施加 " + CheckPercentText(percent) + " 压力";
    if (PressureKnown(m_pressure))
        text += " (" + Trimmed(percent / 100.0 * m_pressure.fullScale, 3, 1) + " " + m_pressure.unit + ")";
    return text + "，稳定后自动读取";
}

std::string CheckRun::VerdictText() const {
    switch (m_outcome) {
    case CheckOutcome::Passed:
        return "校验通过";
    case CheckOutcome::Failed: {
        // Without a failed reading the run failed only through unstable points, and an error
        // within the tolerance would not explain that.
        const bool anyFailed = std::any_of(m_results.begin(), m_results.end(), [](const CheckPointResult& r) {
            return r.verdict == CheckPointVerdict::Failed;
        });
        if (!anyFailed)
            return "校验未通过 (不稳定)";
        return "校验未通过 (最大误差 " + CheckErrorText(LargestErrorPercent(), m_plan.tolerancePercent) + ")";
    }
    case CheckOutcome::NotStarted:
    case CheckOutcome::Running:
    case CheckOutcome::Stopped:
        break;
    }
    return {};
}

void CheckRun::TakeReading(double mean, const std::string& unit, bool byOperator, std::int64_t nowMs) {
    CheckPointResult& result = m_results[m_current];
    result.reading = mean;
    result.unit = unit;
    result.errorPercent = ErrorPercent(m_set, mean, result.ideal);
    result.verdict = WithinTolerance(result.errorPercent, m_plan.tolerancePercent)
                         ? CheckPointVerdict::Passed
                         : CheckPointVerdict::Failed;
    result.takenByOperator = byOperator;
    // Last, because NextPoint looks at the reading just stored to decide whether a departure must
    // be watched for.
    NextPoint(nowMs);
}

void CheckRun::NextPoint(std::int64_t nowMs) {
    ++m_current;
    // Past the last point m_current equals the number of results and is no valid index any more,
    // so the other methods ask Running() before they use it. An unstable point counts against the
    // run like a failed one.
    if (m_current >= m_results.size()) {
        const bool allPassed = std::all_of(m_results.begin(), m_results.end(), [](const CheckPointResult& r) {
            return r.verdict == CheckPointVerdict::Passed;
        });
        m_outcome = allPassed ? CheckOutcome::Passed : CheckOutcome::Failed;
        return;
    }
    m_pointStartMs = nowMs;
    // Without a reading before there is no plateau to leave.
    m_departed = !m_results[m_current - 1].reading.has_value();
    m_seenSerial = m_trend.PointSerial();
}

// Looks for a sign that the output has left the plateau of the previous reading. Only points added
// since the last call are examined, and once one has moved far enough the flag stays set until the
// next point begins.
void CheckRun::WatchDeparture() {
    const std::uint64_t serial = m_trend.PointSerial();
    // A serial lower than the one last seen gives 0 here instead of a huge unsigned number.
    const std::uint64_t newer = serial - std::min(serial, m_seenSerial);
    m_seenSerial = serial;
    if (m_departed)
        return;
    // There is a point before, and it has a reading: Start and NextPoint set the flag at once when
    // either is missing.
    const CheckPointResult& before = m_results[m_current - 1];
    const CheckPointResult& now = m_results[m_current];
    const double band = m_trend.Settings().bandThousandths / 1000.0;
    // Half the way to the new ideal output, but at least the stability band, so that noise does
    // not pass for a move. From 4 to 12 that is 4: after a reading of 4.01 the output must reach
    // 8.01.
    const double away = std::max(std::abs(now.ideal - before.ideal) / 2.0, band);
    const auto& points = m_trend.Points();
    // More points may have come in than the trend still holds; going back further than its size
    // would leave the container.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(newer, points.size()));
    for (auto it = points.end() - static_cast<std::ptrdiff_t>(count); it != points.end(); ++it) {
        if (it->ms < m_pointStartMs)
            continue;
        // A value in another unit does not compare: the output is not where it was.
        if (it->unit != before.unit || std::abs(it->value - *before.reading) >= away) {
            m_departed = true;
            return;
        }
    }
}
