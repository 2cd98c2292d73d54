// The simulated pressure controller on its line: a pseudo-terminal and a TCP
// port on the loopback, byte for byte, and its pressure reaching the board.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/register_map.h"
#include "sim/controller_runner.h"
#include "sim/simulator_runner.h"
#include "support/raw_line.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

constexpr int AnswerMs = 3000;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A failed socket and a failed connect both end in RawLine::FromFd(-1) with no test failure raised
// here, so the caller has to check the line it gets.
RawLine ConnectTcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return RawLine::FromFd(-1);
    }
    return RawLine::FromFd(fd);
}

// The value spans two registers, low word first: 20000 is 0x4E20 in MeasuredValue and 0 in the
// register after it. Widening to unsigned before the shift keeps a high word with its top bit set
// from overflowing a signed int.
std::int32_t Measured(const std::array<std::uint16_t, BoardRegisterCount>& regs) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(regs[Reg::MeasuredValue + 1]) << 16 |
                                     regs[Reg::MeasuredValue]);
}

// SetUp only fills m_options. A test adjusts them and calls Start itself, and Open comes after
// that, since the port or path is asked of the started runner.
class ControllerLineTest : public testing::TestWithParam<ControllerOptions::Line> {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/dvk3e-controller-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_options.line = GetParam();
        if (m_options.line == ControllerOptions::Line::Pty)
            m_options.ptyLink = (m_dir / "controller").string();
        // Without noise or settling time the pressure lands exactly on the set point, which lets
        // the tests compare doubles with ==. At 100000 per second a move to 800 takes about 8 ms.
        m_options.model.settleNoise = 0.0;
        m_options.model.slewPerSecond = 100000.0;
        m_options.model.settleMs = 0;
    }

    void TearDown() override {
        // The runner stops before the directory goes, because the pseudo-terminal's link lives in
        // it. The error_code overload keeps a failed removal from throwing.
        m_runner.Stop();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    RawLine Open() {
        if (m_options.line == ControllerOptions::Line::Tcp)
            return ConnectTcp(m_runner.TcpPort());
        return RawLine(m_runner.DevicePath());
    }

    double Pressure() {
        // No test waits for -1, so a callback that did not run cannot pass for a pressure of 0 or
        // 800.
        double pressure = -1.0;
        m_runner.WithModel([&](PressureController& controller) { pressure = controller.Pressure(); });
        return pressure;
    }

    fs::path m_dir;
    ControllerOptions m_options;
    ControllerRunner m_runner;
};

struct Exchange {
    std::string send;
    // What comes back for it; empty: nothing (the next exchange's answer shows that).
    std::string answer;
    // Before it is sent, the pressure has reached this (when not negative).
    double pressureBefore = -1.0;
};

