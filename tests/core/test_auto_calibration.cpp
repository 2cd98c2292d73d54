/*
 * Runs the automatic calibration from its start to its end against a board and a pressure
 * controller in memory, and checks what it sends to both, how it ends and the reason it gives.
 * AutoRun closes the loop: on each tick the controller's pressure becomes the board's measured
 * value, and then the program and the board move on by one tick. Tests choose a device, start the
 * run, wait on a condition with TickUntil and then read the lines and register writes the two
 * fakes recorded. ConnectAndChoose has to come before Start, which is refused in other states.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/auto_calibration.h"
#include "board/register_map.h"
#include "link/transaction_engine.h"

#include "support/fake_controller.h"
#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

// Has to agree with FullScale in AutoRun's default settings, or the simulated transmitter and the
// program would scale the same pressure differently.
constexpr double FullScale = 600;
constexpr const char* VentLine = ":SOUR:PRES:LEV:IMM:AMPL:VENT 1";

// The program on the in-memory board with a controller in memory, whose
// pressure the transmitter follows: 4 mA at 0, 20 mA at the full scale.
class AutoRun {
public:
    // The rig is built unstarted (`run(false)`) because the start sequence reads the settings
    // file, which has to be written first.
    explicit AutoRun(bool autoOtp,
                     const std::string& controller = "Port=COM9\nFullScale=600\nHoldSeconds=1\n")
        : run(false) {
        // `controller` must end with a line feed, since [Check] follows it directly. Leaving a key
        // out of it is how a test gets an incomplete setting.
        run.rig.folder.Write("DVK3E.INI", "[Controller]\n" + controller +
                                              "[Check]\nPoints=0,50,100\nAutoOtp=" + (autoOtp ? "1" : "0") +
                                              "\n");
        run.rig.Start();
        P().SetControllerStream(&device);
    }

    Program& P() { return run.rig.P(); }
    AutoCalibration& A() { return P().Auto(); }

    // The transmitter's output for the pressure now, in thousandths of a mA.
    std::function<double(double pressure)> output = [](double pressure) {
        // In thousandths of a mA: a pressure of 300 gives 4000 + 16000 * 300 / 600 = 12000, or 12
        // mA. A test can replace the function to bend the transmitter's curve.
        return 4000 + 16000 * pressure / FullScale;
    };

    // The measured value is stored before the program's tick, so a read answered in this tick
    // already shows the present pressure.
    void Tick() {
        const auto value = static_cast<std::int32_t>(std::lround(output(device.pressure)));
        // The 32-bit value takes two registers, low word first: 20000 is 0x4E20, so the first
        // register gets 0x4E20 and the second 0.
        run.board.SetReg(Reg::MeasuredValue, static_cast<std::uint16_t>(value & 0xFFFF));
        run.board.SetReg(Reg::MeasuredValue + 1, static_cast<std::uint16_t>((value >> 16) & 0xFFFF));
        run.Tick();
    }
    // The condition is tested before every tick and once more after the last, so a condition can
    // also sample a value tick by tick. The default limit of 6000 ticks of 50 ms is five minutes
    // of simulated time.
    bool TickUntil(const std::function<bool()>& condition, int maxTicks = 6000) {
        for (int i = 0; i < maxTicks; ++i) {
            if (condition())
                return true;
            Tick();
        }
        return condition();
    }

    // Brings the program to the state in which Start is accepted. It returns void because
    // GoogleTest's ASSERT macros need that.
    void ConnectAndChoose() {
        P().Connection().OpenComClick();
        ASSERT_TRUE(TickUntil([&] { return run.State() == WS::DeviceFound; }));
        ASSERT_TRUE(TickUntil([&] { return P().Engine().Link().ReceivedCount >= 4; }));
        Tick();
        P().OperatorDropDown(MainList::cboDeviceType);
        P().OperatorSelect(MainList::cboDeviceType, 1);
        P().OperatorSelect(MainList::cboFunctionSelect, 1);
        P().OperatorSelect(MainList::cboDeviceSubType, 1);
        ASSERT_TRUE(TickUntil([&] { return run.State() == WS::ZeroReady; }));
    }

    // Asks the board's own record, not the program's, so that it can be held against OtpSent.
    bool OtpWritten() const {
        return std::any_of(run.board.writes.begin(), run.board.writes.end(), [](const auto& write) {
            return write.first == Reg::CommandRegister && write.second == Cmd::WriteOtp;
        });
    }

    // The controller outlives the program, which vents it as it ends.
    FakeController device;
    // Must stay declared after `device`: members are destroyed in reverse order, so the program
    // goes while the controller still exists.
    BoardRun run;
    std::vector<AutoStage> stages;
};

TEST(AutoCalibration, TheHappyPathWritesWhatAManualRunWrites) {
    // The automatic run, the OTP write included.
    AutoRun automatic(true);
    automatic.A().SetStageListener([&](AutoStage stage) { automatic.stages.push_back(stage); });
    automatic.ConnectAndChoose();
    // The writes made by connecting and choosing. The manual run must have made as many by the
    // same point, or the comparison of the whole lists would differ for reasons outside the
    // calibration.
    const std::size_t before = automatic.run.board.writes.size();
    ASSERT_TRUE(automatic.A().Start()) << automatic.A().Reason();
    ASSERT_TRUE(automatic.TickUntil([&] { return !automatic.A().Running(); }));
    EXPECT_EQ(automatic.A().Outcome(), AutoOutcome::Passed) << automatic.A().Reason();
    EXPECT_EQ(automatic.A().Reason(), "已写入压力板");
    EXPECT_TRUE(automatic.A().OtpSent());
    // Equality of the lists demands every stage once and in order, with none repeated.
    EXPECT_EQ(automatic.stages, std::vector<AutoStage>(AutoStages.begin(), AutoStages.end()));
    EXPECT_EQ(automatic.run.State(), WS::OtpWriting);
    EXPECT_EQ(automatic.device.Count(VentLine), 1);
    EXPECT_EQ(automatic.device.lines.back(), ":SYST:ERR?");
    EXPECT_GT(automatic.A().ElapsedSeconds(), 0);
    // The pressures asked for: 0, 100 %, 0, then the check's 0, 50 % and 100 %.
    std::vector<std::string> setPoints;
    for (const auto& line : automatic.device.lines) {
        // The blank ending the prefix keeps the vent line out, which goes on with a colon. The
        // prefix is 24 characters long, so substr(24) leaves the number alone.
        if (line.rfind(":SOUR:PRES:LEV:IMM:AMPL ", 0) == 0)
            setPoints.push_back(line.substr(24));
    }
    // The check sends its own 0 although the set point is 0 already, hence the two zeros in a row.
    EXPECT_EQ(setPoints, (std::vector<std::string>{"0", "600", "0", "0", "300", "600"}));

    // The same by the buttons on the same fixture.
    AutoRun manual(true);
    manual.ConnectAndChoose();
    ASSERT_EQ(manual.run.board.writes.size(), before);
    // Presses one step's button and waits for its done state, so the next step starts from where
    // the workflow allows it.
    const auto press = [&](void (CalibrationWorkflow::*handler)(), WS done) {
        (manual.P().Workflow().*handler)();
        ASSERT_TRUE(manual.TickUntil([&] { return manual.run.State() == done; }));
    };
    press(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    press(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
    press(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
    manual.P().Workflow().WriteOtpClick();
    // Waits on the flag and not on a state: the automatic run above ended with the state still at
    // OtpWriting.
    ASSERT_TRUE(manual.TickUntil([&] { return !manual.P().Workflow().OtpInProgress(); }));
    EXPECT_EQ(automatic.run.board.writes, manual.run.board.writes);
    EXPECT_TRUE(manual.OtpWritten());
    // The steps pressed by hand are followed by the reads of their states
    // alone: the status read is the automatic run's.
    EXPECT_TRUE(std::none_of(
        manual.run.board.requests.begin(), manual.run.board.requests.end(), [](const std::string& request) {
            // A request in hex text is slave, function and then the start register in four digits:
            // "0103007D" reads from 0x007D, 125. Testing the prefix first keeps other frames from
            // being parsed.
            return request.starts_with("0103") && std::stoi(request.substr(4, 4), nullptr, 16) == 125;
        }));
}

TEST(AutoCalibration, APassedCheckWithoutAutoOtpStopsInStateNine) {
    AutoRun run(false);
    run.ConnectAndChoose();
    ASSERT_TRUE(run.A().Start());
    ASSERT_TRUE(run.TickUntil([&] { return !run.A().Running(); }));
    EXPECT_EQ(run.A().Outcome(), AutoOutcome::Passed) << run.A().Reason();
    EXPECT_EQ(run.A().Reason(), "");
    EXPECT_EQ(run.run.State(), WS::CorrectionDone);
    EXPECT_FALSE(run.OtpWritten());
    EXPECT_EQ(run.A().Stage(), AutoStage::Vent);
    EXPECT_EQ(run.device.Count(VentLine), 1);
}

TEST(AutoCalibration, FromStartToEndTheLiveRegistersAreReadAlone) {
    AutoRun run(false);
    run.ConnectAndChoose();
    ASSERT_EQ(run.P().Display().PollPlan(), ReadPlan::All);
    ASSERT_TRUE(run.A().Start());
    // The plan changes as soon as Start returns, while the engine's current request may still be
    // the old one. The wait below is for the engine to catch up.
    EXPECT_EQ(run.P().Display().PollPlan(), ReadPlan::Live);
    // The read under way at the start ends as it began; from the next on, the live plan.
    ASSERT_TRUE(run.TickUntil([&] { return run.P().Engine().Link().Command == ReadPlan::Live; }));
    const std::size_t from = run.run.board.requests.size();
    ASSERT_TRUE(run.TickUntil([&] { return !run.A().Running(); }));
    EXPECT_EQ(run.A().Outcome(), AutoOutcome::Passed) << run.A().Reason();
    std::vector<int> starts;
    for (std::size_t i = from; i < run.run.board.requests.size(); ++i) {
        if (run.run.board.requests[i].starts_with("0103"))
            starts.push_back(std::stoi(run.run.board.requests[i].substr(4, 4), nullptr, 16));
    }
    // all_of holds for an empty list, so the check below would prove nothing without this.
    ASSERT_FALSE(starts.empty());
    // While a step's end is awaited, the short status read (125..149) in
    // place of the live plan, so the end is seen soon after the board shows it.
    EXPECT_TRUE(std::all_of(starts.begin(), starts.end(),
                            [](int start) { return start == 120 || start == 200 || start == 125; }));
    // The check above would also pass with live reads alone; this one proves that the status read
    // took place.
    EXPECT_NE(std::find(starts.begin(), starts.end(), 125), starts.end());
    // The whole map again once it ended.
    EXPECT_EQ(run.P().Display().PollPlan(), ReadPlan::All);
    // The plan is back at once, but the engine takes it up only with a later request.
    ASSERT_TRUE(run.TickUntil([&] { return run.P().Engine().Link().Command == ReadPlan::All; }));
}

// The controller's answers are taken as they arrive, not at the next refresh
// pass: with no pass between, a set point goes out at once and its checks and
// the output's command follow each other as fast as the controller answers.
TEST(AutoCalibration, TheControllersAnswersAreTakenAsTheyArrive) {
    // No tick is run in this test, so whatever the client does comes from the direct calls and
    // from Arrive.
    AutoRun run(false);
    ControllerClient& controller = run.P().Controller();
    ASSERT_TRUE(controller.Connect(0));
    run.device.Arrive();
    run.device.Arrive();
    EXPECT_EQ(controller.Identity(), "FAKE,PC-1,0,1.0");
    ASSERT_TRUE(controller.SetPressure(300, 0));
    // Each command is followed by an error query. The output's command is not here yet: it waits
    // for the answer to the set point's query.
    EXPECT_EQ(run.device.lines,
              (std::vector<std::string>{"*IDN?", ":SOUR:PRES:LEV:IMM:AMPL 300", ":SYST:ERR?"}));
    run.device.Arrive();
    run.device.Arrive();
    EXPECT_EQ(run.device.lines, (std::vector<std::string>{"*IDN?", ":SOUR:PRES:LEV:IMM:AMPL 300",
                                                          ":SYST:ERR?", ":OUTP:STAT ON", ":SYST:ERR?"}));
    EXPECT_FALSE(controller.Busy());
    EXPECT_FALSE(controller.Faulted());
    // The program gone, the stream (which outlives it) tells no one.
    run.run.rig.Rebuild();
    // A callback left registered would run here into the destroyed client.
    run.device.Arrive();
}

// A step longer than LiveEveryTicks: the status read follows it, and the
// live plan comes between, so the readouts never go stale.
TEST(AutoCalibration, ALongStepReadsTheLivePlanBetweenItsStatusReads) {
    AutoRun run(false);
    // Set before the run starts, so that the zero step lasts long enough for several live reads to
    // fall due.
    run.run.board.stepTicks = 3 * DisplayRefresh::LiveEveryTicks;
    run.ConnectAndChoose();
    ASSERT_TRUE(run.A().Start());
    ASSERT_TRUE(run.TickUntil([&] { return run.run.State() == WS::ZeroCalibrating; }));
    const std::size_t from = run.run.board.requests.size();
    std::uint64_t stalest = 0;
    ASSERT_TRUE(run.TickUntil([&] {
        // Run once per tick by TickUntil, this keeps the greatest age seen during the whole step,
        // not just the age at its end.
        stalest = std::max(stalest, run.P().Freshness().TicksSinceStored(204, 6));
        return run.run.State() == WS::ZeroDone;
    }));
    std::vector<int> starts;
    for (std::size_t i = from; i < run.run.board.requests.size(); ++i) {
        if (run.run.board.requests[i].starts_with("0103"))
            starts.push_back(std::stoi(run.run.board.requests[i].substr(4, 4), nullptr, 16));
    }
    EXPECT_GE(std::count(starts.begin(), starts.end(), 125), 3);
    EXPECT_GE(std::count(starts.begin(), starts.end(), 200), 2);
    EXPECT_LT(stalest, static_cast<std::uint64_t>(SilentTicks));
    // The test needs the zero step only, so the run is ended here by hand.
    run.A().Stop();
}

TEST(AutoCalibration, EveryAbortVentsAndWritesNoOtp) {
    // One way for a run to break off. `vented` is false where the controller cannot be reached, so
    // no vent line is asked for; a silent controller still records the line, though it answers
    // nothing.
    struct Case {
        const char* name;
        AutoStage at; // the trouble starts as this stage begins
        std::function<void(AutoRun&)> trouble;
        AutoOutcome outcome;
        std::string reason; // what Reason() starts with
        bool vented = true;
    };
    const Case cases[] = {
        {"stop", AutoStage::SpanPressure, [](AutoRun& r) { r.A().Stop(); }, AutoOutcome::Stopped,
         "施加 100% 压力: 操作员停止"},
        {"stop during the check", AutoStage::Check, [](AutoRun& r) { r.A().Stop(); }, AutoOutcome::Stopped,
         "校验: 操作员停止"},
        {"board step failed", AutoStage::ZeroPressure, [](AutoRun& r) { r.run.board.failNextStep = 0x00A5; },
         AutoOutcome::Failed, "零位校准: 调试板报告失败"},
        {"step command not taken", AutoStage::SpanPressure,
         [](AutoRun& r) {
             // The fault applies to one arrival of the span command, which the board answers with
             // an exception and does not carry out.
             r.run.board.writeFaults.push_back(
                 {Reg::CommandRegister, Cmd::Span, MemoryBoard::Fate::Refused, 1});
         },
         AutoOutcome::Failed, "满度校准: 命令未被调试板接受"},
        {"check failed", AutoStage::Check,
         [](AutoRun& r) {
             // The bump touches only the 50 % point: 300 gives 12080 in place of 12000, and 80 of
             // the 16000 span is 0.50 %. Zero and full scale keep their values, so the calibration
             // steps before the check are not disturbed.
             r.output = [](double p) { return 4000 + 16000 * p / FullScale + (p > 200 && p < 400 ? 80 : 0); };
         },
         AutoOutcome::Failed, "校验: 校验未通过 (最大误差 0.50%)"},
        {"board line lost", AutoStage::SpanStep,
         [](AutoRun& r) {
             // Closing the port alone would let a new attempt open it again; failOpen makes that
             // fail too.
             r.run.board.failOpen = true;
             r.run.board.open = false;
         },
         AutoOutcome::Fault, "满度校准: 调试板通信中断"},
        {"board silent", AutoStage::Check, [](AutoRun& r) { r.run.board.silent = true; }, AutoOutcome::Fault,
         "校验: 调试板通信中断"},
        {"controller silent", AutoStage::ZeroPressure, [](AutoRun& r) { r.device.silent = true; },
         AutoOutcome::Fault, "施加 0% 压力: 压力控制器无响应"},
        {"controller error", AutoStage::SpanPressure,
         [](AutoRun& r) { r.device.refuse = ":SOUR:PRES:LEV:IMM:AMPL 600"; }, AutoOutcome::Fault,
         "施加 100% 压力: 压力控制器报告错误: -222"},
        {"controller lost", AutoStage::Check, [](AutoRun& r) { r.device.Lose("socket closed"); },
         AutoOutcome::Fault, "校验: 压力控制器连接中断: socket closed", false},
        {"controller refuses the connection", AutoStage::Connect,
         [](AutoRun& r) { r.device.refuseOpen = "connection refused"; }, AutoOutcome::Fault,
         "连接压力控制器: 无法连接压力控制器: connection refused", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // AutoOtp is on in every case, so a missing OTP write is due to the abort and not to the
        // setting.
        AutoRun run(true);
        run.ConnectAndChoose();
        bool struck = false;
        // The refusal has to be in place before Start opens the stream.
        if (c.at == AutoStage::Connect) {
            c.trouble(run);
            struck = true;
        }
        run.A().SetStageListener([&](AutoStage stage) {
            if (stage == c.at && !struck) {
                // Set before the trouble is caused, so that a stage reported from inside it cannot
                // strike a second time.
                struck = true;
                c.trouble(run);
            }
        });
        ASSERT_TRUE(run.A().Start());
        ASSERT_TRUE(run.TickUntil([&] { return !run.A().Running(); }));
        EXPECT_TRUE(struck);
        EXPECT_EQ(run.A().Outcome(), c.outcome);
        // rfind from position 0 is a starts-with test, so the reason may carry further detail
        // after the expected text.
        EXPECT_EQ(run.A().Reason().rfind(c.reason, 0), 0u) << run.A().Reason();
        EXPECT_FALSE(run.OtpWritten());
        EXPECT_FALSE(run.A().OtpSent());
        if (c.vented) {
            EXPECT_EQ(run.device.Count(VentLine), 1);
        }
        // Nothing more goes to the controller or the board's command register.
        const std::size_t lines = run.device.lines.size();
        const auto commands = std::count_if(run.run.board.writes.begin(), run.run.board.writes.end(),
                                            [](const auto& w) { return w.first == Reg::CommandRegister; });
        // A hundred ticks are five seconds of simulated time, in which a late command or retry
        // would show up in the counts.
        for (int i = 0; i < 100; ++i)
            run.Tick();
        EXPECT_EQ(run.device.lines.size(), lines);
        EXPECT_EQ(std::count_if(run.run.board.writes.begin(), run.run.board.writes.end(),
                                [](const auto& w) { return w.first == Reg::CommandRegister; }),
                  commands);
    }
}

TEST(AutoCalibration, StartIsRefusedWithoutAControllerOrOutsideStateThree) {
    {
        BoardRun plain;
        EXPECT_FALSE(plain.rig.P().Auto().Start());
        EXPECT_EQ(plain.rig.P().Auto().Reason(), "未设置压力控制器");
    }
    {
        // With FullScale left out a percentage cannot become a pressure. The refusal comes before
        // the controller is sent a single line.
        AutoRun noScale(true, "Port=COM9\n");
        noScale.ConnectAndChoose();
        EXPECT_FALSE(noScale.A().Start());
        EXPECT_EQ(noScale.A().Reason(), "压力控制器设置无效 (FullScale)");
        EXPECT_TRUE(noScale.device.lines.empty());
    }
    AutoRun run(true);
    EXPECT_FALSE(run.A().Start());
    EXPECT_EQ(run.A().Reason(), "须在型号选择确认后（状态3）开始");
    run.ConnectAndChoose();
    ASSERT_TRUE(run.A().Start());
    // A second Start is refused and leaves the run under way untouched.
    EXPECT_FALSE(run.A().Start());
    EXPECT_TRUE(run.A().Running());
}

} // namespace
