#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "link/frame_codec.h"

#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

class ProgramRunTest : public testing::Test {
protected:
    Program& P() { return run.rig.P(); }
    MainView& V() { return run.rig.View(); }
    CalibrationWorkflow& W() { return run.rig.Workflow(); }

    void Connect() {
        P().Connection().OpenComClick();
        ASSERT_EQ(run.State(), WS::WaitingDevice);
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::DeviceFound; }));
        // The rest of the first full read.
        ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().ReceivedCount >= 4; }));
        run.Tick();
    }

    void ChooseKt50A1With4To20() {
        P().OperatorDropDown(MainList::cboDeviceType);
        P().OperatorSelect(MainList::cboDeviceType, 1);
        P().OperatorSelect(MainList::cboFunctionSelect, 1);
        P().OperatorSelect(MainList::cboDeviceSubType, 1);
    }

    BoardRun run;
};

TEST_F(ProgramRunTest, WholeCalibrationFromConnectToOtpWrite) {
    // Connect: the whole map is read, the identity arrives, the lists open.
    Connect();
    EXPECT_EQ(V().txtSerialNo.text, "设备ID号: 123456789ABCDEF000010002");
    EXPECT_TRUE(V().cboDeviceType.enabled);
    EXPECT_TRUE(V().cmSearch.enabled);
    EXPECT_FALSE(V().frameDebug.visible);
    EXPECT_EQ(V().caption, "压力变送器调试软件V3.25-KT50专用--Local Version1.2 Build 345");
    EXPECT_EQ(V().txtADCConv.text, "4.000");
    EXPECT_EQ(run.PanelText(PanelKey::NextSerialNo), "SN:100000");

    // Choose KT50, A1(4~20mA), 4-20mA: the board is told the code and the range.
    ChooseKt50A1With4To20();
    EXPECT_EQ(V().cboFunctionSelect.text, "A1(4~20mA)");
    EXPECT_EQ(V().cboDeviceSubType.text, "4-20mA");
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    EXPECT_EQ(run.board.Reg(137), 257);
    EXPECT_EQ(run.board.Reg(138), 4000);
    EXPECT_EQ(run.board.Reg(139), 20000);
    EXPECT_TRUE(V().frameDebug.visible);
    EXPECT_TRUE(V().cmZeroCalcu.enabled);
    EXPECT_FALSE(V().cmGainCalcu.enabled);
    EXPECT_EQ(V().txtCalcuZero.foreColour, Colours::Blue);
    EXPECT_EQ(V().txtZeroValue.text, "4.000");
    EXPECT_EQ(V().txtSpanValue.text, "20.000");
    EXPECT_EQ(run.PanelText(PanelKey::DeviceType), "Type:Unknown");

    // Zero.
    W().ZeroCalcuClick();
    EXPECT_EQ(run.State(), WS::ZeroCalibrating);
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroDone; }));
    EXPECT_EQ(run.PanelText(PanelKey::DeviceStatus), "状态:作业完成");
    EXPECT_TRUE(V().cmGainCalcu.enabled);
    EXPECT_FALSE(V().cmCalcuCorrect.enabled);

    // Span, read with the fast plan while it runs.
    W().GainCalcuClick();
    EXPECT_EQ(run.State(), WS::SpanCalibrating);
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::SpanDone; }));
    run.Tick();
    EXPECT_TRUE(V().txtGT.visible);
    ASSERT_TRUE(run.TickUntil([&] { return V().txtGT.text == "Scale:2.5"; }));

    // Correction.
    W().CalcuCorrectClick();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::CorrectionDone; }));
    EXPECT_TRUE(V().cmWriteOTP.enabled);
    EXPECT_EQ(V().txtWriteOTP.foreColour, Colours::Red);

    // The OTP write.
    W().WriteOtpClick();
    EXPECT_EQ(run.State(), WS::OtpWriting);
    ASSERT_TRUE(run.TickUntil([&] { return V().cmWriteOTP.backColour == Colours::Red; }));
    EXPECT_EQ(run.State(), WS::OtpWriting);
    EXPECT_EQ(run.PanelText(PanelKey::Otp), "设置区:0  设置次数:1");
    EXPECT_TRUE(run.rig.messages.empty());

    // The board's command words, in the order the operator gave them.
    std::vector<std::uint16_t> commands;
    for (const auto& [reg, value] : run.board.writes) {
        if (reg == 190)
            commands.push_back(value);
    }
    EXPECT_EQ(commands, (std::vector<std::uint16_t>{0x3101, 0x5000, 0x6000, 0x7000, 0x4003}));

    // A second OTP write is refused by the board: the operator is told, nothing is sent.
    const auto writesBefore = run.board.writes.size();
    W().WriteOtpClick();
    ASSERT_EQ(run.rig.messages.size(), 1u);
    EXPECT_EQ(run.rig.messages[0], (ShownMessage{"无法进行写入操作", "错误"}));
    for (int i = 0; i < 20; ++i)
        run.Tick();
    EXPECT_EQ(run.board.writes.size(), writesBefore);
    EXPECT_EQ(run.State(), WS::OtpWriting);

    // Disconnect.
    P().Connection().OpenComClick();
    EXPECT_EQ(run.State(), WS::PortClosed);
    run.Tick();
    EXPECT_FALSE(V().frameDebug.visible);
    EXPECT_TRUE(V().coCom.enabled);
    EXPECT_EQ(V().cboDeviceType.selectedIndex, 0);
}

