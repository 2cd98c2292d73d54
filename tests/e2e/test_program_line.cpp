// The whole program core on a real pseudo-terminal, driven as the main window
// drives it, while the line is pulled, comes back, comes back to another
// board, or echoes every request.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QTimer>

#include "app/program.h"
#include "runtime/qt_platform.h"
#include "runtime/qt_serial_port.h"
#include "sim/simulator_runner.h"
#include "support/link_rig.h"
#include "support/program_on_pty.h"

namespace {

SimulatorOptions AnotherBoard() {
    SimulatorOptions options = LinkRig::QuietBoard();
    options.board.deviceId = {0x11111111u, 0x22222222u, 0x33333333u};
    options.board.serialNumber = 777;
    return options;
}

TEST(ProgramLine, APulledLineIsShownReopenedAndPolledAgainWithoutTheWriteClickedBeforeIt) {
    ProgramOnPty rig;
    ASSERT_TRUE(rig.ConnectAndIdentify());
    const std::string firstId = rig.IdText();

    // A read that will never be answered is on the wire; a write clicked now waits behind it.
    const unsigned served = rig.Sim().RequestCount();
    rig.Sim().ArmFault(LineFault::NoReply);
    ASSERT_TRUE(rig.RunUntil([&] {
        return rig.Sim().RequestCount() > served && rig.P().Engine().Link().Phase == LinkPhase::ReplyAwaited;
    }));
    EXPECT_EQ(rig.P().Engine().WriteRegister(1, Reg::ModeFlags, 0x0003), WriteOutcome::Parked);

    // The line goes away: the board is gone, its pty closed.
    rig.Sim().Stop();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::PortClosed; }));
    EXPECT_EQ(rig.P().View().coOpenCom.text, "&O连接调试器");
    EXPECT_EQ(rig.P().View().PortLED.backColour, Colours::Black);
    EXPECT_FALSE(rig.P().Engine().Link().Polling);
    EXPECT_TRUE(rig.LogHas("--- 通讯中断"));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Status() == "通讯中断，正在重连…"; }));
    EXPECT_EQ(rig.P().View().txtADCConv.foreColour, Colours::Grey);

    // Another board comes up on the same line: the program finds it by itself.
    ASSERT_TRUE(rig.StartBoard(AnotherBoard()));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::DeviceFound; }));
    EXPECT_EQ(rig.IdText(), "设备ID号: 111111112222222233333333");
    EXPECT_NE(rig.IdText(), firstId);
    EXPECT_EQ(rig.P().View().coOpenCom.text, "&C关闭串口");
    EXPECT_EQ(rig.P().View().PortLED.backColour, Colours::Red);
    EXPECT_TRUE(rig.LogHas("--- 重新连接"));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Status() == "状态: 空闲"; }));
    EXPECT_EQ(rig.P().View().txtADCConv.foreColour, Colours::Blue);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.P().View().Panel(PanelKey::NextSerialNo)->text == "SN:777"; }));
    // Polling goes on, and the write meant for the first board never came.
    const auto sent = rig.P().Engine().Link().SentCount;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.P().Engine().Link().SentCount > sent + 8; }));
    EXPECT_EQ(rig.Sim().Registers()[Reg::ModeFlags], 0x0001);
}

TEST(ProgramLine, ALineThatNeverComesBackIsTriedQuietly) {
    ProgramOnPty rig;
    ASSERT_TRUE(rig.ConnectAndIdentify());
    rig.Sim().Stop();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Status() == "通讯中断，正在重连…"; }));
    const auto sent = rig.P().Engine().Link().SentCount;
    const std::size_t log = rig.P().Engine().CommLogText().size();
    rig.RunFor(3000); // about three attempts
    EXPECT_EQ(rig.State(), WorkflowState::PortClosed);
    EXPECT_EQ(rig.Status(), "通讯中断，正在重连…");
    EXPECT_EQ(rig.P().Engine().Link().SentCount, sent);
    EXPECT_EQ(rig.P().Engine().CommLogText().size(), log);
    // The operator gives up: the port stays closed, and connecting by hand still works later.
    rig.P().Connection().OpenComClick();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Status() == "通讯中断"; }));
    ASSERT_TRUE(rig.StartBoard(LinkRig::QuietBoard()));
    rig.RunFor(1500);
    EXPECT_EQ(rig.State(), WorkflowState::PortClosed);
    EXPECT_TRUE(rig.ConnectAndIdentify());
}

