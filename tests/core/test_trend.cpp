/*
 * Exercises the trend of the measured value: the recorder's points and step markers, the stability
 * verdict drawn from them, the settings, the CSV text and the stacking of marker labels. The
 * recorder tests feed points or step events with made-up, rising stamps and ask for the result at
 * an explicit `now`, so no real clock is involved. PointSerial and PointsSince work as a pair: a
 * view remembers the serial it has shown and asks for what came after. The program test runs the
 * whole chain, from a board register to points, verdict and markers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "settings/settings_file.h"
#include "settings/trend_settings.h"
#include "support/program_rig.h"
#include "workflow/trend.h"

namespace {

std::vector<std::int64_t> Times(const std::deque<TrendPoint>& points) {
    std::vector<std::int64_t> times;
    for (const TrendPoint& point : points)
        times.push_back(point.ms);
    return times;
}

// The age limit is inclusive and counted from the newest point, not from a clock. With points at
// 0, 1 and w + 1, the first is w + 1 old and goes, while the second is exactly w old and stays.
TEST(TrendRing, KeepsTheLongestWindowBehindTheNewestPoint) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> added;
        std::vector<std::int64_t> kept;
    };
    const std::int64_t w = Trend::LongestWindowMs;
    const Case cases[] = {
        {"all inside", {0, 100, 200}, {0, 100, 200}},
        {"exactly the window old stays", {0, w}, {0, w}},
        {"one ms older goes", {0, 1, w + 1}, {1, w + 1}},
        {"a gap drops everything before it", {0, 100, 3 * w}, {3 * w}},
    };
    for (const Case& c : cases) {
        TrendRecorder trend;
        for (std::int64_t ms : c.added)
            trend.AddPoint(ms, 4.0, "mA");
        EXPECT_EQ(Times(trend.Points()), c.kept) << c.name;
        // The serial counts the points ever added, so it does not fall when old ones are dropped:
        // the last case holds one point and has serial 3.
        EXPECT_EQ(trend.PointSerial(), c.added.size()) << c.name;
    }
}

TEST(TrendRing, NeverHoldsMoreThanItsCapacity) {
    TrendRecorder trend;
    // Stamps run from 0 to capacity + 9, so the ten oldest, 0 to 9, are pushed out and the front
    // is the point at 10.
    const std::int64_t extra = 10;
    // One point a millisecond: all inside the window, so only the cap bounds them.
    for (std::int64_t ms = 0; ms < static_cast<std::int64_t>(Trend::PointCapacity) + extra; ++ms)
        trend.AddPoint(ms, static_cast<double>(ms), "mA");
    ASSERT_EQ(trend.Points().size(), Trend::PointCapacity);
    EXPECT_EQ(trend.Points().front().ms, extra);
    // A view that has shown all but the last three gets those three.
    const auto newest = trend.PointsSince(trend.PointSerial() - 3);
    ASSERT_EQ(newest.size(), 3u);
    EXPECT_EQ(newest.back().ms, static_cast<std::int64_t>(Trend::PointCapacity) + extra - 1);
    // One that fell behind the ring gets what the ring still holds.
    EXPECT_EQ(trend.PointsSince(0).size(), Trend::PointCapacity);
    EXPECT_TRUE(trend.PointsSince(trend.PointSerial()).empty());
}

// With default settings a verdict needs five points of one unit inside the last 3 s, and stable
// means a peak-to-peak of at most 0.005: a rise from 4.000 to 4.005 still passes, to 4.006 does
// not. In the spike case the window at 3500 opens at 500, so the 9.0 at 0 is out and five points
// remain.
TEST(TrendVerdict, FlipsAtTheBandAndWantsFivePoints) {
    struct Case {
        const char* name;
        std::vector<TrendPoint> points;
        std::int64_t now;
        bool known;
        bool stable;
        std::string text;
        std::string shortText;
    };
    // In the unit case the newest point is mA but the one before it is V, so only one point
    // counts; the mA points at 0 and 100 are not joined to it across the V readings. In the
    // aged-out case the window at 3401 opens at 401, one ms after the last point.
    const Case cases[] = {
        {"four points: no verdict",
         {{0, 4.0, "mA"}, {250, 4.0, "mA"}, {500, 4.0, "mA"}, {750, 4.0, "mA"}},
         1000,
         false,
         false,
         "稳定性: 数据不足",
         "数据不足"},
        {"five flat points",
         {{0, 4.0, "mA"}, {250, 4.0, "mA"}, {500, 4.0, "mA"}, {750, 4.0, "mA"}, {1000, 4.0, "mA"}},
         1000,
         true,
         true,
         "稳定  峰峰值 0.000 mA",
         "稳定 0.000 mA"},
        {"peak-to-peak on the band is stable",
         {{0, 4.000, "mA"}, {250, 4.005, "mA"}, {500, 4.002, "mA"}, {750, 4.001, "mA"}, {1000, 4.003, "mA"}},
         1000,
         true,
         true,
         "稳定  峰峰值 0.005 mA",
         "稳定 0.005 mA"},
        {"one thousandth over the band is not",
         {{0, 4.000, "mA"}, {250, 4.006, "mA"}, {500, 4.002, "mA"}, {750, 4.001, "mA"}, {1000, 4.003, "mA"}},
         1000,
         true,
         false,
         "不稳定  峰峰值 0.006 mA",
         "不稳定 0.006 mA"},
        {"a spike older than the window does not count",
         {{0, 9.0, "mA"},
          {1500, 4.0, "mA"},
          {2000, 4.001, "mA"},
          {2500, 4.0, "mA"},
          {3000, 4.001, "mA"},
          {3500, 4.0, "mA"}},
         3500,
         true,
         true,
         "稳定  峰峰值 0.001 mA",
         "稳定 0.001 mA"},
        {"points that aged out leave too few",
         {{0, 4.0, "mA"}, {100, 4.0, "mA"}, {200, 4.0, "mA"}, {300, 4.0, "mA"}, {400, 4.0, "mA"}},
         3401,
         false,
         false,
         "稳定性: 数据不足",
         "数据不足"},
        {"a change of unit ends the window",
         {{0, 4.0, "mA"},
          {100, 5.0, "mA"},
          {200, 2.0, "V"},
          {300, 2.0, "V"},
          {400, 2.0, "V"},
          {500, 2.0, "V"},
          {600, 2.0, "mA"}},
         600,
         false,
         false,
         "稳定性: 数据不足",
         "数据不足"},
    };
    for (const Case& c : cases) {
        TrendRecorder trend;
        for (const TrendPoint& point : c.points)
            trend.AddPoint(point.ms, point.value, point.unit);
        const TrendVerdict verdict = trend.Verdict(c.now);
        EXPECT_EQ(verdict.known, c.known) << c.name;
        EXPECT_EQ(verdict.stable, c.stable) << c.name;
        EXPECT_EQ(VerdictText(verdict), c.text) << c.name;
        EXPECT_EQ(ShortVerdictText(verdict), c.shortText) << c.name;
    }
}

TEST(TrendVerdict, BandAndWindowComeFromTheSettings) {
    TrendRecorder trend;
    trend.SetSettings({20, 1}); // 0.020 over the last second
    // Points at 0 to 2000 ms. The window at 2000 takes 1000 to 2000 with both ends, which is 11
    // points, and leaves out the 9.0 values, the last of which is at 900. The rest alternate
    // between 4.000 and 4.020, a peak-to-peak right on the band.
    for (int i = 0; i <= 20; ++i)
        trend.AddPoint(i * 100, i < 10 ? 9.0 : 4.000 + (i % 2) * 0.02, "mA");
    const TrendVerdict verdict = trend.Verdict(2000);
    EXPECT_TRUE(verdict.known);
    EXPECT_TRUE(verdict.stable);
    EXPECT_EQ(verdict.points, 11);
    // Compared as text, since 4.02 - 4.0 in doubles is not exactly 0.02.
    EXPECT_EQ(TrendNumber(verdict.peakToPeak), "0.020");
}

// The measured value comes once per read of its block: every 50 ms with
// FastPoll on a fast line, every second for the whole map at 9600 baud. Each
// period gets a verdict between any two reads; up to half a second between
// reads the window stays the configured 3 s.
TEST(TrendVerdict, EveryPollRateGetsAVerdict) {
    struct Case {
        const char* name;
        std::int64_t periodMs;
        std::int64_t windowMs;
    };
    // The expected windows are the larger of 3000 ms and six periods: 500 gives 3000 either way,
    // 650 gives 3900 and 1000 gives 6000. A fixed 3 s window at one steady read a second would
    // hold at most four points, too few for a verdict.
    const Case cases[] = {
        {"FastPoll, fast plan at 115200", 25, 3000}, {"classic, fast plan", 250, 3000},
        {"classic, whole map at 115200", 450, 3000}, {"half a second", 500, 3000},
        {"classic, whole map at 19200", 650, 3900},  {"classic, whole map at 9600", 1000, 6000},
        {"a slower line still", 2500, 15000},        {"a read every ten seconds", 10000, 60000},
    };
    for (const Case& c : cases) {
        TrendRecorder trend;
        // Reads come a little late, a little early, on time, and again.
        const std::int64_t jitter = c.periodMs / 10;
        std::int64_t ms = 0;
        std::vector<std::int64_t> stamps;
        for (int i = 0; i < 40; ++i) {
            stamps.push_back(ms);
            trend.AddPoint(ms, 4.0, "mA");
            // Gaps cycle through late, early and on time, for example 1100, 900 and 1000 ms. The
            // deviations cancel over three reads, so the stamps do not drift and the nominal
            // period is still the one expected.
            ms += c.periodMs + (i % 3 == 0 ? jitter : i % 3 == 1 ? -jitter : 0);
        }
        const std::int64_t last = stamps.back();
        // Any moment before the next read is due: a step sent then gets its verdict.
        for (std::int64_t now = last; now < last + c.periodMs + jitter;
             now += std::max<std::int64_t>(1, c.periodMs / 7)) {
            // Just before the next read the oldest points have slid out and no new one has come
            // in; the window must still hold five then.
            const TrendVerdict verdict = trend.Verdict(now);
            EXPECT_TRUE(verdict.known) << c.name << " at +" << now - last;
            EXPECT_GE(verdict.points, Trend::MinVerdictPoints) << c.name;
            EXPECT_EQ(trend.VerdictWindowMs(now), c.windowMs) << c.name;
            // Exactly the points of the window, no older one.
            const auto inside = std::count_if(stamps.begin(), stamps.end(), [&](std::int64_t t) {
                return t >= now - c.windowMs && t <= now;
            });
            EXPECT_EQ(verdict.points, inside) << c.name << " at +" << now - last;
        }
        // Reads that stopped: the verdict goes once the window has passed the last one.
        EXPECT_FALSE(trend.Verdict(last + c.windowMs + 1).known) << c.name;
    }
}

TEST(TrendVerdict, OneLongGapDoesNotStretchTheWindow) {
    // A time-out among reads every 250 ms: the period stays 250 ms, the window 3 s.
    TrendRecorder trend;
    // The gaps are 250, 250, 1250, 250, 250 and 250. Their mean would be about 417 and the longest
    // is 1250, so the expected 250 holds only if one outlier cannot pull the period.
    const std::int64_t stamps[] = {0, 250, 500, 1750, 2000, 2250, 2500};
    for (std::int64_t ms : stamps)
        trend.AddPoint(ms, 4.0, "mA");
    EXPECT_EQ(trend.PollPeriodMs(2500), 250);
    EXPECT_EQ(trend.VerdictWindowMs(2500), 3000);
    EXPECT_TRUE(trend.Verdict(2500).known);
    // Points stamped after `now` do not count, as for the verdict.
    EXPECT_EQ(trend.PollPeriodMs(1000), 250);
    // Without points there is no gap to measure, and the period is 0.
    EXPECT_EQ(TrendRecorder().PollPeriodMs(0), 0);
}

TEST(TrendVerdict, MeanOverTheWindowAndFromAGivenTimeOn) {
    // Every 250 ms: 4.0 up to 2000 ms, then 4.004; the window is 3 s.
    TrendRecorder trend;
    for (std::int64_t ms = 0; ms <= 4000; ms += 250)
        trend.AddPoint(ms, ms <= 2000 ? 4.0 : 4.004, "mA");
    const TrendVerdict whole = trend.Verdict(4000);
    EXPECT_EQ(whole.points, 13); // 1000..4000
    EXPECT_NEAR(whole.mean, (5 * 4.0 + 8 * 4.004) / 13, 1e-12);
    // From 2250 on: only the new level, and fewer points.
    const TrendVerdict since = trend.Verdict(4000, 2250);
    EXPECT_EQ(since.points, 8);
    EXPECT_TRUE(since.known);
    EXPECT_NEAR(since.mean, 4.004, 1e-12);
    EXPECT_DOUBLE_EQ(since.peakToPeak, 0);
    // A time before the window changes nothing; one leaving too few points gives no verdict.
    EXPECT_EQ(trend.Verdict(4000, 0).points, 13);
    // From 3250 on only 3250, 3500, 3750 and 4000 are left, one short of the five a verdict needs.
    EXPECT_FALSE(trend.Verdict(4000, 3250).known);
}

TEST(TrendSettingsFile, ReadsBandAndSecondsWithDefaults) {
    struct Case {
        const char* content;
        int band;
        int seconds;
    };
    // A value outside its range falls back to the default and is not clamped: 301 seconds give 3,
    // not 300. The ranges differ at the low end, since a band of 0 is accepted and 0 seconds are
    // not.
    const Case cases[] = {
        {"", 5, 3},
        {"[Trend]\r\nBand=10\r\nSeconds=5\r\n", 10, 5},
        {"[Trend]\r\nBand=0\r\nSeconds=300\r\n", 0, 300},
        {"[Trend]\r\nBand=-1\r\nSeconds=0\r\n", 5, 3},
        {"[Trend]\r\nBand=abc\r\nSeconds=301\r\n", 5, 3},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.Write("DVK3E.INI", c.content);
        const SettingsFile file(folder.File("DVK3E.INI"));
        const TrendSettings settings = ReadTrendSettings(file);
        EXPECT_EQ(settings.bandThousandths, c.band) << c.content;
        EXPECT_EQ(settings.verdictSeconds, c.seconds) << c.content;
    }
}

TEST(TrendMarkers, StepsAreMarkedSentThenDoneOrFailed) {
    using E = TrendStepEvent;
    struct Event {
        std::int64_t ms;
        std::optional<TrendStep> sent; // a step sent, else a status read
        std::uint16_t status = 0;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<TrendMarker> marks;
        std::vector<std::string> labels;
    };
    // The first status that finishes a sent step closes it: 0x2000 gives Done and 0x4000 Failed,
    // while 0x1000 and 0 leave it open. The second 0x2000 in the zero case therefore adds no mark.
    const Case cases[] = {
        {"zero runs and is done",
         {{10, TrendStep::Zero}, {20, {}, 0x1000}, {30, {}, 0x2000}, {40, {}, 0x2000}},
         {{10, TrendStep::Zero, E::Sent}, {30, TrendStep::Zero, E::Done}},
         {"零位 发送", "零位 完成"}},
        {"span fails",
         {{10, TrendStep::Span}, {20, {}, 0x4000}},
         {{10, TrendStep::Span, E::Sent}, {20, TrendStep::Span, E::Failed}},
         {"满度 发送", "满度 失败"}},
        {"a status without a step marks nothing", {{10, {}, 0x2000}, {20, {}, 0x4000}}, {}, {}},
        {"correction, then the OTP write",
         {{10, TrendStep::Correction}, {20, {}, 0x2000}, {30, TrendStep::Otp}, {40, {}, 0}, {50, {}, 0x2000}},
         {{10, TrendStep::Correction, E::Sent},
          {20, TrendStep::Correction, E::Done},
          {30, TrendStep::Otp, E::Sent},
          {50, TrendStep::Otp, E::Done}},
         {"修正 发送", "修正 完成", "写入 发送", "写入 完成"}},
    };
    for (const Case& c : cases) {
        TrendRecorder trend;
        for (const Event& e : c.events) {
            if (e.sent)
                trend.StepSent(e.ms, *e.sent);
            else
                trend.OperationStatusRead(e.ms, e.status);
        }
        const std::vector<TrendMarker> marks(trend.Markers().begin(), trend.Markers().end());
        EXPECT_EQ(marks, c.marks) << c.name;
        std::vector<std::string> labels;
        for (const TrendMarker& mark : marks)
            labels.push_back(mark.Label());
        EXPECT_EQ(labels, c.labels) << c.name;
    }
}

// The whole command word decides: 0x4003 is a step, while 0x4001, with the same high byte, is not
// and gives nullopt.
TEST(TrendMarkers, StepCommandsAreTheFourSteps) {
    EXPECT_EQ(StepOfCommand(0x5000), TrendStep::Zero);
    EXPECT_EQ(StepOfCommand(0x6000), TrendStep::Span);
    EXPECT_EQ(StepOfCommand(0x7000), TrendStep::Correction);
    EXPECT_EQ(StepOfCommand(0x4003), TrendStep::Otp);
    EXPECT_EQ(StepOfCommand(0x4001), std::nullopt);
    EXPECT_EQ(StepOfCommand(0x3101), std::nullopt);
}

// Time is written in seconds from the given origin, so 2500 with origin 1000 becomes 1.500. Values
// get at least three decimals, but the fourth one of 4.0015 is kept and not rounded away.
TEST(TrendCsv, TimeValueUnitPerPoint) {
    std::deque<TrendPoint> points{{1000, 4.0, "mA"}, {1250, 4.0015, "mA"}, {2500, -0.5, "V"}};
    EXPECT_EQ(TrendCsv(points, 1000), "time,value,unit\r\n"
                                      "0.000,4.000,mA\r\n"
                                      "0.250,4.0015,mA\r\n"
                                      "1.500,-0.500,V\r\n");
}

// The program stamps each stored reply that carries the measured value with
// the monotonic time it was accepted, and marks a step from its click to the
// board's answer.
TEST(TrendProgram, PointsAreStampedWhenTheReplyIsAccepted) {
    BoardRun run;
    Program& p = run.rig.P();
    // Register 132 carries the value in thousandths here, so 4001 is expected as 4.001. It is set
    // before the port opens, so that the first read already brings it.
    run.board.SetReg(132, 4001);
    p.Connection().OpenComClick();
    ASSERT_TRUE(run.TickUntil([&] { return p.Trend().Points().size() >= 3; }));
    for (const TrendPoint& point : p.Trend().Points()) {
        EXPECT_EQ(point.value, 4.001);
        EXPECT_EQ(point.unit, "mA");
        EXPECT_EQ(point.ms % TickIntervalMs, 0);
    }
    // One point per full read: the replies are accepted on different ticks.
    EXPECT_LT(p.Trend().Points()[0].ms, p.Trend().Points()[1].ms);
    ASSERT_TRUE(run.TickUntil([&] { return p.TrendVerdictNow().known; }));
    EXPECT_TRUE(p.TrendVerdictNow().stable);

    // Choose KT50, A1, 4-20mA and run the zero step.
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WorkflowState::DeviceFound; }));
    p.OperatorDropDown(MainList::cboDeviceType);
    p.OperatorSelect(MainList::cboDeviceType, 1);
    p.OperatorSelect(MainList::cboFunctionSelect, 1);
    p.OperatorSelect(MainList::cboDeviceSubType, 1);
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WorkflowState::ZeroReady; }));
    // Read before the click, because the ticks that follow move the clock and the Sent mark must
    // carry this time.
    const std::int64_t clicked = run.rig.monotonicMs;
    p.Workflow().ZeroCalcuClick();
    ASSERT_TRUE(run.TickUntil([&] { return p.Trend().Markers().size() == 2; }));
    EXPECT_EQ(p.Trend().Markers()[0], (TrendMarker{clicked, TrendStep::Zero, TrendStepEvent::Sent}));
    EXPECT_EQ(p.Trend().Markers()[1].event, TrendStepEvent::Done);
    EXPECT_GT(p.Trend().Markers()[1].ms, clicked);
}

TEST(TrendLabels, StackInRowsAndLeaveOutWhatHasNoRoom) {
    struct Case {
        const char* name;
        std::vector<LabelSpan> spans;
        int rows;
        std::vector<int> placed;
    };
    // Spans are placed left to right, each in the lowest row whose last label ends at least the
    // gap of 4 before it; -1 means no row was free. A span starting at 53 is only 3 past 50 and
    // goes up. In the freed-row case 58 clears the 50 in row 0 by 8, and 70 clears the 60 in row 1
    // by 10.
    const Case cases[] = {
        {"none", {}, 3, {}},
        {"apart: all in the first row", {{0, 50}, {60, 110}, {200, 250}}, 3, {0, 0, 0}},
        {"closer than the gap goes up a row", {{0, 50}, {53, 103}}, 3, {0, 1}},
        {"exactly the gap stays in the row", {{0, 50}, {54, 104}}, 3, {0, 0}},
        {"a blot of marks climbs, then is left out", {{0, 50}, {1, 51}, {2, 52}, {3, 53}}, 3, {0, 1, 2, -1}},
        {"a freed row is taken again", {{0, 50}, {10, 60}, {58, 108}, {70, 120}}, 2, {0, 1, 0, 1}},
        {"no rows: nothing labelled", {{0, 50}}, 0, {-1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StackLabels(c.spans, c.rows, 4), c.placed) << c.name;
}

} // namespace