TEST_F(ProgramRunTest, TheRunningStepCountsItsSecondsAfterTheStatusText) {
    // Each step takes the board 2.5 s.
    run.board.stepTicks = 50;
    Connect();
    ChooseKt50A1With4To20();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    EXPECT_FALSE(P().StepSeconds());

    struct Step {
        const char* name;
        void (CalibrationWorkflow::*click)();
    };
    const Step steps[] = {{"zero", &CalibrationWorkflow::ZeroCalcuClick},
                          {"span", &CalibrationWorkflow::GainCalcuClick},
                          {"correction", &CalibrationWorkflow::CalcuCorrectClick},
                          {"OTP", &CalibrationWorkflow::WriteOtpClick}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        (W().*step.click)();
        // The texts the status panel shows while the step runs, each once.
        std::vector<std::string> shown;
        ASSERT_TRUE(run.TickUntil([&] {
            const std::string text = run.PanelText(PanelKey::DeviceStatus);
            if (shown.empty() || shown.back() != text)
                shown.push_back(text);
            return P().StepSeconds().has_value() && *P().StepSeconds() == 2;
        }));
        EXPECT_EQ(*P().StepSeconds(), 2);
        EXPECT_EQ(run.PanelText(PanelKey::DeviceStatus), "状态:紧张作业中 2 s");
        EXPECT_NE(std::find(shown.begin(), shown.end(), "状态:紧张作业中 1 s"), shown.end());
        // Done: the specified text alone, though the OTP write's state stays.
        ASSERT_TRUE(run.TickUntil([&] { return !P().StepSeconds(); }));
        run.Tick();
        EXPECT_EQ(run.PanelText(PanelKey::DeviceStatus), "状态:作业完成");
    }
    EXPECT_EQ(run.State(), WS::OtpWriting);
}

// --- How a step ends ---------------------------------------------------------

// What goes wrong with a step: the board fails it; its command is lost on the
// line, refused with an exception, or carried out with the echo lost; the
// board echoes it and does nothing (what it shows is left from before); or
// (the OTP write) it reports done without taking a new bank.
enum class Trouble { BoardFails, Dropped, Refused, EchoLost, Ignored, NoNewBank };

struct StepEndCase {
    const char* name;
    std::uint16_t command;
    Trouble trouble;
    std::uint16_t errorCode; // BoardFails: the board's error code
    // The step has run once before, so the board shows its done bit and "finished".
    bool doneBefore;
    // The state the step ends in; its own running state when it must not end.
    WorkflowState endsIn;
    const char* status;
};

void PrintTo(const StepEndCase& c, std::ostream* os) {
    *os << c.name;
}