// The board closes its own line every 40 requests for a second: the program
// follows it back every time, and never shows a value as live while it is away.
TEST(ProgramLine, ABoardThatDropsItsLineAgainAndAgainIsFollowed) {
    SimulatorOptions board = LinkRig::QuietBoard();
    board.faults[LineFault::CloseLine].everyNth = 40;
    board.faults.reopenMs = 1000;
    ProgramOnPty rig(board);
    ASSERT_TRUE(rig.ConnectAndIdentify());
    bool liveWhileAway = false;
    const auto watch = [&] {
        if (!rig.P().CommPort().PortOpen && rig.P().View().txtADCConv.foreColour != Colours::Grey &&
            rig.State() == WorkflowState::PortClosed && rig.Status() != "状态: 空闲")
            liveWhileAway = true;
        return rig.Sim().LineOpenCount() >= 3 && rig.State() == WorkflowState::DeviceFound;
    };
    ASSERT_TRUE(rig.RunUntil(watch, 20000));
    EXPECT_FALSE(liveWhileAway);
    const unsigned served = rig.Sim().RequestCount();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Sim().RequestCount() > served + 10; }));
}

TEST(ProgramLine, AnAdapterThatEchoesWorksOnlyWithEchoCancel) {
    SimulatorOptions board = LinkRig::QuietBoard();
    board.faults[LineFault::Echo].everyNth = 1;
    for (const bool echoCancel : {false, true}) {
        SCOPED_TRACE(echoCancel ? "EchoCancel=1" : "EchoCancel=0");
        ProgramOnPty rig(board);
        rig.P().CommPort().EchoCancel = echoCancel;
        rig.P().Connection().OpenComClick();
        if (!echoCancel) {
            rig.RunFor(1500);
            EXPECT_EQ(rig.P().Engine().Link().ReceivedCount, 0u);
            EXPECT_EQ(rig.State(), WorkflowState::WaitingDevice);
            continue;
        }
        ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::DeviceFound; }));
        // Writes are answered with an echo of their own, after the adapter's copy.
        const auto received = rig.P().Engine().Link().ReceivedCount;
        rig.P().Engine().WriteRegister(1, Reg::ModeFlags, 0x0003);
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Sim().Registers()[Reg::ModeFlags] == 0x0003; }));
        ASSERT_TRUE(rig.RunUntil([&] { return rig.P().Engine().Link().ReceivedCount > received + 4; }));
        EXPECT_EQ(rig.P().Engine().Link().RetryCount, 0u);
    }
}

// With line-rate polling each request follows the reply before it, not the
// next tick: with the ticks stopped the board is still read over and over.
TEST(ProgramLine, FastPollReadsTheBoardWithoutWaitingForTicks) {
    for (const bool fastPoll : {false, true}) {
        SCOPED_TRACE(fastPoll ? "FastPoll=1" : "FastPoll=0");
        ProgramOnPty rig;
        rig.P().CommPort().FastPoll = fastPoll;
        rig.StopTicks();
        rig.P().Connection().OpenComClick();
        ASSERT_TRUE(rig.P().CommPort().PortOpen);
        if (!fastPoll) {
            rig.RunFor(600);
            EXPECT_EQ(rig.P().Engine().Link().ReceivedCount, 0u); // the classic schedule needs its ticks
            continue;
        }
        ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::DeviceFound; }));
        const auto received = rig.P().Engine().Link().ReceivedCount;
        ASSERT_TRUE(rig.RunUntil([&] { return rig.P().Engine().Link().ReceivedCount > received + 8; }));
        EXPECT_EQ(rig.P().Engine().Link().RetryCount, 0u);
    }
}

// Every seventh reply comes late, about when or after its request has timed
// out: whatever the delay, no word of the image is ever one the board did not
// have there.
class LateReplies : public testing::TestWithParam<int> {};

