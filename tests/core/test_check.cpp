/*
 * Tests the as-left check from its arithmetic up to complete runs. The first tests turn zero and
 * span values into an ideal output, an error in percent of the span and a verdict, and then cover
 * the texts and the plan read from a settings file. The run tests keep their own clock, which
 * moves only in Poll: it adds one output to the trend and then ticks the run. Start has to come
 * first, because Off derives the simulated outputs from the ideals in Results(). From there the
 * run advances by itself, or the test intervenes with TakeReadingNow or Stop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "board/device_catalogue.h"
#include "board/register_image.h"
#include "board/register_map.h"
#include "settings/check_settings.h"
#include "settings/settings_file.h"
#include "support/program_rig.h"
#include "workflow/as_left_check.h"
#include "workflow/trend.h"

namespace {

// ---- The ideal line and the error ----

TEST(CheckLine, IdealAndErrorOverTheRanges) {
    struct Case {
        const char* name;
        // Zero and span are in thousandths of the output unit, while reading and ideal are in the
        // unit itself, so {4000, 20000} goes with 4.0 and 20.0.
        CheckSetValues set;
        double percent;
        double reading;
        double ideal; // in the output unit
        double error; // in % of the span
    };
    // For 12.04 at 50 % of 4-20mA the ideal is 4 + 0.5 * 16 = 12, and 0.04 / 16 is 0.25 %. On the
    // falling range the ideal at 25 % is 20 - 0.25 * 16 = 16, and 16.04 still counts as +0.25: the
    // error is divided by the size of the span, without its sign.
    const Case cases[] = {
        {"4-20mA at 0", {4000, 20000}, 0, 4.0, 4.0, 0},
        {"4-20mA at 50, 0.25 high", {4000, 20000}, 50, 12.04, 12.0, 0.25},
        {"4-20mA at 100, 0.5 low", {4000, 20000}, 100, 19.92, 20.0, -0.5},
        {"0-20mA at 25", {0, 20000}, 25, 5.0, 5.0, 0},
        {"0-5V at 25, 0.25 low", {0, 5000}, 25, 1.2375, 1.25, -0.25},
        {"0-10V at 75, 0.1 high", {0, 10000}, 75, 7.51, 7.5, 0.1},
        {"0.2-5V at 50", {200, 5000}, 50, 2.6, 2.6, 0},
        {"0.5-4.5V at 50, 1 high", {500, 4500}, 50, 2.54, 2.5, 1.0},
        {"0.1-2.5V at 100", {100, 2500}, 100, 2.5, 2.5, 0},
        {"a plan point between: 12.5 of 4-20mA", {4000, 20000}, 12.5, 6.0, 6.0, 0},
        {"manual -0.5..2 (mV output) at 40", {-500, 2000}, 40, 0.5, 0.5, 0},
        {"manual falling 20..4 at 25: error is above or below the ideal",
         {20000, 4000},
         25,
         16.04,
         16.0,
         0.25},
    };
    for (const Case& c : cases) {
        const double ideal = IdealOutput(c.set, c.percent);
        EXPECT_NEAR(ideal, c.ideal, 1e-12) << c.name;
        EXPECT_NEAR(ErrorPercent(c.set, c.reading, ideal), c.error, 1e-9) << c.name;
    }
}

TEST(CheckLine, EveryFixedRangeOfTheCatalogueRunsFromZeroToSpan) {
    // Counts the fixed ranges met, because the loops would pass without checking anything if the
    // catalogue returned no such entries.
    int ranges = 0;
    for (int outputType = 1; outputType <= 10; ++outputType) {
        for (const RangeItem& item : DeviceCatalogue::RangeItems(outputType)) {
            // Placeholder and manual entries have zero for both limits, which leaves no span to
            // divide the error by.
            if (item.kind != RangeItem::Kind::Fixed)
                continue;
            ++ranges;
            const CheckSetValues set{item.zero, item.span};
            const double span = (item.span - item.zero) / 1000.0;
            EXPECT_DOUBLE_EQ(IdealOutput(set, 0), item.zero / 1000.0) << item.name;
            EXPECT_DOUBLE_EQ(IdealOutput(set, 100), item.span / 1000.0) << item.name;
            EXPECT_NEAR(IdealOutput(set, 50), (item.zero + item.span) / 2000.0, 1e-12) << item.name;
            // 1 % of the span off reads as 1 %, whatever the unit and offset.
            const double ideal = IdealOutput(set, 75);
            EXPECT_NEAR(ErrorPercent(set, ideal + span / 100, ideal), 1.0, 1e-9) << item.name;
            EXPECT_NEAR(ErrorPercent(set, ideal - span / 100, ideal), -1.0, 1e-9) << item.name;
        }
    }
    EXPECT_GE(ranges, 8);
}

TEST(CheckLine, SetValuesAreTheBoardsRegisters) {
    RegisterImage image;
    // The register is an unsigned word, so -500 is stored as 65036. It must come back as -500, or
    // a range starting below zero would be read as one starting at about 65.
    image.SetWord(Reg::ZeroSetValue, static_cast<std::uint16_t>(-500));
    image.SetWord(Reg::SpanSetValue, 4500);
    EXPECT_EQ(CheckSetValuesOf(image), (CheckSetValues{-500, 4500}));
}

TEST(CheckLine, VerdictAtTheToleranceEdge) {
    struct Case {
        const char* name;
        CheckSetValues set;
        double percent;
        double offsetPercent; // of the span, added to the ideal
        double tolerance;
        bool passes;
    };
    // The tolerance itself still passes, on both sides of the ideal. The cases one ten-thousandth
    // of a percent beyond it must fail, so any slack for binary rounding has to stay smaller than
    // 0.0001.
    const Case cases[] = {
        {"4-20mA just inside", {4000, 20000}, 50, 0.2499, 0.25, true},
        {"4-20mA exactly", {4000, 20000}, 50, 0.25, 0.25, true},
        {"4-20mA exactly, where the binary fractions land above", {4000, 20000}, 0, 0.25, 0.25, true},
        {"4-20mA exactly, below", {4000, 20000}, 50, -0.25, 0.25, true},
        {"4-20mA just outside", {4000, 20000}, 50, 0.2501, 0.25, false},
        {"4-20mA just outside, below", {4000, 20000}, 50, -0.2501, 0.25, false},
        {"0-5V exactly", {0, 5000}, 25, 0.25, 0.25, true},
        {"0-5V just outside", {0, 5000}, 25, 0.2501, 0.25, false},
        {"0.1-2.5V exactly at 0.1", {100, 2500}, 75, -0.1, 0.1, true},
        {"0.5-4.5V exactly at 0.3", {500, 4500}, 100, 0.3, 0.3, true},
        {"0-10V just outside 0.3", {0, 10000}, 0, 0.3001, 0.3, false},
    };
    for (const Case& c : cases) {
        const double ideal = IdealOutput(c.set, c.percent);
        // Builds the reading from the offset: 0.25 % of 4-20mA is 0.25 / 100 * 16000 / 1000 = 0.04
        // mA, so 12.04 at 50 %.
        const double reading = ideal + c.offsetPercent / 100 * (c.set.span - c.set.zero) / 1000.0;
        EXPECT_EQ(WithinTolerance(ErrorPercent(c.set, reading, ideal), c.tolerance), c.passes) << c.name;
    }
}

TEST(CheckText, PercentErrorAndPointVerdict) {
    EXPECT_EQ(CheckPercentText(50), "50%");
    EXPECT_EQ(CheckPercentText(12.5), "12.5%");
    EXPECT_EQ(CheckPercentText(0), "0%");
    EXPECT_EQ(CheckErrorText(0.41, 0.25), "0.41%");
    EXPECT_EQ(CheckErrorText(-0.41, 0.25), "-0.41%");
    // Two decimals would say a failing error is the tolerance.
    EXPECT_EQ(CheckErrorText(0.254, 0.25), "0.254%");
    // Three decimals would give 0.250, still the tolerance, so a fourth is needed. An error that
    // equals the tolerance, as in the next line, keeps two.
    EXPECT_EQ(CheckErrorText(0.2501, 0.25), "0.2501%");
    EXPECT_EQ(CheckErrorText(0.25, 0.25), "0.25%");
    // A small error below zero that rounds to nothing carries no sign.
    EXPECT_EQ(CheckErrorText(-0.004, 0.25), "0.00%");
    EXPECT_EQ(CheckErrorText(-0.0, 0.25), "0.00%");
    EXPECT_EQ(CheckErrorText(-0.006, 0.25), "-0.01%");
    EXPECT_EQ(CheckPointVerdictText(CheckPointVerdict::Passed), "通过");
    EXPECT_EQ(CheckPointVerdictText(CheckPointVerdict::Failed), "未通过");
    EXPECT_EQ(CheckPointVerdictText(CheckPointVerdict::Unstable), "不稳定");
    EXPECT_EQ(CheckPointVerdictText(CheckPointVerdict::Pending), "");
}

// ---- The plan in the settings file ----

TEST(CheckPlanFile, UnusableKeysReadAsTheirDefaultsWithOneNote) {
    // Taken from the code's own constant, so the cases for unusable points follow a change of the
    // default plan.
    const std::vector<double> standard(Check::DefaultPoints.begin(), Check::DefaultPoints.end());
    struct Case {
        const char* name;
        std::string content;
        std::vector<double> points;
        double tolerance;
        int settle;
        bool required;
        bool bad;
    };
    // A bad list of points is dropped as a whole and never repaired or shortened: one item out of
    // order brings back the entire default list. Eleven points is the longest list accepted, and
    // equal neighbours are refused because points have to rise strictly.
    const Case cases[] = {
        {"no section", "", standard, 0.25, 30, false, false},
        {"a plan of its own",
         "[Check]\nPoints=0,50,100\nTolerance=0.5\nSettleSeconds=10\nRequired=1\n",
         {0, 50, 100},
         0.5,
         10,
         true,
         false},
        {"blanks and decimals",
         "[Check]\nPoints= 0 , 12.5,\t50 ,100\nTolerance=.1\n",
         {0, 12.5, 50, 100},
         0.1,
         30,
         false,
         false},
        {"one point", "[Check]\nPoints=50\n", {50}, 0.25, 30, false, false},
        {"eleven points",
         "[Check]\nPoints=0,10,20,30,40,50,60,70,80,90,100\n",
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
         0.25,
         30,
         false,
         false},
        {"twelve points", "[Check]\nPoints=0,10,20,30,40,50,60,70,80,90,95,100\n", standard, 0.25, 30, false,
         true},
        {"unsorted", "[Check]\nPoints=0,50,25,100\n", standard, 0.25, 30, false, true},
        {"duplicate", "[Check]\nPoints=0,50,50,100\n", standard, 0.25, 30, false, true},
        {"above 100", "[Check]\nPoints=0,50,101\n", standard, 0.25, 30, false, true},
        {"negative", "[Check]\nPoints=-5,50,100\n", standard, 0.25, 30, false, true},
        {"empty", "[Check]\nPoints=\n", standard, 0.25, 30, false, true},
        {"empty item", "[Check]\nPoints=0,,100\n", standard, 0.25, 30, false, true},
        {"trailing comma", "[Check]\nPoints=0,50,\n", standard, 0.25, 30, false, true},
        {"words", "[Check]\nPoints=zero,half,full\n", standard, 0.25, 30, false, true},
        {"exponent", "[Check]\nPoints=0,1e2\n", standard, 0.25, 30, false, true},
        {"a unit after", "[Check]\nPoints=0%,50%,100%\n", standard, 0.25, 30, false, true},
        {"tolerance 0", "[Check]\nTolerance=0\n", standard, 0.25, 30, false, true},
        {"tolerance negative", "[Check]\nTolerance=-0.1\n", standard, 0.25, 30, false, true},
        {"tolerance words", "[Check]\nTolerance=tight\n", standard, 0.25, 30, false, true},
        {"tolerance with %", "[Check]\nTolerance=0.5%\n", standard, 0.25, 30, false, true},
        {"tolerance empty", "[Check]\nTolerance=\n", standard, 0.25, 30, false, true},
        {"settle 0", "[Check]\nSettleSeconds=0\n", standard, 0.25, 30, false, true},
        {"settle negative", "[Check]\nSettleSeconds=-3\n", standard, 0.25, 30, false, true},
        {"settle words", "[Check]\nSettleSeconds=long\n", standard, 0.25, 30, false, true},
        {"each bad key alone: the good ones stay",
         "[Check]\nPoints=0,100,50\nTolerance=0.5\nSettleSeconds=0\nRequired=1\n", standard, 0.5, 30, true,
         true},
        {"required anything but 0 or 1 reads 0", "[Check]\nRequired=yes\n", standard, 0.25, 30, false, false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so no keys are left over from the file before.
        TempFolder folder;
        folder.Write("DVK3E.INI", c.content);
        const SettingsFile file(folder.File("DVK3E.INI"));
        const CheckPlanSetting setting = ReadCheckPlan(file);
        EXPECT_EQ(setting.plan.points, c.points) << c.name;
        EXPECT_DOUBLE_EQ(setting.plan.tolerancePercent, c.tolerance) << c.name;
        EXPECT_EQ(setting.plan.settleSeconds, c.settle) << c.name;
        EXPECT_EQ(setting.plan.required, c.required) << c.name;
        EXPECT_EQ(setting.bad, c.bad) << c.name;
        // One note covers any number of bad keys: the case with both Points and SettleSeconds
        // unusable expects the same single text. An odd Required value is not counted as bad and
        // gives no note.
        EXPECT_EQ(setting.note, c.bad ? "校验设置无效，已使用默认值" : "") << c.name;
        // Whatever the file held, the resulting plan must be one that can be run, so a caller need
        // not handle an unusable plan after reading it.
        EXPECT_TRUE(IsUsableCheckPlan(setting.plan)) << c.name;
    }
}

TEST(CheckPlanFile, TheKeysDefaultsAreThePlansDefaults) {
    // A settings object with no file behind it has no keys, so each value comes from the reader's
    // defaults. Comparing with CheckPlan{} keeps those defaults and the struct's own from drifting
    // apart.
    const CheckPlanSetting setting = ReadCheckPlan(SettingsFile());
    EXPECT_EQ(setting.plan, CheckPlan{});
    EXPECT_FALSE(setting.bad);
}

// ---- A run over a trend and a clock of the test's own ----

// The bench: a transmitter whose output the test describes per point, read
// every 250 ms into the trend, and the run ticked after each read, as the
// refresh pass would.
class CheckRunTest : public testing::Test {
protected:
    static constexpr std::int64_t PollMs = 250;
    // The span is 16 mA, the number used in Off; the two have to change together.
    static constexpr CheckSetValues FourTwenty{4000, 20000};

    // The output while point `point` is current, `sinceMs` after it became so.
    using Output = std::function<double(std::size_t point, std::int64_t sinceMs)>;

    void Start(const CheckPlan& plan, const PressureScale& pressure = {}) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // carry on with a run that never started.
        ASSERT_TRUE(run.Start(plan, FourTwenty, now, pressure));
        shownPoint = 0;
        shownSinceMs = now;
        becameCurrentMs = {now};
    }
    // One poll: the output goes into the trend, then the run ticks.
    void Poll(const Output& output) {
        now += PollMs;
        // Taken before the tick, so the sample belongs to the point that was current while it was
        // measured. Once the run has ended or stopped there is no current point, and the output
        // stays at the last one shown.
        const std::size_t point = run.CurrentPoint().value_or(shownPoint);
        trend.AddPoint(now, output(point, now - shownSinceMs), "mA");
        // The sample is added first so that the tick at this time can already see it.
        run.Tick(now);
        if (run.CurrentPoint() && *run.CurrentPoint() != shownPoint) {
            shownPoint = *run.CurrentPoint();
            // The time since the change restarts here, after the tick that moved the run on, so
            // the next poll is 250 ms into the new point.
            shownSinceMs = now;
            becameCurrentMs.push_back(now);
        }
    }
    // Polls until the run ends; bounded.
    void RunToTheEnd(const Output& output) {
        // 10000 polls are 2500 s of test time, far beyond the 60 s that three points with 20 s of
        // settling can take. A run that never ends fails the assertion below and does not hang the
        // test.
        for (int i = 0; i < 10000 && run.Running(); ++i)
            Poll(output);
        ASSERT_FALSE(run.Running());
    }
    // The ideal output of the plan's point, with `errorPercent` of the span on it.
    double Off(std::size_t point, double errorPercent) const {
        // Needs a started run, because the ideal comes from its results. For the 50 % point with
        // 0.25 % the output is 12 + 0.0025 * 16 = 12.04 mA.
        return run.Results()[point].ideal + errorPercent / 100 * 16.0;
    }
    // The operator reaches the point's pressure `delayMs` after being asked;
    // until then the output stays at the point before.
    Output Follows(std::function<double(std::size_t)> at, std::int64_t delayMs) const {
        // The first point has none before it, so its own output is there from the start. The
        // function is captured by copy because the returned one outlives this call.
        return [at, delayMs](std::size_t point, std::int64_t since) {
            return since < delayMs && point > 0 ? at(point - 1) : at(point);
        };
    }

    // Must stay above run, which is built on this recorder.
    TrendRecorder trend;
    CheckRun run{trend};
    // A multiple of PollMs, so now / PollMs goes up by one with each poll and its parity can drive
    // the swinging outputs.
    std::int64_t now = 1'000'000;
    std::size_t shownPoint = 0;
    std::int64_t shownSinceMs = 0;
    // When each point became current, in order.
    std::vector<std::int64_t> becameCurrentMs;
};

CheckPlan ThreePoints() {
    CheckPlan plan;
    plan.points = {0, 50, 100};
    // 20 s is 80 polls. The tolerance stays at the plan's default of 0.25 %.
    plan.settleSeconds = 20;
    return plan;
}

TEST_F(CheckRunTest, EveryPointWithinTolerancePasses) {
    Start(ThreePoints());
    // The last error sits exactly on the tolerance and still has to pass; it is also the largest
    // in size, which LargestErrorPercent must return.
    const std::vector<double> error = {0.1, -0.2, 0.25};
    RunToTheEnd(Follows([&](std::size_t p) { return Off(p, error[p]); }, 2000));
    EXPECT_EQ(run.Outcome(), CheckOutcome::Passed);
    EXPECT_EQ(run.VerdictText(), "校验通过");
    for (std::size_t p = 0; p < 3; ++p) {
        const CheckPointResult& r = run.Results()[p];
        EXPECT_EQ(r.verdict, CheckPointVerdict::Passed) << p;
        ASSERT_TRUE(r.reading.has_value()) << p;
        EXPECT_NEAR(*r.reading, Off(p, error[p]), 1e-9) << p;
        EXPECT_NEAR(r.errorPercent, error[p], 1e-9) << p;
        EXPECT_EQ(r.unit, "mA");
        EXPECT_FALSE(r.takenByOperator);
    }
    EXPECT_NEAR(run.LargestErrorPercent(), 0.25, 1e-9);
    EXPECT_FALSE(run.CurrentPoint().has_value());
    EXPECT_EQ(run.Guidance(), "");
}

TEST_F(CheckRunTest, OnePointBeyondToleranceFailsTheCheck) {
    Start(ThreePoints());
    const std::vector<double> error = {0.0, 0.41, -0.1};
    RunToTheEnd(Follows([&](std::size_t p) { return Off(p, error[p]); }, 1000));
    EXPECT_EQ(run.Outcome(), CheckOutcome::Failed);
    EXPECT_EQ(run.Results()[0].verdict, CheckPointVerdict::Passed);
    EXPECT_EQ(run.Results()[1].verdict, CheckPointVerdict::Failed);
    EXPECT_EQ(run.Results()[2].verdict, CheckPointVerdict::Passed);
    // The text quotes the largest error in size over the run, here the 0.41 % of the middle point,
    // and not the last one read.
    EXPECT_EQ(run.VerdictText(), "校验未通过 (最大误差 0.41%)");
}

TEST_F(CheckRunTest, APointThatNeverSettlesFailsAsUnstableAfterTheSettlingTime) {
    Start(ThreePoints());
    RunToTheEnd([&](std::size_t point, std::int64_t) {
        // 50 % swings by 0.05 mA, ten times the band.
        const double swing = point == 1 ? ((now / PollMs) % 2 == 0 ? 0.05 : -0.05) : 0.0;
        return Off(point, 0) + swing;
    });
    // Without a steady stretch there is no reading, so the point has no error to judge and is
    // marked Unstable instead of Failed.
    EXPECT_EQ(run.Results()[1].verdict, CheckPointVerdict::Unstable);
    EXPECT_FALSE(run.Results()[1].reading.has_value());
    ASSERT_EQ(becameCurrentMs.size(), 3u);
    // Exactly the settling time of 20 s, or 80 polls: the run neither gives up early nor waits for
    // a further poll.
    EXPECT_EQ(becameCurrentMs[2] - becameCurrentMs[1], 20'000);
    // The points around it are read as usual.
    EXPECT_EQ(run.Results()[0].verdict, CheckPointVerdict::Passed);
    EXPECT_EQ(run.Results()[2].verdict, CheckPointVerdict::Passed);
    EXPECT_EQ(run.Outcome(), CheckOutcome::Failed);
    // The failure comes from the point without a reading while the others passed, so the text
    // gives instability as the reason and quotes no error.
    EXPECT_EQ(run.VerdictText(), "校验未通过 (不稳定)");
}

TEST_F(CheckRunTest, TheOldPressureIsNotTakenForTheNewPoint) {
    // The operator takes 10 s to reach each pressure, far longer than the
    // stability window: the output sits stable at the point before meanwhile.
    Start(ThreePoints());
    // The delay has to stay below the 20 s of settling, or the old output would be judged. Taking
    // the stable 4.008 mA of the first point for the second, whose ideal is 12, would give about
    // -50 % and fail the run.
    RunToTheEnd(Follows([&](std::size_t p) { return Off(p, 0.05); }, 10'000));
    EXPECT_EQ(run.Outcome(), CheckOutcome::Passed);
    for (std::size_t p = 0; p < 3; ++p)
        EXPECT_NEAR(*run.Results()[p].reading, Off(p, 0.05), 1e-9) << p;
}

TEST_F(CheckRunTest, AnOutputThatDoesNotFollowIsReadAtTheSettlingTimeAndFails) {
    Start(ThreePoints());
    // The output is steady, so the later points are read and fail with an error, unlike a swinging
    // one. At 50 % it is (4 - 12) / 16 = -50 %, and at 100 % it is (4 - 20) / 16 = -100 %.
    RunToTheEnd([&](std::size_t, std::int64_t) { return 4.0; });
    EXPECT_EQ(run.Results()[0].verdict, CheckPointVerdict::Passed);
    EXPECT_EQ(run.Results()[1].verdict, CheckPointVerdict::Failed);
    EXPECT_NEAR(run.Results()[1].errorPercent, -50.0, 1e-9);
    EXPECT_NEAR(run.Results()[2].errorPercent, -100.0, 1e-9);
    // The sign is dropped here: the largest error is -100 %.
    EXPECT_EQ(run.VerdictText(), "校验未通过 (最大误差 100.00%)");
}

TEST_F(CheckRunTest, TakeReadingNowReadsWhatCameSinceThePointAndMovesOn) {
    Start(ThreePoints());
    // Nothing measured yet for this point.
    EXPECT_FALSE(run.TakeReadingNow(now));
    // Swinging: the automatic reading never comes; the operator reads anyway.
    const Output swinging = [&](std::size_t point, std::int64_t) {
        return Off(point, 0) + ((now / PollMs) % 2 == 0 ? 0.02 : -0.02);
    };
    for (int i = 0; i < 4; ++i)
        Poll(swinging);
    EXPECT_FALSE(run.TakeReadingNow(now)) << "four points are too few";
    // Two more polls make six, an even number, so the swings above and below the ideal cancel in
    // the average.
    Poll(swinging);
    Poll(swinging);
    ASSERT_TRUE(run.TakeReadingNow(now));
    const CheckPointResult& first = run.Results()[0];
    EXPECT_TRUE(first.takenByOperator);
    EXPECT_EQ(first.verdict, CheckPointVerdict::Passed);
    // Six points alternating +0.02 and -0.02 average to the ideal.
    EXPECT_NEAR(*first.reading, 4.0, 1e-9);
    // A reading taken by hand moves the run on at once, without waiting for the next tick.
    EXPECT_EQ(run.CurrentPoint(), 1u);
    // The next point's reading starts afresh: the first's points do not count.
    EXPECT_FALSE(run.TakeReadingNow(now));
}

TEST_F(CheckRunTest, StopLeavesTheRestPendingAndTicksDoNothing) {
    Start(ThreePoints());
    const Output steady = [&](std::size_t point, std::int64_t) { return Off(point, 0); };
    // Polls until the first point has been read, so that the stop comes with one result in and two
    // outstanding. The limit of 1000 polls keeps a stuck run from looping for ever.
    for (int i = 0; i < 1000 && run.CurrentPoint() == 0u; ++i)
        Poll(steady);
    ASSERT_EQ(run.CurrentPoint(), 1u);
    run.Stop();
    EXPECT_EQ(run.Outcome(), CheckOutcome::Stopped);
    EXPECT_FALSE(run.CurrentPoint().has_value());
    EXPECT_EQ(run.Guidance(), "");
    EXPECT_EQ(run.VerdictText(), "");
    // 200 polls are 50 s, more than twice the settling time, so a run still working in secret
    // would have read or given up the second point by now.
    for (int i = 0; i < 200; ++i)
        Poll(steady);
    EXPECT_FALSE(run.TakeReadingNow(now));
    // Stopping keeps what was already read; only the points not reached stay Pending.
    EXPECT_EQ(run.Results()[0].verdict, CheckPointVerdict::Passed);
    EXPECT_EQ(run.Results()[1].verdict, CheckPointVerdict::Pending);
    EXPECT_EQ(run.Results()[2].verdict, CheckPointVerdict::Pending);
    EXPECT_EQ(run.Outcome(), CheckOutcome::Stopped);
}

TEST_F(CheckRunTest, GuidanceNamesThePressureWhenItsScaleIsKnown) {
    struct Case {
        const char* name;
        PressureScale pressure;
        std::string first;
        std::string second;
    };
    // The pressure is the percentage of full scale: 12.5 % of 1600 is 200.0 and of 0.6 is 0.075.
    // At least one decimal is shown, and more where the value needs them. Without both a scale and
    // a unit the bracket is left out entirely.
    const Case cases[] = {
        {"kPa",
         {1600, "kPa"},
         "请施加 0% 压力 (0.0 kPa)，稳定后自动读取",
         "请施加 12.5% 压力 (200.0 kPa)，稳定后自动读取"},
        {"MPa with decimals",
         {0.6, "MPa"},
         "请施加 0% 压力 (0.0 MPa)，稳定后自动读取",
         "请施加 12.5% 压力 (0.075 MPa)，稳定后自动读取"},
        {"no scale", {}, "请施加 0% 压力，稳定后自动读取", "请施加 12.5% 压力，稳定后自动读取"},
        {"no unit", {1600, ""}, "请施加 0% 压力，稳定后自动读取", "请施加 12.5% 压力，稳定后自动读取"},
    };
    CheckPlan plan;
    plan.points = {0, 12.5, 50};
    for (const Case& c : cases) {
        // Starts again on the same run, which the case before left waiting at its second point; a
        // new start has to go back to the first point and use the new pressure scale.
        Start(plan, c.pressure);
        EXPECT_EQ(run.Guidance(), c.first) << c.name;
        const Output steady = [&](std::size_t point, std::int64_t) { return Off(point, 0); };
        for (int i = 0; i < 1000 && run.CurrentPoint() == 0u; ++i)
            Poll(steady);
        EXPECT_EQ(run.Guidance(), c.second) << c.name;
    }
    Start(plan, {1600, "kPa"});
    // Passes over both earlier points to show that the guidance also follows later moves: 50 % of
    // 1600 is 800.0.
    for (int i = 0; i < 1000 && run.CurrentPoint() != 2u; ++i)
        Poll([&](std::size_t point, std::int64_t) { return Off(point, 0); });
    EXPECT_EQ(run.Guidance(), "请施加 50% 压力 (800.0 kPa)，稳定后自动读取");
}

TEST_F(CheckRunTest, StartRefusesAnUnusablePlanOrAnEmptySpan) {
    const auto plan = [](std::vector<double> points, double tolerance, int settle) {
        CheckPlan p;
        p.points = std::move(points);
        p.tolerancePercent = tolerance;
        p.settleSeconds = settle;
        return p;
    };
    // Each entry breaks one rule and leaves the rest valid. NaN needs its own cases because
    // comparisons such as value < 0 or value > 100 are false for it, so a check written as a
    // search for bad values would let it through.
    const CheckPlan refused[] = {
        plan({}, 0.25, 30),
        plan({0, 50, 50}, 0.25, 30),
        plan({50, 0}, 0.25, 30),
        plan({0, 100.5}, 0.25, 30),
        plan({std::nan("")}, 0.25, 30),
        plan({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100}, 0.25, 30),
        plan({0, 100}, 0, 30),
        plan({0, 100}, std::nan(""), 30),
        plan({0, 100}, 0.25, 0),
    };
    for (const CheckPlan& p : refused) {
        EXPECT_FALSE(run.Start(p, FourTwenty, now));
        // A refused start must leave no trace: no result, no running state, and the next attempt
        // on the same object begins clean.
        EXPECT_EQ(run.Outcome(), CheckOutcome::NotStarted);
    }
    // The plan is fine here, but equal zero and span values leave a span of 0, and an error in
    // percent of it would divide by zero.
    EXPECT_FALSE(run.Start(CheckPlan{}, {5000, 5000}, now));
    EXPECT_EQ(run.Outcome(), CheckOutcome::NotStarted);
    // The same object accepts a good plan after the refusals and begins at the first of the five
    // default points.
    EXPECT_TRUE(run.Start(CheckPlan{}, FourTwenty, now));
    EXPECT_EQ(run.CurrentPoint(), 0u);
    EXPECT_EQ(run.Results().size(), 5u);
}

} // namespace