class StepEndTest : public ProgramRunTest, public testing::WithParamInterface<StepEndCase> {
protected:
    struct StepOf {
        void (CalibrationWorkflow::*click)();
        WorkflowState before, running, done;
    };
    static StepOf Step(std::uint16_t command) {
        switch (command) {
        case Cmd::Zero:
            return {&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroReady, WS::ZeroCalibrating, WS::ZeroDone};
        case Cmd::Span:
            return {&CalibrationWorkflow::GainCalcuClick, WS::ZeroDone, WS::SpanCalibrating, WS::SpanDone};
        case Cmd::Correction:
            return {&CalibrationWorkflow::CalcuCorrectClick, WS::SpanDone, WS::Correcting,
                    WS::CorrectionDone};
        default:
            return {&CalibrationWorkflow::WriteOtpClick, WS::CorrectionDone, WS::OtpWriting, WS::OtpWriting};
        }
    }
    void Run(std::uint16_t command) {
        const StepOf step = Step(command);
        (W().*step.click)();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == step.done && !W().OtpInProgress(); }));
    }
    // The frames of this command word written to the board.
    int Sent(std::uint16_t command) {
        const std::string frame = "010600BE" + HexPad(command, 4);
        return static_cast<int>(std::count_if(run.board.requests.begin(), run.board.requests.end(),
                                              [&](const std::string& r) { return r.starts_with(frame); }));
    }
};