TEST_P(LateReplies, NeverLandInAnotherRequestsRegisters) {
    SimulatorOptions options = LinkRig::QuietBoard();
    options.faults[LineFault::LateReply].everyNth = 7;
    options.faults.lateMs = GetParam();
    LinkRig rig(options);
    ASSERT_TRUE(rig.Started()) << rig.StartError();
    const auto board = rig.Sim().Registers();
    ASSERT_TRUE(rig.Connect());
    std::vector<int> wrong;
    const auto look = [&] {
        const auto image = rig.Image().Words();
        for (int reg = 0; reg < RegisterImage::Size; ++reg) {
            const auto at = static_cast<std::size_t>(reg);
            if (image[at] != 0 && image[at] != board[at] &&
                std::find(wrong.begin(), wrong.end(), reg) == wrong.end())
                wrong.push_back(reg);
        }
    };
    // Two late replies on the line, whether the master had given up on them
    // (past its 20 ticks) or not (a reply 1020 ms late may beat ticks that a
    // busy machine runs slowly) ...
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            look();
            return rig.Sim().LateRepliesSent() >= 2 && rig.FullReads() >= 3;
        },
        40000));
    // ... and a whole read after the second, for it to land if it would.
    const int reads = rig.FullReads();
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            look();
            return rig.FullReads() > reads;
        },
        15000));
    EXPECT_EQ(wrong, std::vector<int>{});
    EXPECT_EQ(rig.Differences(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(DelaysMs, LateReplies, testing::Values(1020, 1100, 1300, 1700, 2500));

// A calibration step under a line fault: on the reply to the step's command,
// or on a read while the board works the step. A fault on a read changes
// nothing: the step ends as on a clean line. The command's echo must come
// whole and valid: without it (lost, late, damaged, or an exception instead)
// the step ends at once as not taken by the board, and runs when started again.
enum class StepFaultOn { CommandWrite, ReadDuringStep };

struct StepFaultCase {
    const char* name;
    LineFault fault;
    StepFaultOn on;
    bool echoTaken;
};

void PrintTo(const StepFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultDuringAStep : public testing::TestWithParam<StepFaultCase> {};

TEST_P(FaultDuringAStep, EndsTheStepAsTheBoardDidAndNothingElse) {
    const StepFaultCase c = GetParam();
    SimulatorOptions board = LinkRig::QuietBoard();
    board.faults.trailingByte = 0xFF;
    ProgramOnPty rig(board);
    ASSERT_TRUE(rig.ConnectAndIdentify());
    rig.P().OperatorSelect(MainList::cboDeviceType, 1);
    rig.P().OperatorSelect(MainList::cboFunctionSelect, 1);
    rig.P().OperatorSelect(MainList::cboDeviceSubType, 1);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::ZeroReady; }));
    const LinkTransaction& link = rig.P().Engine().Link();

    if (c.on == StepFaultOn::CommandWrite) {
        // The command goes out on an idle link, so that the fault hits its reply.
        rig.P().Engine().StopPolling();
        ASSERT_TRUE(rig.RunUntil([&] {
            return link.Command == 0 && link.Phase == LinkPhase::ReadyToSend && link.Pending.empty();
        }));
        rig.Sim().ArmFault(c.fault);
        rig.P().Workflow().ZeroCalcuClick();
        ASSERT_TRUE(rig.RunUntil([&] { return link.Command == 0 && link.Phase == LinkPhase::ReadyToSend; }));
        rig.P().Engine().StartPolling();
    } else {
        rig.P().Workflow().ZeroCalcuClick();
        bool busy = false;
        ASSERT_TRUE(rig.RunUntil([&] {
            rig.Sim().WithModel([&](BoardModel& model) { busy = model.Busy(); });
            return busy && link.Command != WriteInFlight && link.Pending.empty();
        }));
        rig.Sim().ArmFault(c.fault);
    }
    EXPECT_EQ(rig.State(), c.echoTaken ? WorkflowState::ZeroCalibrating : WorkflowState::ZeroReady);

    if (c.echoTaken) {
        ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::ZeroDone; }, 15000));
    } else {
        ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::ZeroReady; }, 15000));
        EXPECT_EQ(rig.Status(), CommandNotAcceptedText);
        EXPECT_TRUE(rig.LogHas(std::string("--- ") + CommandNotAcceptedText + " 0x5000"));
        if (c.fault == LineFault::ExceptionReply) {
            EXPECT_EQ(rig.Sim().Registers()[Reg::OperationStatus], 0); // the board never ran it
        }
        // Let the board finish whatever it took, then start the step again: it runs.
        bool busy = true;
        ASSERT_TRUE(rig.RunUntil([&] {
            rig.Sim().WithModel([&](BoardModel& model) { busy = model.Busy(); });
            return !busy;
        }));
        int commands = 0;
        rig.Sim().WithModel([&](BoardModel& model) { commands = model.CommandCount(); });
        rig.P().Workflow().ZeroCalcuClick();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::ZeroDone; }, 15000));
        rig.Sim().WithModel([&](BoardModel& model) { EXPECT_GT(model.CommandCount(), commands); });
    }
    // Polling goes on, and what it shows is the board's.
    const auto sent = link.SentCount;
    ASSERT_TRUE(rig.RunUntil([&] { return link.SentCount > sent + 8; }));
    EXPECT_EQ(rig.P().Image().Word(Reg::StepFlags), rig.Sim().Registers()[Reg::StepFlags]);
    EXPECT_EQ(rig.P().Image().Word(Reg::OperationStatus), rig.Sim().Registers()[Reg::OperationStatus]);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultDuringAStep,
    testing::Values(
        StepFaultCase{"CommandNoReply", LineFault::NoReply, StepFaultOn::CommandWrite, false},
        StepFaultCase{"CommandLateReply", LineFault::LateReply, StepFaultOn::CommandWrite, false},
        StepFaultCase{"CommandSplitReply", LineFault::SplitReply, StepFaultOn::CommandWrite, true},
        StepFaultCase{"CommandBadCrc", LineFault::BadCrc, StepFaultOn::CommandWrite, false},
        StepFaultCase{"CommandWrongSlave", LineFault::WrongSlave, StepFaultOn::CommandWrite, false},
        StepFaultCase{"CommandTrailingByte", LineFault::TrailingByte, StepFaultOn::CommandWrite, false},
        StepFaultCase{"CommandLeadingGarbage", LineFault::LeadingGarbage, StepFaultOn::CommandWrite, false},
        StepFaultCase{"CommandException", LineFault::ExceptionReply, StepFaultOn::CommandWrite, false},
        StepFaultCase{"ReadNoReply", LineFault::NoReply, StepFaultOn::ReadDuringStep, true},
        StepFaultCase{"ReadLateReply", LineFault::LateReply, StepFaultOn::ReadDuringStep, true},
        StepFaultCase{"ReadSplitReply", LineFault::SplitReply, StepFaultOn::ReadDuringStep, true},
        StepFaultCase{"ReadBadCrc", LineFault::BadCrc, StepFaultOn::ReadDuringStep, true},
        StepFaultCase{"ReadWrongSlave", LineFault::WrongSlave, StepFaultOn::ReadDuringStep, true},
        StepFaultCase{"ReadTrailingByte", LineFault::TrailingByte, StepFaultOn::ReadDuringStep, true},
        StepFaultCase{"ReadLeadingGarbage", LineFault::LeadingGarbage, StepFaultOn::ReadDuringStep, true},
        StepFaultCase{"ReadException", LineFault::ExceptionReply, StepFaultOn::ReadDuringStep, true}),
    [](const testing::TestParamInfo<StepFaultCase>& p) { return std::string(p.param.name); });

