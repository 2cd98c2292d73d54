/*
 * Collects measured points and step marks in two bounded queues and computes a stability verdict
 * from the newest points. Points arrive through AddPoint, which also ages out both queues;
 * StepSent opens a wait that the next done or failed status closes with a second mark. Verdict
 * derives its window from the settings and the observed poll period, then walks the points
 * backwards. Times must not run backwards between calls, because ageing and the walk both rely on
 * the queues being in time order. The free functions turn the results into text, CSV and label
 * rows.
 */
#include "workflow/trend.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Peak-to-peak and band are compared in the unit; this keeps 0.005 - 0.000
// within a band of 0.005 whatever the binary fractions make of it.
constexpr double BandSlack = 1e-9;

} // namespace

std::string TrendMarker::Label() const {
    // The starting names already fit Zero and Sent, so those cases only break.
    const char* stepName = "零位";
    switch (step) {
    case TrendStep::Zero:
        break;
    case TrendStep::Span:
        stepName = "满度";
        break;
    case TrendStep::Correction:
        stepName = "修正";
        break;
    case TrendStep::Otp:
        stepName = "写入";
        break;
    }
    const char* eventName = "发送";
    switch (event) {
    case TrendStepEvent::Sent:
        break;
    case TrendStepEvent::Done:
        eventName = "完成";
        break;
    case TrendStepEvent::Failed:
        eventName = "失败";
        break;
    }
    return std::string(stepName) + " " + eventName;
}

void TrendRecorder::AddPoint(std::int64_t ms, double value, const std::string& unit) {
    if (m_points.size() >= Trend::PointCapacity)
        m_points.pop_front();
    m_points.push_back({ms, value, unit});
    ++m_pointSerial;
    // A point exactly LongestWindowMs old stays. Marks are aged here too, so while no points
    // arrive only MarkerCapacity limits them.
    while (!m_points.empty() && m_points.front().ms < ms - Trend::LongestWindowMs)
        m_points.pop_front();
    while (!m_markers.empty() && m_markers.front().ms < ms - Trend::LongestWindowMs)
        m_markers.pop_front();
}

void TrendRecorder::StepSent(std::int64_t ms, TrendStep step) {
    AddMarker(ms, step, TrendStepEvent::Sent);
    // A step sent before the previous one was answered replaces it, and the next answer is marked
    // for the newer step.
    m_awaited = step;
}

void TrendRecorder::OperationStatusRead(std::int64_t ms, std::uint16_t status) {
    if (!m_awaited || (status != OpStatus::Done && status != OpStatus::Failed))
        return;
    AddMarker(ms, *m_awaited, status == OpStatus::Done ? TrendStepEvent::Done : TrendStepEvent::Failed);
    // Ends the wait, so reading the same status again on later polls adds no further mark.
    m_awaited.reset();
}

void TrendRecorder::AddMarker(std::int64_t ms, TrendStep step, TrendStepEvent event) {
    if (m_markers.size() >= Trend::MarkerCapacity)
        m_markers.pop_front();
    m_markers.push_back({ms, step, event});
    // Grows even when an old mark was dropped, so a change shows although the queue's size stays
    // the same.
    ++m_markerSerial;
}

std::vector<TrendPoint> TrendRecorder::PointsSince(std::uint64_t serial) const {
    // A serial ahead of the count gives nothing; one older than the ring gives the whole ring.
    // With 6100 points added and 6000 kept, serial 50 asks for 6050 and gets 6000.
    const std::uint64_t newer = m_pointSerial > serial ? m_pointSerial - serial : 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(newer, m_points.size()));
    return {m_points.end() - static_cast<std::ptrdiff_t>(count), m_points.end()};
}

std::int64_t TrendRecorder::PollPeriodMs(std::int64_t nowMs) const {
    std::array<std::int64_t, Trend::VerdictWindowPeriods> gaps{};
    std::size_t count = 0;
    const TrendPoint* newer = nullptr;
    for (auto it = m_points.rbegin(); it != m_points.rend() && count < gaps.size(); ++it) {
        if (it->ms > nowMs)
            continue;
        if (newer != nullptr)
            gaps[count++] = newer->ms - it->ms;
        newer = &*it;
    }
    if (count == 0)
        return 0;
    // The median: one time-out or one burst among them does not move it.
    const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(count / 2);
    // Only the filled part of gaps is ordered, or the unused zeros would pull the median down. An
    // even count takes the upper middle: 50, 50, 50, 60, 60, 900 gives 60.
    std::nth_element(gaps.begin(), middle, gaps.begin() + static_cast<std::ptrdiff_t>(count));
    return *middle;
}