TEST_P(StepEndTest, AStepIsDoneOnlyWhenTheBoardTookItAndDidIt) {
    const StepEndCase& c = GetParam();
    const StepOf step = Step(c.command);
    // The transmitter takes further OTP writes, so that the step can be started again.
    run.board.otpOnce = false;
    Connect();
    ChooseKt50A1With4To20();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    for (const std::uint16_t earlier : {Cmd::Zero, Cmd::Span, Cmd::Correction}) {
        if (earlier == c.command)
            break;
        Run(earlier);
    }
    if (c.doneBefore)
        Run(c.command);
    ASSERT_EQ(run.State(), c.doneBefore ? step.done : step.before);

    using Fate = MemoryBoard::Fate;
    switch (c.trouble) {
    case Trouble::BoardFails:
        run.board.failNextStep = c.errorCode;
        break;
    case Trouble::Dropped:
    case Trouble::Refused:
    case Trouble::EchoLost:
    case Trouble::Ignored: {
        const Fate fate = c.trouble == Trouble::Dropped   ? Fate::Dropped
                          : c.trouble == Trouble::Refused ? Fate::Refused
                          : c.trouble == Trouble::Ignored ? Fate::Ignored
                                                          : Fate::Unanswered;
        run.board.writeFaults.push_back({Reg::CommandRegister, c.command, fate, 1});
        break;
    }
    case Trouble::NoNewBank:
        run.board.otpTakesBank = false;
        break;
    }
    const int sentBefore = Sent(c.command);
    (W().*step.click)();
    EXPECT_EQ(run.State(), step.running);
    if (c.endsIn == step.running) {
        // What the board shows is left from before the click: the step waits on.
        for (int i = 0; i < 3 * ReplyTimeoutMs / TickIntervalMs; ++i)
            run.Tick();
    } else {
        const bool otp = c.command == Cmd::WriteOtp;
        ASSERT_TRUE(run.TickUntil([&] { return otp ? !W().OtpInProgress() : run.State() != step.running; }));
        run.Tick();
    }
    EXPECT_EQ(run.State(), c.endsIn);
    if (c.endsIn == step.running) {
        // Still waiting for the board: the seconds of the wait follow what it shows.
        ASSERT_TRUE(P().StepSeconds().has_value());
        EXPECT_EQ(run.PanelText(PanelKey::DeviceStatus),
                  std::string(c.status) + " " + std::to_string(*P().StepSeconds()) + " s");
    } else {
        EXPECT_EQ(run.PanelText(PanelKey::DeviceStatus), c.status);
    }
    const bool notAccepted = std::string(c.status) == CommandNotAcceptedText;
    EXPECT_EQ(V().Panel(PanelKey::DeviceStatus)->picture,
              c.trouble == Trouble::Ignored && c.endsIn == step.running ? PanelPicture::None
                                                                        : PanelPicture::Error);
    EXPECT_EQ(P().Engine().CommLogText().find(CommandNotAcceptedText) != std::string::npos,
              notAccepted && c.trouble != Trouble::Ignored && c.trouble != Trouble::NoNewBank);
    // Sent once, and never again by itself.
    EXPECT_EQ(Sent(c.command), sentBefore + 1);

    // Started again on a board that behaves, it runs; a transmitter burned
    // meanwhile is written again once it has been read, and after a Yes.
    run.board.otpTakesBank = true;
    run.rig.answerYes = true;
    ASSERT_TRUE(run.TickUntil([&] { return !W().OtpInProgress(); }));
    Run(c.command);
    EXPECT_EQ(run.rig.questions.size(),
              c.trouble == Trouble::EchoLost && c.command == Cmd::WriteOtp ? 1u : 0u);
    EXPECT_EQ(Sent(c.command), sentBefore + 2);
    EXPECT_NE(run.PanelText(PanelKey::DeviceStatus), CommandNotAcceptedText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepEndTest,
    testing::Values(StepEndCase{"ZeroFailedByTheBoard", Cmd::Zero, Trouble::BoardFails, 0x00A5, false,
                                WS::ZeroReady, "状态:作业出错 0x00A5"},
                    StepEndCase{"ZeroDropped", Cmd::Zero, Trouble::Dropped, 0, false, WS::ZeroReady,
                                CommandNotAcceptedText},
                    StepEndCase{"ZeroRefused", Cmd::Zero, Trouble::Refused, 0, false, WS::ZeroReady,
                                CommandNotAcceptedText},
                    StepEndCase{"ZeroEchoLost", Cmd::Zero, Trouble::EchoLost, 0, false, WS::ZeroReady,
                                CommandNotAcceptedText},
                    StepEndCase{"ZeroAgainIgnored", Cmd::Zero, Trouble::Ignored, 0, true, WS::ZeroCalibrating,
                                "状态:作业完成"},
                    StepEndCase{"SpanFailedByTheBoard", Cmd::Span, Trouble::BoardFails, 0x0011, false,
                                WS::ZeroDone, "状态:作业出错 0x0011"},
                    StepEndCase{"SpanDropped", Cmd::Span, Trouble::Dropped, 0, false, WS::ZeroDone,
                                CommandNotAcceptedText},
                    StepEndCase{"SpanRefused", Cmd::Span, Trouble::Refused, 0, false, WS::ZeroDone,
                                CommandNotAcceptedText},
                    StepEndCase{"SpanAgainIgnored", Cmd::Span, Trouble::Ignored, 0, true, WS::SpanCalibrating,
                                "状态:作业完成"},
                    StepEndCase{"CorrectionFailedByTheBoard", Cmd::Correction, Trouble::BoardFails, 0x0022,
                                false, WS::SpanDone, "状态:作业出错 0x0022"},
                    StepEndCase{"CorrectionDropped", Cmd::Correction, Trouble::Dropped, 0, false,
                                WS::SpanDone, CommandNotAcceptedText},
                    StepEndCase{"CorrectionRefused", Cmd::Correction, Trouble::Refused, 0, false,
                                WS::SpanDone, CommandNotAcceptedText},
                    StepEndCase{"CorrectionAgainIgnored", Cmd::Correction, Trouble::Ignored, 0, true,
                                WS::Correcting, "状态:作业完成"},
                    StepEndCase{"OtpFailedByTheBoard", Cmd::WriteOtp, Trouble::BoardFails, 0x0033, false,
                                WS::CorrectionDone, "状态:作业出错 0x0033"},
                    StepEndCase{"OtpDropped", Cmd::WriteOtp, Trouble::Dropped, 0, false, WS::CorrectionDone,
                                CommandNotAcceptedText},
                    StepEndCase{"OtpRefused", Cmd::WriteOtp, Trouble::Refused, 0, false, WS::CorrectionDone,
                                CommandNotAcceptedText},
                    StepEndCase{"OtpEchoLost", Cmd::WriteOtp, Trouble::EchoLost, 0, false, WS::CorrectionDone,
                                CommandNotAcceptedText},
                    StepEndCase{"OtpIgnored", Cmd::WriteOtp, Trouble::Ignored, 0, false, WS::CorrectionDone,
                                CommandNotAcceptedText},
                    StepEndCase{"OtpWithoutNewBank", Cmd::WriteOtp, Trouble::NoNewBank, 0, false,
                                WS::CorrectionDone, CommandNotAcceptedText}),
    [](const testing::TestParamInfo<StepEndCase>& p) { return std::string(p.param.name); });

// A double-click sends one OTP write, and no press while it is out sends another.
TEST_F(ProgramRunTest, TheOtpWriteLeavesOncePerPress) {
    Connect();
    ChooseKt50A1With4To20();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    for (auto click : {&CalibrationWorkflow::ZeroCalcuClick, &CalibrationWorkflow::GainCalcuClick,
                       &CalibrationWorkflow::CalcuCorrectClick}) {
        (W().*click)();
        run.Tick();
    }
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::CorrectionDone; }));
    const auto otpWrites = [&] {
        return std::count(run.board.writes.begin(), run.board.writes.end(),
                          std::pair<int, std::uint16_t>{Reg::CommandRegister, Cmd::WriteOtp});
    };
    W().WriteOtpClick();
    W().WriteOtpClick();
    EXPECT_TRUE(W().OtpInProgress());
    while (W().OtpInProgress() && run.State() == WS::OtpWriting) {
        W().WriteOtpClick();
        run.Tick();
        ASSERT_LT(run.rig.monotonicMs, 60000);
    }
    EXPECT_EQ(run.State(), WS::OtpWriting);
    EXPECT_EQ(otpWrites(), 1);
    EXPECT_EQ(run.PanelText(PanelKey::Otp), "设置区:0  设置次数:1");
    EXPECT_TRUE(run.rig.messages.empty());
    EXPECT_TRUE(run.rig.questions.empty());
}