// The board stops giving the block of the measured value while it answers the
// others: the value greys with "无响应", the line itself stays fine, and the
// value is live again once the block is answered.
class RefusedBlock : public testing::TestWithParam<LineFault> {};

TEST_P(RefusedBlock, GreysItsValueWhileTheOtherBlocksAnswer) {
    ProgramOnPty rig;
    const MainView& view = rig.P().View();
    const auto grey = [&] {
        return view.txtADCConv.foreColour == Colours::Grey && view.lblValueUnit.foreColour == Colours::Grey;
    };
    ASSERT_TRUE(rig.ConnectAndIdentify());
    ASSERT_TRUE(rig.RunUntil([&] { return view.txtADCConv.text == "4.000" && !grey(); }));
    const auto refuse = [&](int count) {
        rig.Sim().WithFaults([&](FaultInjector& faults) {
            FaultSettings settings = faults.Settings();
            settings.refusedFirst = Reg::MeasuredValue;
            settings.refusedCount = count;
            settings.refusedReply = GetParam();
            faults.SetSettings(settings);
        });
    };
    refuse(2);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Status() == "无响应" && grey(); }));
    EXPECT_TRUE(rig.P().Display().ShowsStaleValues());
    // Other blocks still answer: the line has nothing to say.
    const auto received = rig.P().Engine().Link().ReceivedCount;
    ASSERT_TRUE(rig.RunUntil([&] { return rig.P().Engine().Link().ReceivedCount > received + 1; }));
    EXPECT_EQ(rig.P().Engine().Notice(), LineNotice::None);
    EXPECT_TRUE(grey());
    refuse(0);
    ASSERT_TRUE(rig.RunUntil([&] { return !grey() && rig.Status() != "无响应"; }));
    EXPECT_EQ(view.txtADCConv.foreColour, Colours::Blue);
}

INSTANTIATE_TEST_SUITE_P(Replies, RefusedBlock,
                         testing::Values(LineFault::ExceptionReply, LineFault::NoReply),
                         [](const testing::TestParamInfo<LineFault>& p) {
                             return std::string(LineFaultName(p.param) == "exception" ? "Exception"
                                                                                      : "NoReply");
                         });

} // namespace