TEST_P(ControllerLineTest, AnswersEachLineAsTheProtocolSays) {
    ASSERT_TRUE(m_runner.Start(m_options)) << m_runner.LastError();
    RawLine line = Open();
    ASSERT_TRUE(line.IsOpen());
    const std::string overlong(300, 'A');
    // The steps share one controller, so their order counts. 1600.5 is rejected and leaves the set
    // point at 800, which is the pressure reached once the output is on. Reading an error removes
    // it, so the second :SYST:ERR? gives 0.
    const std::vector<Exchange> exchanges = {
        {"*IDN?\n", "DVK3E-SIM,PC-1,0001,1.0\r\n"},
        {"*IDN?\r\n", "DVK3E-SIM,PC-1,0001,1.0\r\n"},
        {":SOUR:PRES:LEV:IMM:AMPL 800\r\n", ""},
        {":SOUR:PRES:LEV:IMM:AMPL 1600.5\n", ""},
        {":SYST:ERR?\n", "-222,\"Data out of range\"\r\n"},
        {":SYST:ERR?\n", "0,\"No error\"\r\n"},
        {":OUTP:STAT ON\n", ""},
        {":FOO:BAR 1\n", ""},
        {":SYST:ERR?\n", "-113,\"Undefined header\"\r\n"},
        // Two lines in one piece, then one in two pieces.
        {"*IDN?\n:SYST:ERR?\n", "DVK3E-SIM,PC-1,0001,1.0\r\n0,\"No error\"\r\n"},
        {"*ID", ""},
        {"N?\n", "DVK3E-SIM,PC-1,0001,1.0\r\n"},
        // An overlong line is dropped whole, even its end that looks like a command.
        {overlong + "*IDN?\n", ""},
        {":SYST:ERR?\n", "-363,\"Input buffer overrun\"\r\n"},
        {":SENS:PRES?\n", ":SENS:PRES 800.000\r\n", 800.0},
        {":SOUR:PRES:LEV:IMM:AMPL:VENT 1\n", ""},
        {":SENS:PRES?\n", ":SENS:PRES 0.000\r\n", 0.0},
    };
    for (const Exchange& e : exchanges) {
        // The pressure needs time to move after a command, and a query sent at once could catch it
        // on the way. The negative default skips this wait.
        if (e.pressureBefore >= 0.0) {
            ASSERT_TRUE(WaitFor([&] { return Pressure() == e.pressureBefore; }, AnswerMs));
        }
        ASSERT_TRUE(line.Send(Bytes(e.send))) << e.send;
        if (e.answer.empty())
            continue;
        // Only as many bytes are read as the answer should have, so a stray reply to an earlier
        // step would show up at the front here and fail the comparison.
        EXPECT_EQ(Text(line.Receive(e.answer.size(), AnswerMs)), e.answer) << e.send;
    }
    // Venting has switched the output off without an :OUTP:STAT OFF being sent, and has left the
    // set point alone.
    m_runner.WithModel([](PressureController& controller) {
        EXPECT_TRUE(controller.Venting());
        EXPECT_FALSE(controller.OutputOn());
        EXPECT_EQ(controller.SetPoint(), 800.0);
    });
}

TEST_P(ControllerLineTest, ASilentControllerTakesLinesAndAnswersNone) {
    m_options.model.silent = true;
    ASSERT_TRUE(m_runner.Start(m_options)) << m_runner.LastError();
    RawLine line = Open();
    ASSERT_TRUE(line.IsOpen());
    ASSERT_TRUE(line.Send(Bytes("*IDN?\n:SOUR:PRES:LEV:IMM:AMPL 800\n:OUTP:STAT ON\n:SYST:ERR?\n")));
    // A line is counted after its answer went out, so none is on its way now.
    ASSERT_TRUE(WaitFor([&] { return m_runner.LineCount() == 4; }, AnswerMs));
    EXPECT_TRUE(line.Receive(1, 100).empty());
    // The lines were counted but not carried out: the 800 sent above never became the set point.
    m_runner.WithModel([](PressureController& controller) { EXPECT_EQ(controller.SetPoint(), 0.0); });
}

INSTANTIATE_TEST_SUITE_P(Lines, ControllerLineTest,
                         testing::Values(ControllerOptions::Line::Pty, ControllerOptions::Line::Tcp),
                         [](const testing::TestParamInfo<ControllerOptions::Line>& p) {
                             return std::string(p.param == ControllerOptions::Line::Pty ? "Pty" : "Tcp");
                         });

TEST(ControllerRunner, ATcpControllerListensOnTheLoopbackOnly) {
    ControllerOptions options;
    options.line = ControllerOptions::Line::Tcp;
    ControllerRunner runner;
    ASSERT_TRUE(runner.Start(options)) << runner.LastError();
    ASSERT_NE(runner.TcpPort(), 0);
    EXPECT_TRUE(runner.DevicePath().empty());
    // The listening socket's own address, as the kernel lists it: 127.0.0.1 (0100007F), state LISTEN (0A).
    FILE* file = std::fopen("/proc/net/tcp", "r");
    if (file == nullptr)
        GTEST_SKIP() << "no /proc/net/tcp";
    // Ports are listed as four hex digits after a colon, so 5025 would be searched for as ":13A1
    // ". That text can also match the remote end of a connection, hence the second test for the
    // LISTEN state.
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, ":%04X ", runner.TcpPort());
    bool found = false;
    char text[512];
    while (std::fgets(text, sizeof text, file) != nullptr) {
        const std::string row = text;
        if (row.find(wanted) != std::string::npos && row.find(" 0A ") != std::string::npos) {
            found = true;
            EXPECT_NE(row.find("0100007F:"), std::string::npos) << row;
        }
    }
    std::fclose(file);
    // Without this, a listing with no matching row would pass, as the address check in the loop
    // would never run.
    EXPECT_TRUE(found);
    // A client that goes away does not stop the next one.
    ConnectTcp(runner.TcpPort());
    // The unnamed RawLine above lives only to the end of its statement, so the first client is
    // gone before this one connects. The 25 bytes are 23 characters plus CR and LF.
    RawLine second = ConnectTcp(runner.TcpPort());
    ASSERT_TRUE(second.Send(Bytes("*IDN?\n")));
    EXPECT_EQ(Text(second.Receive(25, AnswerMs)), "DVK3E-SIM,PC-1,0001,1.0\r\n");
}