// After a pass the button burns no further bank silently: it asks, No sends
// nothing, Yes sends one write.
TEST_F(ProgramRunTest, BurningAgainAsksFirst) {
    run.board.otpOnce = false;
    Connect();
    ChooseKt50A1With4To20();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    for (auto click : {&CalibrationWorkflow::ZeroCalcuClick, &CalibrationWorkflow::GainCalcuClick,
                       &CalibrationWorkflow::CalcuCorrectClick}) {
        (W().*click)();
        run.Tick();
    }
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::CorrectionDone; }));
    W().WriteOtpClick();
    ASSERT_TRUE(run.TickUntil([&] { return !W().OtpInProgress(); }));
    ASSERT_EQ(run.board.Reg(Reg::BankFlags) & BankBit::OtpBanks, 0x0100);
    EXPECT_TRUE(run.rig.questions.empty());
    const auto sent = run.board.requests.size();

    struct Press {
        bool yes;
        std::uint16_t banksAfter;
    };
    for (const Press press : {Press{false, 0x0100}, Press{true, 0x0300}, Press{false, 0x0300}}) {
        SCOPED_TRACE(press.yes ? "Yes" : "No");
        run.rig.questions.clear();
        run.rig.answerYes = press.yes;
        W().WriteOtpClick();
        const int written =
            std::popcount(static_cast<unsigned>(run.board.Reg(Reg::BankFlags) & BankBit::OtpBanks));
        ASSERT_EQ(run.rig.questions, std::vector<std::string>{"该变送器已写入 " + std::to_string(written) +
                                                              " 次，确定再次写入？"});
        EXPECT_EQ(W().OtpInProgress(), press.yes);
        ASSERT_TRUE(run.TickUntil([&] { return !W().OtpInProgress(); }));
        EXPECT_EQ(run.board.Reg(Reg::BankFlags) & BankBit::OtpBanks, press.banksAfter);
        EXPECT_EQ(run.State(), WS::OtpWriting);
    }
    const auto otpFrames = std::count_if(run.board.requests.begin() + static_cast<std::ptrdiff_t>(sent),
                                         run.board.requests.end(),
                                         [](const std::string& r) { return r.starts_with("010600BE4003"); });
    EXPECT_EQ(otpFrames, 1);
}

// A step repeated after a failure must not be thrown back by the answer to a
// read that the board sent before it saw the new command, whichever register
// chunk is on the wire at the click.
TEST_F(ProgramRunTest, RepeatedStepIsNotUndoneByAReadInFlight) {
    Connect();
    ChooseKt50A1With4To20();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    for (int offset = 0; offset < 12; ++offset) {
        run.board.failNextStep = 0x00A5;
        W().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
        for (int i = 0; i < offset; ++i)
            run.Tick();
        W().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return !run.board.Busy() && run.board.Reg(144) == 0x2000; }))
            << "offset " << offset;
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroDone; }, 40)) << "offset " << offset;
        W().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroDone; }));
        // Back to 3 for the next round: a board failure on a fresh zero step.
        run.board.failNextStep = 0x00A5;
        W().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    }
}

