/*
 * Runs the whole simulator on pseudo-terminals and talks to it from the other end, either through
 * a Modbus master or with raw bytes, to check replies, injected faults, pacing, and starting and
 * stopping. The fixture gives each test its own directory and options; a test adjusts the options,
 * starts the runner, and then arms faults or changes the model while it runs. The runner serves
 * requests in the background, so the tests poll with WaitFor for anything that takes time. What a
 * reply should be is computed from the runner's registers, not written down as fixed bytes.
 */
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <stdlib.h>
#include <unistd.h>

#include "board/register_image.h"
#include "sim/line_pace.h"
#include "sim/simulator_runner.h"
#include "support/modbus_master.h"
#include "support/raw_line.h"
#include "support/wait.h"

// Test names show the fault by name.
void PrintTo(LineFault fault, std::ostream* os) {
    *os << LineFaultName(fault);
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Read of registers 0 and 1 from slave 1.
const Bytes ReadTwo{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};

// Modbus RTU sends the CRC low byte first, unlike register values. ReadTwo shows it: its CRC is
// 0x0BC4 and it ends in C4 0B.
Bytes WithCrc(Bytes frame) {
    const std::uint16_t crc = ModbusCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

class SimulatorRunnerTest : public testing::Test {
protected:
    // Noise and follow time are zero so that the registers hold still between the moment a test
    // computes the expected reply and the moment the simulator sends it. The step times are short
    // enough for a test to wait for, yet long enough for a running step to be seen.
    void SetUp() override {
        // mkdtemp writes the final name into this text, so it must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/dvk3e-sim-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_options.ptyLink = (m_dir / "board").string();
        m_options.board.noise = 0;
        m_options.board.followMs = 0;
        m_options.board.stepMs = {50, 300, 600, 600, 600, 600};
        m_options.faults.reopenMs = 200;
    }

    // The runner is stopped first, since its link lies in the directory that is removed next. This
    // also runs after tests that never got the runner started, so Stop has to accept that. The
    // error_code keeps a failed removal from throwing.
    void TearDown() override {
        m_runner.Stop();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper only, not
    // the test that called it. Changes to m_options must be made before this call, as Start takes
    // the options.
    void StartRunner() { ASSERT_TRUE(m_runner.Start(m_options)) << m_runner.LastError(); }

    // Slave 1, function 3, four data bytes, then registers 0 and 1 with the high byte first: 3 + 4
    // + 2 CRC bytes make 9. It reads the registers at the time of the call, so a test that changes
    // registers 0 or 1 must call it afterwards.
    Bytes CleanReplyToReadTwo() {
        const auto regs = m_runner.Registers();
        return WithCrc({0x01, 0x03, 0x04, static_cast<std::uint8_t>(regs[0] >> 8),
                        static_cast<std::uint8_t>(regs[0] & 0xFF), static_cast<std::uint8_t>(regs[1] >> 8),
                        static_cast<std::uint8_t>(regs[1] & 0xFF)});
    }

    fs::path m_dir;
    SimulatorOptions m_options;
    SimulatorRunner m_runner;
};

TEST_F(SimulatorRunnerTest, AStandardMasterReadsAllRegisters) {
    StartRunner();
    EXPECT_EQ(m_runner.DevicePath(), m_options.ptyLink);
    EXPECT_TRUE(fs::is_symlink(m_options.ptyLink));
    ModbusMaster master(m_runner.DevicePath());
    ASSERT_TRUE(master.Connected());
    std::vector<std::uint16_t> all;
    // A Modbus read may ask for 125 registers at most, so the 290 registers take three reads: 125
    // + 125 + 40.
    for (const auto& [first, count] : {std::pair{0, 125}, std::pair{125, 125}, std::pair{250, 40}}) {
        std::vector<std::uint16_t> values;
        ASSERT_EQ(master.Read(first, count, values), 0) << first;
        all.insert(all.end(), values.begin(), values.end());
    }
    const auto regs = m_runner.Registers();
    EXPECT_EQ(all, std::vector<std::uint16_t>(regs.begin(), regs.end()));
    EXPECT_EQ(all[Reg::FirmwareVersion], 325);
    EXPECT_GE(m_runner.RequestCount(), 3u);
}

TEST_F(SimulatorRunnerTest, WritesReachTheBoardAndItsTimeRuns) {
    StartRunner();
    ModbusMaster master(m_runner.DevicePath());
    ASSERT_TRUE(master.Connected());
    ASSERT_EQ(master.WriteMany(Reg::ZeroSetValue, {500, 4500}), 0);
    // The low digits of the command carry the device code: 0x105 is 261, which the next read finds
    // in front of the two set values.
    ASSERT_EQ(master.Write(Reg::CommandRegister, 0x3105), 0);
    std::vector<std::uint16_t> values;
    ASSERT_EQ(master.Read(Reg::BoardDeviceCode, 3, values), 0);
    EXPECT_EQ(values, (std::vector<std::uint16_t>{261, 500, 4500}));
    // The read comes first in the condition, so values is looked at only after a read that
    // succeeded.
    EXPECT_TRUE(WaitFor(
        [&] { return master.Read(Reg::BankFlags, 1, values) == 0 && (values[0] & BankBit::Ready) != 0; },
        3000));

    ASSERT_EQ(master.Write(Reg::CommandRegister, Cmd::Zero), 0);
    ASSERT_EQ(master.Read(Reg::StepFlags, 2, values), 0);
    // This must be read while the step is still running, which relies on the step times from
    // SetUp. Much shorter ones would let the step finish before the read arrives.
    EXPECT_EQ(values[1], OpStatus::Running);
    EXPECT_EQ(values[0] & 0x01, 0x01);
    EXPECT_TRUE(WaitFor(
        [&] { return master.Read(Reg::StepFlags, 2, values) == 0 && values[1] == OpStatus::Done; }, 5000));
    EXPECT_EQ(values[0] & StepBit::ZeroDone, StepBit::ZeroDone);
    m_runner.WithModel([](BoardModel& board) {
        EXPECT_EQ(board.LastCommand(), Cmd::Zero);
        // The two commands are 0x3105 and Cmd::Zero. Writing the set values is not a command and
        // does not count.
        EXPECT_EQ(board.CommandCount(), 2);
    });
}

// The map ends at register 289. Reading 20 from 280 would reach 299 and is refused as a whole, and
// 290 is the first register that cannot be written. Reading 10 from 280 ends exactly at 289 and
// works.
TEST_F(SimulatorRunnerTest, ReadsPastTheMapAreAnsweredWithAnException) {
    StartRunner();
    ModbusMaster master(m_runner.DevicePath());
    std::vector<std::uint16_t> values;
    EXPECT_EQ(master.Read(280, 20, values), EMBXILADD);
    EXPECT_EQ(master.Write(290, 1), EMBXILADD);
    // The line is fine afterwards.
    EXPECT_EQ(master.Read(280, 10, values), 0);
}

// The failure is planted in the model behind the runner's back, while it is serving, and must then
// be seen by a master. The three registers read start at the error code, and the third is the
// operation status.
TEST_F(SimulatorRunnerTest, ModelChangesShowOnTheLine) {
    StartRunner();
    m_runner.WithModel([](BoardModel& board) { board.FailStep(BoardStep::Zero, 0x00A5); });
    ModbusMaster master(m_runner.DevicePath());
    ASSERT_EQ(master.Write(Reg::CommandRegister, Cmd::Zero), 0);
    std::vector<std::uint16_t> values;
    EXPECT_TRUE(WaitFor(
        [&] { return master.Read(Reg::ErrorCode, 3, values) == 0 && values[2] == OpStatus::Failed; }, 5000));
    EXPECT_EQ(values[0], 0x00A5);
}

TEST_F(SimulatorRunnerTest, APacedLineHandsOverTheReplyCharacterByCharacter) {
    // 600 baud 8N1: a character every 16.7 ms, the request's eight first.
    m_options.baud = 600;
    m_options.pace = true;
    StartRunner();
    RawLine line(m_runner.DevicePath());
    ASSERT_TRUE(line.IsOpen());
    const Bytes expected = CleanReplyToReadTwo();
    // The same calculation the line tests pin down, here as the lower limit. With 10 bits at 600
    // baud the first reply byte is due after 9 characters, 150 ms, and the ninth after 17
    // characters, 283.3 ms.
    const auto due = LinePace(m_options.baud, m_options.parity, m_options.dataBits, m_options.stopBits)
                         .ReplySchedule(ReadTwo.size(), {LinePiece{0, expected}})
                         .front();
    // The second round shows that the schedule starts afresh with each request instead of running
    // on from the first.
    for (int round = 0; round < 2; ++round) {
        // The bytes as they come, each with the time since the request left
        // by which the test had it: a busy machine may see them later, never sooner.
        Bytes reply;
        std::vector<long long> seenNs;
        // Taken before sending, so the measured times can only come out too long. Taken
        // afterwards, a byte might seem to arrive before it was due.
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(line.Send(ReadTwo));
        ASSERT_TRUE(WaitFor(
            [&] {
                const Bytes more = line.Receive(1, 50);
                const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - sent)
                                    .count();
                reply.insert(reply.end(), more.begin(), more.end());
                // Only the places added now get the new time; bytes seen earlier keep theirs.
                seenNs.resize(reply.size(), at);
                return reply.size() >= expected.size();
            },
            3000));
        EXPECT_EQ(reply, expected) << round;
        // No character before the line could have carried it.
        for (std::size_t i = 0; i < due.size() && i < seenNs.size(); ++i)
            EXPECT_GE(seenNs[i], due[i]) << "round " << round << ", byte " << i;
    }
}

// A late reply held back waits past its delay until it is let go.
TEST_F(SimulatorRunnerTest, AHeldLateReplyLeavesOnceLetGo) {
    m_options.faults.lateMs = 50;
    StartRunner();
    RawLine line(m_runner.DevicePath());
    ASSERT_TRUE(line.IsOpen());
    const Bytes expected = CleanReplyToReadTwo();
    m_runner.HoldLateReplies(true);
    m_runner.ArmFault(LineFault::LateReply);
    ASSERT_TRUE(line.Send(ReadTwo));
    // Waits until the request has been counted. Otherwise the silence checked next could simply
    // mean that the request had not arrived yet.
    ASSERT_TRUE(WaitFor([&] { return m_runner.RequestCount() == 1; }, 2000));
    // 500 ms is ten times the configured delay, so the silence comes from the hold and not from
    // the delay.
    EXPECT_TRUE(line.Receive(expected.size(), 500).empty());
    EXPECT_EQ(m_runner.LateRepliesSent(), 0u);
    m_runner.HoldLateReplies(false);
    EXPECT_EQ(line.Receive(expected.size(), 3000), expected);
    EXPECT_TRUE(WaitFor([&] { return m_runner.LateRepliesSent() == 1; }, 2000));
    // Only late replies are held.
    m_runner.HoldLateReplies(true);
    ASSERT_TRUE(line.Send(ReadTwo));
    EXPECT_EQ(line.Receive(expected.size(), 3000), expected);
    EXPECT_EQ(m_runner.LateRepliesSent(), 1u);
}

// At 19200 baud a character takes about half a millisecond, so the 30 ms gap dominates. The pieces
// must still join up to the unchanged reply, in order and without loss.
TEST_F(SimulatorRunnerTest, APacedSplitReplyKeepsItsPiecesAndStopsPromptly) {
    m_options.baud = 19200;
    m_options.pace = true;
    m_options.faults.splitGapMs = 30;
    StartRunner();
    RawLine line(m_runner.DevicePath());
    ASSERT_TRUE(line.IsOpen());
    const Bytes expected = CleanReplyToReadTwo();
    m_runner.ArmFault(LineFault::SplitReply);
    ASSERT_TRUE(line.Send(ReadTwo));
    EXPECT_EQ(line.Receive(expected.size(), 3000), expected);
    // A long reply being paced out does not hold up Stop.
    m_runner.WithFaults([](FaultInjector& f) { f.Arm(LineFault::LateReply, 1); });
    ASSERT_TRUE(line.Send(ReadTwo));
    m_runner.Stop();
    EXPECT_FALSE(m_runner.Running());
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class FaultOnTheLine : public SimulatorRunnerTest, public testing::WithParamInterface<LineFault> {};

TEST_P(FaultOnTheLine, ReachesTheMasterOnceAndThenTheLineIsClean) {
    StartRunner();
    RawLine line(m_runner.DevicePath());
    ASSERT_TRUE(line.IsOpen());
    const Bytes clean = CleanReplyToReadTwo();
    const LineFault fault = GetParam();
    m_runner.ArmFault(fault);
    ASSERT_TRUE(line.Send(ReadTwo));

    Bytes expected = Bytes{};
    // A separate injector with the same options works out the expected bytes, so the fault armed
    // in the runner is not used up. The delays of the pieces are dropped here; only their bytes
    // count.
    for (const LinePiece& piece : FaultInjector(m_options.faults).Shape(fault, ReadTwo, clean))
        expected.insert(expected.end(), piece.bytes.begin(), piece.bytes.end());
    // The exception frame is built by hand: function 0x03 with the top bit set is 0x83, then the
    // exception code and the CRC.
    if (fault == LineFault::ExceptionReply)
        expected = WithCrc({0x01, 0x83, m_options.faults.exceptionCode});
    if (fault == LineFault::LateReply) {
        // Nothing within the master's second, then the whole reply.
        EXPECT_TRUE(line.Receive(expected.size(), 1000).empty());
        EXPECT_EQ(line.Receive(expected.size(), 3000), expected);
    } else if (expected.empty()) {
        EXPECT_TRUE(line.Receive(64, 600).empty());
    } else {
        // Asks for 8 bytes more than expected, so that surplus bytes on the line would show up as
        // a difference.
        EXPECT_EQ(line.Receive(expected.size() + 8, 2000), expected);
    }
    // An armed fault is used up by one reply, so the same request must now get the plain answer,
    // with no bytes left over from the first exchange.
    ASSERT_TRUE(line.Send(ReadTwo));
    EXPECT_EQ(line.Receive(clean.size() + 8, 2000), clean);
}

// CloseLine is not in the list: after it the terminal has to be opened again, which this test does
// not do, so it has a test of its own. The dashes are taken out of the names because GoogleTest
// does not allow them there: "bad-crc" becomes "badcrc".
INSTANTIATE_TEST_SUITE_P(Faults, FaultOnTheLine,
                         testing::Values(LineFault::NoReply, LineFault::LateReply, LineFault::SplitReply,
                                         LineFault::BadCrc, LineFault::WrongSlave, LineFault::TrailingByte,
                                         LineFault::LeadingGarbage, LineFault::ExceptionReply,
                                         LineFault::Echo),
                         [](const testing::TestParamInfo<LineFault>& p) {
                             std::string name(LineFaultName(p.param));
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(SimulatorRunnerTest, ExceptionFaultDoesNotServeTheRequest) {
    StartRunner();
    ModbusMaster master(m_runner.DevicePath());
    m_runner.ArmFault(LineFault::ExceptionReply);
    // The request is turned down before the board sees it, so the register keeps 0x0001. libmodbus
    // reports exception code 4 as EMBXSFAIL, so the check depends on the default exception code.
    EXPECT_EQ(master.Write(Reg::ModeFlags, 0x0003), EMBXSFAIL);
    EXPECT_EQ(m_runner.Registers()[Reg::ModeFlags], 0x0001);
    // No reply lost does not mean the write was lost: the board took it.
    m_runner.ArmFault(LineFault::NoReply);
    EXPECT_EQ(master.Write(Reg::ModeFlags, 0x0003), ETIMEDOUT);
    EXPECT_EQ(m_runner.Registers()[Reg::ModeFlags], 0x0003);
}

TEST_F(SimulatorRunnerTest, ClosedLineComesBackAtTheSamePath) {
    StartRunner();
    {
        // The inner block closes this end before the line is opened again further down.
        RawLine line(m_runner.DevicePath());
        ASSERT_TRUE(line.IsOpen());
        m_runner.ArmFault(LineFault::CloseLine);
        ASSERT_TRUE(line.Send(ReadTwo));
        EXPECT_TRUE(line.Receive(64, 1000).empty());
        // The line is closed for about 200 ms only, and polling may miss that. An open count above
        // 1 therefore counts as proof as well.
        EXPECT_TRUE(WaitFor([&] { return !m_runner.LineOpen() || m_runner.LineOpenCount() > 1; }, 2000));
    }
    ASSERT_TRUE(WaitFor([&] { return m_runner.LineOpenCount() == 2 && m_runner.LineOpen(); }, 3000));
    RawLine again(m_runner.DevicePath());
    ASSERT_TRUE(again.IsOpen());
    ASSERT_TRUE(again.Send(ReadTwo));
    EXPECT_EQ(again.Receive(64, 2000), CleanReplyToReadTwo());
}

// Every second reply is damaged, so the first and third are good and the second is not. The fourth
// would be bad again, and is good because ClearFaults also removes faults that came from the
// options.
TEST_F(SimulatorRunnerTest, EveryNthReplyFaultFromTheOptions) {
    m_options.faults[LineFault::BadCrc].everyNth = 2;
    StartRunner();
    ModbusMaster master(m_runner.DevicePath());
    std::vector<std::uint16_t> values;
    EXPECT_EQ(master.Read(0, 2, values), 0);
    EXPECT_EQ(master.Read(0, 2, values), EMBBADCRC);
    EXPECT_EQ(master.Read(0, 2, values), 0);
    m_runner.ClearFaults();
    EXPECT_EQ(master.Read(0, 2, values), 0);
}

TEST_F(SimulatorRunnerTest, ServesADeviceItIsGiven) {
    // A pseudo-terminal pair of the test's own: the simulator gets the far end.
    const int near = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(near, 0);
    // The other end of the pair cannot be opened until grantpt and unlockpt have been called, so
    // both come before the runner starts.
    ASSERT_EQ(grantpt(near), 0);
    ASSERT_EQ(unlockpt(near), 0);
    RawLine line = RawLine::FromFd(near);
    m_options.device = ptsname(near);
    // SetUp has filled in a link, which belongs to a terminal of the simulator's own and does not
    // go with a given device.
    m_options.ptyLink.clear();
    StartRunner();
    EXPECT_EQ(m_runner.DevicePath(), m_options.device);
    ASSERT_TRUE(line.Send(ReadTwo));
    EXPECT_EQ(line.Receive(64, 2000), CleanReplyToReadTwo());
}

TEST_F(SimulatorRunnerTest, OwnTerminalWithoutALinkIsNamedByItsPath) {
    m_options.ptyLink.clear();
    StartRunner();
    // rfind with position 0 can match only at the very start, so this tests for the prefix.
    EXPECT_EQ(m_runner.DevicePath().rfind("/dev/pts/", 0), 0u) << m_runner.DevicePath();
    ModbusMaster master(m_runner.DevicePath());
    std::vector<std::uint16_t> values;
    EXPECT_EQ(master.Read(Reg::EditionCode, 1, values), 0);
    EXPECT_EQ(values[0], 5101);
}

// Starting a running simulator fails and leaves it running, a second Stop does nothing, and the
// same runner can be started again at the same path.
TEST_F(SimulatorRunnerTest, StopsPromptlyTidiesUpAndStartsAgain) {
    StartRunner();
    EXPECT_FALSE(m_runner.Start(m_options));
    m_runner.Stop();
    EXPECT_FALSE(m_runner.Running());
    // symlink_status looks at the link itself. Plain exists would follow it and call a link left
    // pointing at a vanished terminal "not there".
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_options.ptyLink)));
    m_runner.Stop();
    StartRunner();
    ModbusMaster master(m_runner.DevicePath());
    std::vector<std::uint16_t> values;
    EXPECT_EQ(master.Read(0, 10, values), 0);
}

// With a delay of one minute, a Stop that waited for the reply would visibly hang the test. The
// wait for the request makes sure that the reply is really pending when Stop is called.
TEST_F(SimulatorRunnerTest, StopsWhileAReplyIsHeldBack) {
    m_options.faults.lateMs = 60000;
    StartRunner();
    RawLine line(m_runner.DevicePath());
    m_runner.ArmFault(LineFault::LateReply);
    ASSERT_TRUE(line.Send(ReadTwo));
    ASSERT_TRUE(WaitFor([&] { return m_runner.RequestCount() == 1; }, 2000));
    m_runner.Stop();
    EXPECT_FALSE(m_runner.Running());
}

// A stale link may be replaced, but a regular file at that path belongs to someone else: Start
// must fail, name the path in its error and leave the file as it is.
TEST_F(SimulatorRunnerTest, RefusesToReplaceAFileWithItsLink) {
    { std::ofstream(m_options.ptyLink) << "keep me"; }
    EXPECT_FALSE(m_runner.Start(m_options));
    EXPECT_NE(m_runner.LastError().find(m_options.ptyLink), std::string::npos) << m_runner.LastError();
    EXPECT_TRUE(fs::is_regular_file(m_options.ptyLink));
}

// The path lies in the test's fresh directory, so it cannot exist. A failed Start must leave the
// runner stopped, with the device named in the error.
TEST_F(SimulatorRunnerTest, RefusesADeviceThatIsNotThere) {
    m_options.device = (m_dir / "no-such-tty").string();
    m_options.ptyLink.clear();
    EXPECT_FALSE(m_runner.Start(m_options));
    EXPECT_NE(m_runner.LastError().find("no-such-tty"), std::string::npos) << m_runner.LastError();
    EXPECT_FALSE(m_runner.Running());
}

} // namespace
