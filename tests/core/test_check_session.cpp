/*
 * Runs the whole program against an in-memory board and checks how an output check is started,
 * judged, stopped and counted for the one-time write. The fixture works in a fixed order: the
 * settings are written and the program started, the port is opened, the calibration steps are
 * clicked through to CorrectionDone, and from there a check can start. While a check runs, the
 * tests set the board's measured value and tick until the run ends. The last part turns the
 * check's outcome and the Required setting into a table of what the write button must do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/check_session.h"
#include "board/register_map.h"
#include "link/transaction_engine.h"
#include "settings/controller_settings.h"
#include "support/fake_serial_port.h"
#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

// Two points, a quick verdict window: a check is over in a few seconds of board time.
const std::string QuickCheck = "[Trend]\r\nSeconds=1\r\n[Check]\r\nPoints=0,100\r\nSettleSeconds=6\r\n";

// The program on the in-memory board, calibrated to state 9 with 4-20 mA,
// whose output the case sets for each point of the check.
class CheckSessionTest : public testing::Test {
public:
    // The accessors ask the rig on each call instead of keeping references, so they stay usable
    // after run.rig.Rebuild() between the cases of a table.
    Program& P() { return run.rig.P(); }
    CheckSession& C() { return run.rig.P().Check(); }
    CalibrationWorkflow& W() { return run.rig.Workflow(); }

    // The settings file has to be in the folder before Start: the plan is compared straight after
    // this call, with no tick in between.
    void StartProgram(const std::string& settings) {
        run.rig.folder.Write("DVK3E.INI", settings);
        run.rig.Start();
    }

    // Needs a closed port, because the same click closes an open one. DeviceFound alone does not
    // end the wait: the link must also have counted four receptions, and one more tick follows so
    // that the program can act on them.
    void Connect() {
        P().Connection().OpenComClick();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::DeviceFound; }));
        ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().ReceivedCount >= 4; }));
        run.Tick();
    }

    // From a closed port to correction done, 4-20 mA.
    void Calibrate() {
        // The lists are chosen from top to bottom, since a choice in one refills the list below
        // it. Item 1 of the output list and then item 1 of its ranges give 4-20 mA; ZeroReady is
        // reached only with a range chosen.
        Connect();
        P().OperatorDropDown(MainList::cboDeviceType);
        P().OperatorSelect(MainList::cboDeviceType, 1);
        P().OperatorSelect(MainList::cboFunctionSelect, 1);
        P().OperatorSelect(MainList::cboDeviceSubType, 1);
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
        Correct();
    }

    // The zero, span and correction steps again from where they stand.
    void Correct() {
        // Each click is paired with the state that shows its step is done. The next click waits
        // for that state, so the steps cannot overlap, and the loop can also start from
        // CorrectionDone to calibrate a second time.
        const std::pair<void (CalibrationWorkflow::*)(), WS> steps[] = {
            {&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone},
            {&CalibrationWorkflow::GainCalcuClick, WS::SpanDone},
            {&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone}};
        for (const auto& step : steps) {
            (W().*step.first)();
            const WS done = step.second;
            ASSERT_TRUE(run.TickUntil([&] { return run.State() == done; }));
        }
    }

    // The board's output, in mA.
    void Output(double mA) {
        // The board holds the value as signed thousandths over two registers, low word first. 12.0
        // mA becomes 12000, so 0x2EE0 goes into the first register and 0 into the second; a
        // negative value fills the high word with its sign bits.
        const auto thousandths = static_cast<std::int32_t>(std::lround(mA * 1000));
        run.board.SetReg(Reg::MeasuredValue, static_cast<std::uint16_t>(thousandths & 0xFFFF));
        run.board.SetReg(Reg::MeasuredValue + 1, static_cast<std::uint16_t>((thousandths >> 16) & 0xFFFF));
    }

    // The output at each point of the check: its ideal with `errors[point]`
    // % of the 16 mA span on it, set as each point becomes current; ticks
    // until the check ends (bounded).
    void RunCheck(const std::vector<double>& errors) {
        // A failed ASSERT leaves just this helper, not the test that called it, which is why the
        // tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(C().Start(), CheckStart::Started);
        ASSERT_TRUE(run.TickUntil(
            [&] {
                // Evaluated again around each tick, so the output follows the check from point to
                // point. With no current point the output stays where it was.
                if (const auto point = C().Run().CurrentPoint()) {
                    const double ideal = C().Run().Results()[*point].ideal;
                    // An error of 0.41 at 100% gives 20 + 0.41 / 100 * 16 = 20.0656 mA, which
                    // Output rounds to 20066. `errors` needs an entry for each point the run
                    // reaches, as at() throws beyond its end.
                    Output(ideal + errors.at(*point) / 100 * 16.0);
                }
                return !C().Running();
            },
            4000));
    }

    // Counts what arrived at the board, not what was clicked: a write of the one-time command to
    // the command register. The count covers the life of the current MemoryBoard, so assigning a
    // new board starts it from zero.
    int OtpFramesSent() const {
        return static_cast<int>(
            std::count(run.board.writes.begin(), run.board.writes.end(),
                       std::pair<int, std::uint16_t>{Reg::CommandRegister, Cmd::WriteOtp}));
    }

    BoardRun run{false};
};

TEST_F(CheckSessionTest, ACheckAfterTheCorrectionPassesOrFailsOnItsWorstPoint) {
    struct Case {
        const char* name;
        // In percent of the span with its sign, one entry per point of QuickCheck: 0% first, then
        // 100%.
        std::vector<double> errors;
        CheckOutcome outcome;
        std::string verdict;
    };
    // Errors of 0.1 and 0.2 pass while 0.41 and 0.5 fail, so one point beyond the limit is enough
    // to fail the run. The verdict shows the size of the worst error without its sign: -0.5 reads
    // as 0.50%.
    const Case cases[] = {
        {"within", {0.1, -0.2}, CheckOutcome::Passed, "校验通过"},
        {"beyond at 100%", {0.0, 0.41}, CheckOutcome::Failed, "校验未通过 (最大误差 0.41%)"},
        {"beyond at 0%, below", {-0.5, 0.0}, CheckOutcome::Failed, "校验未通过 (最大误差 0.50%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Program and board are both replaced, so neither a calibration nor a counted write from
        // the previous case can influence this one.
        run.rig.Rebuild();
        run.board = MemoryBoard();
        StartProgram(QuickCheck);
        ASSERT_NO_FATAL_FAILURE(Calibrate());
        int ends = 0;
        // Set before the run starts so that its end is seen. The listener refers to `ends` and `c`
        // of this pass of the loop, so it must not be called after the pass is over.
        C().SetEndListener([&](const CheckRun& ended) {
            ++ends;
            EXPECT_EQ(ended.Outcome(), c.outcome);
        });
        ASSERT_NO_FATAL_FAILURE(RunCheck(c.errors));
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(C().Run().Outcome(), c.outcome);
        // Run() describes the last run, while OutcomeForOtp() is what counts for the one-time
        // write. They agree right after a check but can part later, when the transmitter is
        // calibrated again.
        EXPECT_EQ(C().OutcomeForOtp(), c.outcome);
        EXPECT_EQ(C().StatusText(), c.verdict);
        ASSERT_EQ(C().Run().Results().size(), 2u);
        for (std::size_t p = 0; p < 2; ++p) {
            const CheckPointResult& r = C().Run().Results()[p];
            ASSERT_TRUE(r.reading.has_value());
            // The board carries whole thousandths of a mA, so rounding can shift a reading by
            // 0.0005 mA, about 0.003% of 16 mA. The 0.41 case, for instance, is read as 20.066 mA,
            // which is 0.4125%.
            EXPECT_NEAR(r.errorPercent, c.errors[p], 0.01);
            EXPECT_EQ(r.unit, "mA");
            EXPECT_FALSE(r.takenByOperator);
        }
        // The ideals come from the range chosen in Calibrate: 0% lies at 4 mA and 100% at 20 mA.
        EXPECT_EQ(C().Run().Results()[0].ideal, 4.0);
        EXPECT_EQ(C().Run().Results()[1].ideal, 20.0);
        // The check itself sends nothing to the board.
        EXPECT_EQ(OtpFramesSent(), 0);
    }
}

TEST_F(CheckSessionTest, AnOutputThatDoesNotSettleFailsAsUnstable) {
    StartProgram(QuickCheck);
    ASSERT_NO_FATAL_FAILURE(Calibrate());
    ASSERT_EQ(C().Start(), CheckStart::Started);
    // Counts evaluations at the second point only. The division by 9 holds the sign for a while:
    // evaluations 1 to 8 add 0.1 mA, 9 to 17 subtract it, 18 to 26 add it again.
    int swing = 0;
    ASSERT_TRUE(run.TickUntil(
        [&] {
            if (const auto point = C().Run().CurrentPoint()) {
                // 100 % swings by 0.1 mA from one read to the next.
                const double wobble = *point == 1 ? ((++swing / 9) % 2 == 0 ? 0.1 : -0.1) : 0.0;
                Output(C().Run().Results()[*point].ideal + wobble);
            }
            return !C().Running();
        },
        4000));
    // The steady first point keeps its own verdict. One unstable point fails the whole run, and
    // the status text then gives instability as the reason instead of a largest error.
    EXPECT_EQ(C().Run().Results()[0].verdict, CheckPointVerdict::Passed);
    EXPECT_EQ(C().Run().Results()[1].verdict, CheckPointVerdict::Unstable);
    EXPECT_EQ(C().OutcomeForOtp(), CheckOutcome::Failed);
    EXPECT_EQ(C().StatusText(), "校验未通过 (不稳定)");
}

TEST_F(CheckSessionTest, TheOperatorsReadingTakesThePointAtOnce) {
    // A settling time of 600 seconds keeps the point open for the length of the test, so the end
    // of the run can only come from the operator's reading.
    StartProgram("[Check]\r\nPoints=50\r\nSettleSeconds=600\r\n");
    ASSERT_NO_FATAL_FAILURE(Calibrate());
    // The ideal at 50%, 4 + 0.5 * 16 = 12 mA. The wait that follows makes sure the program has
    // read it before the check starts, so the refused reading below is not due to a missing
    // measurement.
    Output(12.0);
    ASSERT_TRUE(run.TickUntil([&] { return run.rig.Image().MeasuredValue() == 12000; }));
    ASSERT_EQ(C().Start(), CheckStart::Started);
    EXPECT_EQ(C().Run().Guidance(), "请施加 50% 压力，稳定后自动读取");
    // Nothing measured since the point was asked for: no reading yet.
    EXPECT_FALSE(C().TakeReadingNow());
    // The serial is remembered after the start, so the wait counts measurements that belong to
    // this point; those taken before it do not help.
    const auto points = P().Trend().PointSerial();
    ASSERT_TRUE(run.TickUntil([&] { return P().Trend().PointSerial() >= points + Trend::MinVerdictPoints; }));
    ASSERT_TRUE(C().Running());
    // The plan has a single point, so taking its reading ends the run within the call, before
    // another tick.
    EXPECT_TRUE(C().TakeReadingNow());
    EXPECT_FALSE(C().Running());
    EXPECT_TRUE(C().Run().Results()[0].takenByOperator);
    EXPECT_EQ(C().OutcomeForOtp(), CheckOutcome::Passed);
}

TEST_F(CheckSessionTest, StopEndsTheRunOnceAndTheRestStaysPending) {
    StartProgram(QuickCheck);
    ASSERT_NO_FATAL_FAILURE(Calibrate());
    int ends = 0;
    C().SetEndListener([&](const CheckRun&) { ++ends; });
    ASSERT_EQ(C().Start(), CheckStart::Started);
    C().Stop();
    // The second Stop finds no run to end, so neither it nor the tick after it may call the
    // listener again.
    C().Stop();
    run.Tick();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(C().Run().Outcome(), CheckOutcome::Stopped);
    // A stopped run still gives the one-time write an outcome, Stopped, as long as the workflow
    // stays at CorrectionDone. That differs from having no value, which is what a new calibration
    // leaves.
    EXPECT_EQ(C().OutcomeForOtp(), CheckOutcome::Stopped);
    EXPECT_EQ(C().StatusText(), "");
    EXPECT_EQ(C().Run().Results()[0].verdict, CheckPointVerdict::Pending);
}

TEST_F(CheckSessionTest, ThePlanAndThePressureScaleComeFromTheSettingsFile) {
    struct Case {
        const char* name;
        std::string settings;
        std::vector<double> points;
        bool required;
        // The note is filled when the points in the file were replaced by the default plan. A
        // scale that cannot be used shows only in the guidance, which then leaves out the pressure
        // in brackets.
        std::string note;
        std::string guidance;
    };
    // 10% of a full scale of 1600 kPa is announced as 160.0 kPa. Points 50,10 go down instead of
    // up, so the five default points take their place, yet the valid full scale beside them still
    // applies. A bad full scale or unit drops the pressure and leaves the plan alone.
    const Case cases[] = {
        {"none", "", {0, 25, 50, 75, 100}, false, "", "请施加 0% 压力，稳定后自动读取"},
        {"plan and scale",
         "[Check]\r\nPoints=10,90\r\nRequired=1\r\n[Controller]\r\nFullScale=1600\r\nUnit=kPa\r\n",
         {10, 90},
         true,
         "",
         "请施加 10% 压力 (160.0 kPa)，稳定后自动读取"},
        {"bad points, unit defaults to kPa",
         "[Check]\r\nPoints=50,10\r\n[Controller]\r\nFullScale=2.5\r\n",
         {0, 25, 50, 75, 100},
         false,
         CheckPlanFallbackText,
         "请施加 0% 压力 (0.0 kPa)，稳定后自动读取"},
        {"unusable full scale",
         "[Controller]\r\nFullScale=-5\r\nUnit=bar\r\n",
         {0, 25, 50, 75, 100},
         false,
         "",
         "请施加 0% 压力，稳定后自动读取"},
        {"unusable unit",
         "[Controller]\r\nFullScale=10\r\nUnit=k;Pa\r\n",
         {0, 25, 50, 75, 100},
         false,
         "",
         "请施加 0% 压力，稳定后自动读取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.rig.Rebuild();
        run.board = MemoryBoard();
        StartProgram(c.settings);
        EXPECT_EQ(C().Plan().points, c.points);
        EXPECT_EQ(C().Required(), c.required);
        EXPECT_EQ(C().PlanNote(), c.note);
        // The plan is known from the start, but guidance belongs to a run, and a run can start
        // only after the correction.
        ASSERT_NO_FATAL_FAILURE(Calibrate());
        ASSERT_EQ(C().Start(), CheckStart::Started);
        EXPECT_EQ(C().Run().Guidance(), c.guidance);
        EXPECT_EQ(C().Run().Plan().points, c.points);
    }
}

// [Controller] FullScale as the check reads it: a plain decimal above 0.
TEST(PressureScaleFile, FullScaleIsAPlainDecimalAboveZero) {
    // The whole text has to be the number. LeadingNumber is more lenient: it takes 12.5 from
    // "12.5mA", whereas "12kPa" gives no value here.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1600", 1600.0},
        {"2.5", 2.5},
        {"0.001", 0.001},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1e3", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12kPa", std::nullopt},
        // Blanks around the number are dropped, as the file's texts are.
        {" 5", 5.0},
        // Digits beyond any double: no number, not infinity.
        {"999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9"
         "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9"
         "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9"
         "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePressureFullScale(c.text), c.value) << c.text;
}

// Only in state 9; there, not without a range to check against.
TEST(CheckSessionStart, OnlyAfterTheCorrection) {
    // The port is declared before the rig that uses it, so it is destroyed after the rig.
    FakeSerialPort port;
    ProgramRig rig(port);
    rig.Start();
    for (const WS state : {WS::PortClosed, WS::WaitingDevice, WS::DeviceFound, WS::ZeroReady,
                           WS::ZeroCalibrating, WS::ZeroDone, WS::SpanCalibrating, WS::SpanDone,
                           WS::Correcting, WS::CorrectionDone, WS::OtpWriting}) {
        SCOPED_TRACE(StateNumber(state));
        DriveWorkflowTo(rig, port, state);
        // A usable range, 4.000 to 20.000 in thousandths, is set in each state. A refusal can then
        // only come from the state and not from a missing range.
        rig.Image().SetWord(Reg::ZeroSetValue, 4000);
        rig.Image().SetWord(Reg::SpanSetValue, 20000);
        const CheckStart start = rig.P().Check().Start();
        EXPECT_EQ(start, state == WS::CorrectionDone ? CheckStart::Started : CheckStart::NotAfterCorrection);
        EXPECT_EQ(rig.P().Check().Running(), state == WS::CorrectionDone);
        if (state != WS::CorrectionDone) {
            EXPECT_EQ(CheckStartText(start), "修正完成后才能校验");
        }
        // Ends the run started at CorrectionDone, so the workflow moves on without it. In the
        // other states there is no run to end.
        rig.P().Check().Stop();
    }
    DriveWorkflowTo(rig, port, WS::CorrectionDone);
    // With zero and span set to the same value the span is 0, and an error in percent of the span
    // would have no meaning.
    rig.Image().SetWord(Reg::ZeroSetValue, 4000);
    rig.Image().SetWord(Reg::SpanSetValue, 4000);
    EXPECT_EQ(rig.P().Check().Start(), CheckStart::NoRange);
    EXPECT_EQ(CheckStartText(CheckStart::NoRange), "零位与满度设定值相同，无法校验");
    EXPECT_FALSE(rig.P().Check().Running());
}

// A passed check counts for the one-time write until the transmitter is
// calibrated again, another one is on the board, or the line closes.
TEST_F(CheckSessionTest, WhatEndsTheChecksCountForTheOneTimeWrite) {
    struct Case {
        const char* name;
        // The event gets the fixture as its argument, so the lambdas need no captures and the
        // table can be built before any case runs.
        std::function<void(CheckSessionTest&)> event;
        bool counts;
    };
    const Case cases[] = {
        {"nothing", [](CheckSessionTest&) {}, true},
        {"the correction again",
         [](CheckSessionTest& t) {
             t.W().CalcuCorrectClick();
             ASSERT_TRUE(t.run.TickUntil([&] { return t.run.State() == WS::CorrectionDone; }));
         },
         false},
        {"a zero step, then back to 9",
         [](CheckSessionTest& t) {
             t.run.rig.Workflow().ZeroCalcuClick();
             ASSERT_TRUE(t.run.TickUntil([&] { return t.run.State() == WS::ZeroDone; }));
             t.W().GainCalcuClick();
             ASSERT_TRUE(t.run.TickUntil([&] { return t.run.State() == WS::SpanDone; }));
             t.W().CalcuCorrectClick();
             ASSERT_TRUE(t.run.TickUntil([&] { return t.run.State() == WS::CorrectionDone; }));
         },
         false},
        {"another DeviceId on the board",
         [](CheckSessionTest& t) {
             // The event waits until the program's own image holds the new id, because the change
             // on the board has no effect until it is read.
             t.run.board.SetReg(Reg::DeviceId, 0x1111);
             ASSERT_TRUE(t.run.TickUntil([&] { return t.run.rig.Image().Word(Reg::DeviceId) == 0x1111; }));
         },
         false},
        {"the port closed",
         [](CheckSessionTest& t) {
             t.P().Connection().OpenComClick();
             t.run.Tick();
         },
         false},
        {"the port closed and opened again before a refresh",
         [](CheckSessionTest& t) {
             // Closes and reopens without a tick in between. Waiting until a device is found again
             // shows that the count is gone for good, not just while the port is closed.
             t.P().Connection().OpenComClick();
             t.P().Connection().OpenComClick();
             ASSERT_TRUE(t.run.TickUntil([&] { return DeviceIsFound(t.run.State()); }));
         },
         false},
        {"a range sent again (not a step)",
         [](CheckSessionTest& t) {
             // The ticks give the range write time to go out and be answered before the outcome is
             // looked at.
             t.W().SetRangeClick();
             for (int i = 0; i < 20; ++i)
                 t.run.Tick();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.rig.Rebuild();
        run.board = MemoryBoard();
        StartProgram(QuickCheck);
        ASSERT_NO_FATAL_FAILURE(Calibrate());
        ASSERT_NO_FATAL_FAILURE(RunCheck({0, 0}));
        // Makes sure the check counted before the event, so that a missing outcome afterwards is
        // the work of the event.
        ASSERT_EQ(C().OutcomeForOtp(), CheckOutcome::Passed);
        ASSERT_NO_FATAL_FAILURE(c.event(*this));
        EXPECT_EQ(C().OutcomeForOtp().has_value(), c.counts);
        EXPECT_EQ(C().StatusText(), c.counts ? "校验通过" : "");
        // The results stay to be seen.
        EXPECT_EQ(C().Run().Outcome(), CheckOutcome::Passed);
    }
}

TEST_F(CheckSessionTest, ARunStopsWhenTheWorkflowLeavesState9) {
    StartProgram(QuickCheck);
    ASSERT_NO_FATAL_FAILURE(Calibrate());
    ASSERT_EQ(C().Start(), CheckStart::Started);
    W().CalcuCorrectClick();
    // The click itself ends the run; no tick is needed. A closed port, further down, is given one
    // tick before the outcome is compared.
    EXPECT_FALSE(C().Running());
    EXPECT_EQ(C().Run().Outcome(), CheckOutcome::Stopped);
    // Unlike a Stop at CorrectionDone, starting the correction again leaves no outcome at all for
    // the one-time write.
    EXPECT_FALSE(C().OutcomeForOtp().has_value());
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::CorrectionDone; }));
    ASSERT_EQ(C().Start(), CheckStart::Started);
    P().Connection().OpenComClick();
    run.Tick();
    EXPECT_EQ(C().Run().Outcome(), CheckOutcome::Stopped);
}

// The first register of each block read among the board's requests from `from` on.
std::vector<int> ReadStarts(const std::vector<std::string>& requests, std::size_t from) {
    std::vector<int> starts;
    for (std::size_t i = from; i < requests.size(); ++i) {
        // Requests are hex text: address 01, function 03 for a Modbus register read, then the
        // start register in four digits. "01030078" gives 0x0078, which is 120. Writes are passed
        // over.
        if (requests[i].starts_with("0103"))
            starts.push_back(std::stoi(requests[i].substr(4, 4), nullptr, 16));
    }
    return starts;
}

// The check watches the output alone: while it runs only the live registers
// (120..209) are read, and the whole map, with what the window shows of the
// board's identity, again once it ends.
TEST_F(CheckSessionTest, WhileACheckRunsTheLiveRegistersAreReadAlone) {
    StartProgram(QuickCheck);
    ASSERT_NO_FATAL_FAILURE(Calibrate());
    // Waits for a read of the whole map, so that the check starts while the other plan is in use
    // and the change of plan can be seen.
    ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().Command == ReadPlan::All; }));
    ASSERT_EQ(C().Start(), CheckStart::Started);
    // The read under way when the check starts ends as it began; the next is the live plan.
    ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().Command == ReadPlan::Live; }));
    const std::size_t liveFrom = run.board.requests.size(); // its first request goes out on the next tick
    // The board says another firmware version meanwhile: not read while the check runs.
    run.board.SetReg(Reg::FirmwareVersion, 399);
    const std::uint16_t before = run.rig.Image().Word(Reg::FirmwareVersion);
    // Guards the later comparison: if the image already held 399, an unchanged word would prove
    // nothing.
    ASSERT_NE(before, 399);
    // RunCheck calls Start again although a run is in progress, and that call too has to answer
    // Started.
    ASSERT_NO_FATAL_FAILURE(RunCheck({0, 0}));
    EXPECT_EQ(C().Run().Outcome(), CheckOutcome::Passed);
    const std::vector<int> during = ReadStarts(run.board.requests, liveFrom);
    // Without a minimum number of reads the loop below would also succeed on an empty list.
    ASSERT_GE(during.size(), 4u);
    for (const int start : during)
        EXPECT_TRUE(start == 120 || start == 200) << start;
    EXPECT_EQ(run.rig.Image().Word(Reg::FirmwareVersion), before);
    // The plan is back to the whole map as soon as the run has ended, before any read with it has
    // been made.
    EXPECT_EQ(P().Display().PollPlan(), ReadPlan::All);

    // Once it ended: the whole map from register 0, and the caption shows the new version.
    const std::size_t after = run.board.requests.size();
    ASSERT_TRUE(run.TickUntil([&] { return run.rig.Image().Word(Reg::FirmwareVersion) == 399; }));
    const std::vector<int> starts = ReadStarts(run.board.requests, after);
    EXPECT_NE(std::find(starts.begin(), starts.end(), 0), starts.end());
    // The image has the new version; one more tick lets the window show it, 399 appearing as
    // V3.99.
    run.Tick();
    EXPECT_NE(run.rig.View().caption.find("V3.99"), std::string::npos) << run.rig.View().caption;
    EXPECT_EQ(C().OutcomeForOtp(), CheckOutcome::Passed);
}

// ---- The one-time write heeds the check ----

enum class Before : std::uint8_t { NoCheck, Passed, Failed, Stale };

// The first three fields are the situation, the other three what the click must lead to. A
// question and a refusal box exclude each other.
struct GateCase {
    Before before;
    bool required;
    bool yes;
    bool asked;      // CheckFailedOtpQuestion
    bool refusedBox; // CheckRequiredOtpText
    int framesSent;
};

std::string Name(const GateCase& c) {
    // Indexed by the value of Before, so the names must stay in the order of the enum.
    const char* before[] = {"NoCheck", "Passed", "Failed", "Stale"};
    return std::string(before[static_cast<int>(c.before)]) + (c.required ? "_Required" : "_NotRequired") +
           (c.yes ? "_Yes" : "_No");
}

class OtpGateTest : public CheckSessionTest, public testing::WithParamInterface<GateCase> {};

TEST_P(OtpGateTest, TheWriteButtonHeedsTheCheck) {
    const GateCase& c = GetParam();
    // QuickCheck ends inside its [Check] section, so the appended line becomes a key of that
    // section.
    StartProgram(QuickCheck + (c.required ? "Required=1\r\n" : ""));
    ASSERT_NO_FATAL_FAILURE(Calibrate());
    if (c.before == Before::Passed) {
        ASSERT_NO_FATAL_FAILURE(RunCheck({0.1, -0.1}));
    }
    // Stale is a failed check followed by a new correction. The failure no longer counts then, so
    // the write must behave as if there had been no check.
    if (c.before == Before::Failed || c.before == Before::Stale) {
        ASSERT_NO_FATAL_FAILURE(RunCheck({0.1, 1.0}));
    }
    if (c.before == Before::Stale) {
        ASSERT_NO_FATAL_FAILURE(Correct());
    }
    run.rig.answerYes = c.yes;
    const auto requests = run.board.requests.size();

    W().WriteOtpClick();
    // The extra ticks after the write has ended would bring out a late or repeated frame.
    ASSERT_TRUE(run.TickUntil([&] { return !W().OtpInProgress(); }));
    for (int i = 0; i < 20; ++i)
        run.Tick();

    EXPECT_EQ(OtpFramesSent(), c.framesSent);
    EXPECT_EQ(run.rig.questions,
              c.asked ? std::vector<std::string>{CheckFailedOtpQuestion} : std::vector<std::string>{});
    const std::vector<ShownMessage> refused = {{CheckRequiredOtpText, CheckOtpTitle}};
    EXPECT_EQ(run.rig.messages, c.refusedBox ? refused : std::vector<ShownMessage>{});
    if (c.framesSent == 0) {
        // Nothing went out for it, and nothing changed.
        EXPECT_EQ(run.State(), WS::CorrectionDone);
        // "010600BE" is a single-register write to 0x00BE, register 190. Looking for the prefix
        // rules out any command sent since the click, not just the one-time write.
        EXPECT_TRUE(std::none_of(run.board.requests.begin() + static_cast<std::ptrdiff_t>(requests),
                                 run.board.requests.end(),
                                 [](const std::string& r) { return r.starts_with("010600BE"); }));
    } else {
        EXPECT_EQ(run.State(), WS::OtpWriting);
        EXPECT_EQ(run.rig.View().Panel(PanelKey::Otp)->text, "设置区:0  设置次数:1");
    }
}

std::vector<GateCase> GateCases() {
    std::vector<GateCase> cases;
    for (const Before before : {Before::NoCheck, Before::Passed, Before::Failed, Before::Stale}) {
        for (const bool required : {false, true}) {
            for (const bool yes : {false, true}) {
                GateCase c{before, required, yes, false, false, 0};
                // Required is looked at first: without a passed check the write is refused
                // outright, and the operator's yes is not asked for. This covers a missing, a
                // failed and a stale check alike.
                if (required && before != Before::Passed) {
                    c.refusedBox = true;
                } else if (before == Before::Failed) {
                    c.asked = true;
                    c.framesSent = yes ? 1 : 0;
                } else {
                    // Left over are a passed check, and a missing or stale one where none is
                    // required. The frame goes out without a question, so `yes` makes no
                    // difference.
                    c.framesSent = 1;
                }
                cases.push_back(c);
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, OtpGateTest, testing::ValuesIn(GateCases()),
                         [](const testing::TestParamInfo<GateCase>& param) { return Name(param.param); });

} // namespace