TEST_F(ProgramRunTest, SelectionsFollowTheBoardRightAfterConnecting) {
    run.board.SetReg(137, 262);
    Connect();
    ASSERT_TRUE(run.TickUntil([&] { return V().cboFunctionSelect.selectedIndex == 6; }));
    EXPECT_EQ(V().cboDeviceType.selectedIndex, 1);
    EXPECT_EQ(V().cboDeviceSubType.items, (std::vector<std::string>{"选择量程", "0-20mA", "输出设定"}));
    EXPECT_EQ(V().cboDeviceSubType.selectedIndex, 0);
    // Following writes nothing to the board.
    for (const auto& write : run.board.writes)
        EXPECT_NE(write.first, 190);
}

TEST_F(ProgramRunTest, ABoardThatStopsAnsweringIsPolledOnAndRecovers) {
    Connect();
    run.board.silent = true;
    const auto sent = P().Engine().Link().SentCount;
    const auto received = P().Engine().Link().ReceivedCount;
    // Each time-out (20 ticks) restarts the block read, which sets the retry count back.
    for (int i = 0; i < 100; ++i)
        run.Tick();
    EXPECT_GE(P().Engine().Link().SentCount, sent + 4);
    EXPECT_EQ(P().Engine().Link().ReceivedCount, received);
    EXPECT_TRUE(P().Engine().Link().Polling);
    EXPECT_EQ(run.State(), WS::DeviceFound);

    run.board.silent = false;
    ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().ReceivedCount > received; }, 100));
    ASSERT_TRUE(run.TickUntil([&] { return run.PanelText(PanelKey::RetryTimes) == "Retry: 0"; }, 100));
}

// --- The line changes under us ------------------------------------------------

class LineLossTest : public ProgramRunTest {
protected:
    // Connected, identity shown, KT50 / A1 / 4-20mA chosen: zero calibration ready.
    void ReadyForZero() {
        Connect();
        ChooseKt50A1With4To20();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    }
    // The adapter is pulled: the port reports itself closed.
    void PullTheAdapter() { run.board.open = false; }
    std::string DeviceStatus() { return run.PanelText(PanelKey::DeviceStatus); }
    const PanelState& StatusPanel() { return *V().Panel(PanelKey::DeviceStatus); }
    bool Disconnected() {
        return run.State() == WS::PortClosed && V().coOpenCom.text == "&O连接调试器" &&
               V().PortLED.backColour == Colours::Black && !P().CommPort().PortOpen &&
               !P().Engine().Link().Polling;
    }
    bool ValuesGrey() {
        return V().txtADCConv.foreColour == Colours::Grey && V().lblValueUnit.foreColour == Colours::Grey &&
               V().txtVinZero.foreColour == Colours::Grey && V().txtVinSpan.foreColour == Colours::Grey &&
               V().txtGT.foreColour == Colours::Grey && V().txtOffset.foreColour == Colours::Grey &&
               V().txtKCoff.foreColour == Colours::Grey;
    }
};