std::int64_t TrendRecorder::VerdictWindowMs(std::int64_t nowMs) const {
    const std::int64_t configured = static_cast<std::int64_t>(m_settings.verdictSeconds) * 1000;
    // With the default 3 s, points every 50 ms need only 300 ms and the window stays 3000; points
    // every 1000 ms stretch it to 6000.
    const std::int64_t periods = PollPeriodMs(nowMs) * Trend::VerdictWindowPeriods;
    return std::min(std::max(configured, periods), Trend::LongestWindowMs);
}

TrendVerdict TrendRecorder::Verdict(std::int64_t nowMs) const {
    // The lowest start time never wins the max, so the whole verdict window counts.
    return Verdict(nowMs, INT64_MIN);
}

TrendVerdict TrendRecorder::Verdict(std::int64_t nowMs, std::int64_t sinceMs) const {
    TrendVerdict verdict;
    const std::int64_t from = std::max(nowMs - VerdictWindowMs(nowMs), sinceMs);
    double low = 0;
    double high = 0;
    double sum = 0;
    // Newest first; a change of unit ends the window, as its values do not compare.
    for (auto it = m_points.rbegin(); it != m_points.rend(); ++it) {
        if (it->ms > nowMs)
            continue;
        if (it->ms < from)
            break;
        if (verdict.points == 0) {
            verdict.unit = it->unit;
            low = high = it->value;
        } else if (it->unit != verdict.unit) {
            break;
        }
        low = std::min(low, it->value);
        high = std::max(high, it->value);
        sum += it->value;
        ++verdict.points;
    }
    // Too few points: the count and unit are already filled in, while mean and peakToPeak stay 0.
    if (verdict.points < Trend::MinVerdictPoints)
        return verdict;
    verdict.known = true;
    verdict.mean = sum / verdict.points;
    verdict.peakToPeak = high - low;
    verdict.stable = verdict.peakToPeak <= m_settings.bandThousandths / 1000.0 + BandSlack;
    return verdict;
}

std::string TrendNumber(double value) {
    // Six decimals at most (a decimal divisor adds up to three), trailing
    // zeros dropped down to three.
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string result = text;
    const std::size_t point = result.find('.');
    // Stops at three decimals: "0.003000" becomes "0.003", "0.012500" becomes "0.0125".
    while (result.size() > point + 4 && result.back() == '0')
        result.pop_back();
    // A tiny negative such as -0.0000001 prints as "-0.000000" and would otherwise keep its sign.
    if (result == "-0.000")
        result = "0.000";
    return result;
}

std::string VerdictText(const TrendVerdict& verdict) {
    if (!verdict.known)
        return "稳定性: 数据不足";
    return std::string(verdict.stable ? "稳定" : "不稳定") + "  峰峰值 " + TrendNumber(verdict.peakToPeak) +
           " " + verdict.unit;
}

std::string ShortVerdictText(const TrendVerdict& verdict) {
    if (!verdict.known)
        return "数据不足";
    return std::string(verdict.stable ? "稳定" : "不稳定") + " " + TrendNumber(verdict.peakToPeak) + " " +
           verdict.unit;
}

std::string TrendCsv(const std::deque<TrendPoint>& points, std::int64_t originMs) {
    std::string csv = "time,value,unit\r\n";
    for (const TrendPoint& point : points) {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", static_cast<double>(point.ms - originMs) / 1000.0);
        csv += time;
        csv += ',';
        csv += TrendNumber(point.value);
        csv += ',';
        csv += point.unit;
        csv += "\r\n";
    }
    return csv;
}

std::vector<int> StackLabels(const std::vector<LabelSpan>& spans, int rows, double gap) {
    std::vector<int> placed;
    placed.reserve(spans.size());
    // Where the last label of each row ends; a row not used yet takes any label.
    std::vector<std::optional<double>> ends(static_cast<std::size_t>(std::max(rows, 0)));
    for (const LabelSpan& span : spans) {
        int row = -1;
        for (std::size_t r = 0; r < ends.size(); ++r) {
            // With two rows and gap 4, labels 0-50, 30-80, 54-90 and 60-100 get rows 0, 1, 0 and
            // -1. A label left out changes no row's end, so it blocks none after it.
            if (!ends[r] || span.left >= *ends[r] + gap) {
                row = static_cast<int>(r);
                ends[r] = span.right;
                break;
            }
        }
        placed.push_back(row);
    }
    return placed;
}