TEST(ControllerRunner, ThePseudoTerminalsLinkGoesWithIt) {
    char pattern[] = "/tmp/dvk3e-controller-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    ControllerOptions options;
    options.line = ControllerOptions::Line::Pty;
    options.ptyLink = (dir / "controller").string();
    {
        // The block ends the runner's life without a call to Stop, so the check after it is on
        // what the destructor cleans up.
        ControllerRunner runner;
        ASSERT_TRUE(runner.Start(options)) << runner.LastError();
        EXPECT_EQ(runner.DevicePath(), options.ptyLink);
        EXPECT_TRUE(fs::is_symlink(options.ptyLink));
        ControllerRunner again;
        EXPECT_FALSE(again.Start(ControllerOptions{}));
    }
    // symlink_status looks at the link itself. A plain exists would follow it and report false for
    // a leftover dangling link too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(options.ptyLink)));
    fs::remove_all(dir);
}

// The board and the controller in one simulator: the controller's pressure is the board's.
class BoardWithControllerTest : public testing::Test {
protected:
    void SetUp() override {
        m_options.board.noise = 0;
        m_options.board.followMs = 0;
        m_options.controller.line = ControllerOptions::Line::Pty;
        m_options.controller.model.settleNoise = 0.0;
        m_options.controller.model.slewPerSecond = 100000.0;
        m_options.controller.model.settleMs = 0;
        ASSERT_TRUE(m_runner.Start(m_options)) << m_runner.LastError();
    }

    bool MeasuredReaches(std::int32_t value) {
        return WaitFor([&] { return Measured(m_runner.Registers()) == value; }, AnswerMs);
    }

    SimulatorOptions m_options;
    SimulatorRunner m_runner;
};

TEST_F(BoardWithControllerTest, TheBoardsOutputFollowsTheControllersPressure) {
    ASSERT_TRUE(m_runner.HasController());
    RawLine line(m_runner.ControllerPath());
    ASSERT_TRUE(line.IsOpen());
    // The expected values in these tests follow 4000 + 10 * pressure: 0 gives 4000, 800 gives
    // 12000 and 1600 gives 20000.
    EXPECT_EQ(Measured(m_runner.Registers()), 4000);
    ASSERT_TRUE(line.Send(Bytes(":SOUR:PRES:LEV:IMM:AMPL 800\n:OUTP:STAT ON\n")));
    EXPECT_TRUE(MeasuredReaches(12000));
    ASSERT_TRUE(line.Send(Bytes(":SOUR:PRES:LEV:IMM:AMPL 1600\n")));
    EXPECT_TRUE(MeasuredReaches(20000));
    ASSERT_TRUE(line.Send(Bytes(":SOUR:PRES:LEV:IMM:AMPL:VENT 1\n")));
    EXPECT_TRUE(MeasuredReaches(4000));
}

TEST_F(BoardWithControllerTest, APressureSetByHandHoldsWhileTheOutputIsOff) {
    // The argument is a share of 1600, not a pressure: 0.25 gives 400, and 4000 + 10 * 400 is
    // 8000.
    m_runner.SetAppliedPressure(0.25);
    EXPECT_TRUE(MeasuredReaches(8000));
    m_runner.WithController([](PressureController& controller) { EXPECT_EQ(controller.Pressure(), 400.0); });
    // Output on: the controller brings it back to its set point, 0.
    RawLine line(m_runner.ControllerPath());
    ASSERT_TRUE(line.Send(Bytes(":OUTP:STAT ON\n")));
    EXPECT_TRUE(MeasuredReaches(4000));
}

} // namespace