TEST_F(LineLossTest, ALostLineIsShownAndComesBackByItselfToTheBoardNowOnTheLine) {
    ReadyForZero();
    // The zero step clicked while a read is on the wire: its write waits behind it.
    ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().Phase == LinkPhase::ReplyAwaited; }));
    P().Workflow().ZeroCalcuClick();
    ASSERT_FALSE(P().Engine().Link().Pending.empty());
    PullTheAdapter();
    run.Tick();
    EXPECT_TRUE(Disconnected());
    EXPECT_EQ(DeviceStatus(), "通讯中断，正在重连…");
    EXPECT_EQ(StatusPanel().picture, PanelPicture::Warning);
    EXPECT_NE(P().Engine().CommLogText().find("--- 通讯中断"), std::string::npos);
    EXPECT_TRUE(ValuesGrey());
    EXPECT_FALSE(V().cmZeroCalcu.enabled);
    EXPECT_TRUE(run.rig.messages.empty());

    // Another board is plugged in while we wait.
    run.board.SetReg(56, 0x1111);
    run.board.SetReg(137, 0);
    run.board.writes.clear();
    ASSERT_TRUE(run.TickUntil([&] { return run.board.open; }, ReconnectTicks + 2));
    EXPECT_EQ(run.State(), WS::WaitingDevice);
    EXPECT_EQ(V().coOpenCom.text, "&C关闭串口");
    EXPECT_EQ(V().PortLED.backColour, Colours::Red);
    // Nothing of the old board is believed: the image starts from zeros.
    EXPECT_FALSE(P().Image().DeviceIdKnown());
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::DeviceFound; }));
    EXPECT_EQ(V().txtSerialNo.text, "设备ID号: 123456789ABCDEF000011111");
    EXPECT_EQ(DeviceStatus(), "状态: 空闲");
    EXPECT_EQ(StatusPanel().picture, PanelPicture::None);
    EXPECT_EQ(V().txtADCConv.foreColour, Colours::Blue);
    EXPECT_NE(P().Engine().CommLogText().find("--- 重新连接"), std::string::npos);
    // The zero step meant for the old board never reached the new one.
    for (const auto& write : run.board.writes)
        EXPECT_NE(write.first, 190) << "value " << write.second;
}

TEST_F(LineLossTest, TheConnectButtonWhileWaitingStopsTrying) {
    Connect();
    PullTheAdapter();
    run.Tick();
    ASSERT_TRUE(Disconnected());
    P().Connection().OpenComClick();
    EXPECT_EQ(DeviceStatus(), "通讯中断，正在重连…"); // until the next refresh
    run.Tick();
    EXPECT_EQ(DeviceStatus(), "通讯中断");
    for (int i = 0; i < ReconnectTicks * 3; ++i)
        run.Tick();
    EXPECT_TRUE(Disconnected());
    EXPECT_FALSE(run.board.open);
    // The next press connects as ever.
    P().Connection().OpenComClick();
    EXPECT_TRUE(run.board.open);
    EXPECT_EQ(run.State(), WS::WaitingDevice);
    run.Tick();
    EXPECT_EQ(DeviceStatus(), "状态: 空闲");
}

TEST_F(LineLossTest, APortThatNeverComesBackCostsOnlyTheRetries) {
    Connect();
    run.board.failOpen = true;
    PullTheAdapter();
    run.Tick();
    for (int i = 0; i < ReconnectTicks * 3; ++i)
        run.Tick();
    const std::size_t logSize = P().Engine().CommLogText().size();
    const auto sent = P().Engine().Link().SentCount;
    for (int i = 0; i < ReconnectTicks * 100; ++i)
        run.Tick();
    EXPECT_TRUE(Disconnected());
    EXPECT_EQ(DeviceStatus(), "通讯中断，正在重连…");
    EXPECT_EQ(P().Engine().CommLogText().size(), logSize);
    EXPECT_EQ(P().Engine().Link().SentCount, sent);
    EXPECT_TRUE(P().Engine().Link().Pending.empty());
    EXPECT_TRUE(run.rig.messages.empty());
}

TEST_F(LineLossTest, ValuesNotAnsweredForThreeSecondsAreGreyUntilTheNextReply) {
    Connect();
    EXPECT_FALSE(ValuesGrey());
    run.board.silent = true;
    // Under three seconds of silence the values still count as live.
    for (int i = 0; i < SilentTicks - 10; ++i)
        run.Tick();
    EXPECT_FALSE(ValuesGrey());
    EXPECT_EQ(DeviceStatus(), "状态: 空闲");
    ASSERT_TRUE(run.TickUntil([&] { return DeviceStatus() == "无响应"; }, 20));
    // Each value greys three seconds after its own block was read last.
    ASSERT_TRUE(run.TickUntil([&] { return ValuesGrey(); }, 20));
    EXPECT_EQ(StatusPanel().picture, PanelPicture::Warning);
    EXPECT_EQ(run.State(), WS::DeviceFound); // the workflow is left as it is
    run.board.silent = false;
    ASSERT_TRUE(run.TickUntil([&] { return DeviceStatus() == "状态: 空闲"; }, 100));
    EXPECT_FALSE(ValuesGrey());
    EXPECT_EQ(V().txtADCConv.foreColour, Colours::Blue);
    EXPECT_EQ(StatusPanel().picture, PanelPicture::None);
}

} // namespace
