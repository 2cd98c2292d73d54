/*
 * Checks the Qt serial port wrapper at three depths: parsing the line-settings text, turning a COM
 * number into a device path, and carrying bytes over real pseudo-terminals. The parsing and naming
 * tests open no device; the naming tests keep their INI files in a temporary directory. Most
 * traffic tests talk to a simulated board whose pty path is bound to port 1 by an override. The
 * threshold test holds the master end itself, so that it decides how many bytes arrive and when.
 * Bytes and signals are delivered while the event loop runs, so the traffic tests wait through
 * Pump instead of sleeping.
 */
#include <cctype>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/qt_serial_port.h"
#include "settings/settings_file.h"
#include "sim/simulator_runner.h"

namespace {

namespace fs = std::filesystem;

// The defaults spell no parity, 8 data bits and 1 stop bit, so a valid row names only what
// differs. Rows with valid=false leave baud at 0, which is never compared.
struct SettingsCase {
    const char* text;
    bool valid;
    qint32 baud = 0;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// GoogleTest finds this by argument type and uses it in failure messages; the quotes make an empty
// text or a stray blank visible.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class SettingsText : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsText, IsTakenOnlyWhenItIsALineSetting) {
    const SettingsCase c = GetParam();
    const auto parsed = QtSerialPort::ParseSettings(c.text);
    // Has to be an ASSERT: if a valid text were refused, going on would dereference an empty
    // optional below.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!c.valid)
        return;
    EXPECT_EQ(parsed->baud, c.baud);
    EXPECT_EQ(parsed->parity, c.parity);
    EXPECT_EQ(parsed->dataBits, c.dataBits);
    EXPECT_EQ(parsed->stopBits, c.stopBits);
}

// The refused rows each bend a good text in one way: missing or extra fields, outer blanks, a
// sign, a fraction, another separator, values just outside the range such as 4 or 9 data bits, and
// 96000000000, which does not fit the 32-bit baud. The lower-case "o" shows that parity ignores
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsText,
    testing::Values(SettingsCase{"9600,N,8,1", true, 9600},
                    SettingsCase{"19200,E,7,2", true, 19200, QSerialPort::EvenParity, QSerialPort::Data7,
                                 QSerialPort::TwoStop},
                    SettingsCase{"115200,o,8,1", true, 115200, QSerialPort::OddParity},
                    SettingsCase{"256000,N,5,1", true, 256000, QSerialPort::NoParity, QSerialPort::Data5},
                    SettingsCase{"600,N,6,2", true, 600, QSerialPort::NoParity, QSerialPort::Data6,
                                 QSerialPort::TwoStop},
                    SettingsCase{"", false}, SettingsCase{"9600", false}, SettingsCase{"9600,N,8", false},
                    SettingsCase{"9600,N,8,1,", false}, SettingsCase{"9600,N,8,1,1", false},
                    SettingsCase{" 9600,N,8,1", false}, SettingsCase{"9600,N,8,1 ", false},
                    SettingsCase{"9600,X,8,1", false}, SettingsCase{"9600,NN,8,1", false},
                    SettingsCase{"9600,,8,1", false}, SettingsCase{"9600,N,4,1", false},
                    SettingsCase{"9600,N,9,1", false}, SettingsCase{"9600,N,8,0", false},
                    SettingsCase{"9600,N,8,3", false}, SettingsCase{"abc,N,8,1", false},
                    SettingsCase{"0,N,8,1", false}, SettingsCase{"-9600,N,8,1", false},
                    SettingsCase{"+9600,N,8,1", false}, SettingsCase{"96000000000,N,8,1", false},
                    SettingsCase{"9600.5,N,8,1", false}, SettingsCase{"9600;N;8;1", false}),
    [](const testing::TestParamInfo<SettingsCase>& p) {
        // Test names must be unique and hold only letters, digits and underscores. The index keeps
        // rows apart that flatten to the same text: "9600,N,8,1" becomes 0_9600_N_8_1 and
        // "9600;N;8;1" becomes 25_9600_N_8_1.
        std::string name = std::to_string(p.index) + "_";
        for (const char c : std::string(p.param.text))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(QtSerialPort, OneAndAHalfStopBitsOnlyWhereTheSystemHasThem) {
#ifdef Q_OS_WIN
    EXPECT_TRUE(QtSerialPort::ParseSettings("9600,N,8,1.5").has_value());
#else
    EXPECT_FALSE(QtSerialPort::ParseSettings("9600,N,8,1.5").has_value());
#endif
}

TEST(QtSerialPort, RefusedSettingsKeepTheOldOnes) {
    QtSerialPort port;
    // 19200 with even parity is far from the usual 9600,N, so a refusal that fell back to such
    // values, or changed only one of them, would show.
    ASSERT_TRUE(port.SetSettings("19200,E,7,2"));
    EXPECT_FALSE(port.SetSettings("nonsense"));
    EXPECT_EQ(port.Settings().baud, 19200);
    EXPECT_EQ(port.Settings().parity, QSerialPort::EvenParity);
}

class PortNames : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/dvk3e-ports-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_ini = (m_dir / "DVK3E.INI").string();
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    // Binary mode keeps line ends and odd bytes exactly as given. The temporary stream closes at
    // the end of the statement, so the file is complete before a SettingsFile is built on it.
    void WriteIni(const std::string& text) { std::ofstream(m_ini, std::ios::binary) << text; }

    fs::path m_dir;
    std::string m_ini;
};

TEST_F(PortNames, WithoutEntriesComNIsTtySNMinusOne) {
    PortNameResolver names;
    EXPECT_EQ(names.Resolve(1), "/dev/ttyS0");
    EXPECT_EQ(names.Resolve(11), "/dev/ttyS10");
    // Port numbers start at 1; zero and below give an empty name rather than a path such as
    // /dev/ttyS-1.
    EXPECT_EQ(names.Resolve(0), "");
    EXPECT_EQ(names.Resolve(-3), "");
    const SettingsFile missing((m_dir / "missing.ini").string());
    names.SetSettingsFile(&missing);
    EXPECT_EQ(names.Resolve(2), "/dev/ttyS1");
}

TEST_F(PortNames, ThePortsSectionWins) {
    // Each line sets one rule against the results below: a byte order mark and a COM1 in another
    // section are passed over, section and key ignore case and outer blanks, quotes go but the
    // blank inside them stays, an empty COM3 counts as no entry, and the first of two COM4 lines
    // wins. COM5 stands outside [Ports], so it falls back to ttyS4.
    WriteIni("\xEF\xBB\xBF[Setting]\r\nCOM1=/dev/wrong\r\nCommPort=1\r\n"
             "; the bench's adapters\r\n"
             " [ ports ] \r\n"
             "com1 = /dev/ttyUSB0 \r\n"
             "COM2=\"/dev/serial/by-id/usb-FTDI port\"\r\n"
             "COM3=\r\n"
             "COM4=/dev/first\r\nCOM4=/dev/second\r\n"
             "[Other]\r\nCOM5=/dev/elsewhere\r\n");
    const SettingsFile settings(m_ini);
    PortNameResolver names;
    names.SetSettingsFile(&settings);
    EXPECT_EQ(names.Resolve(1), "/dev/ttyUSB0");
    EXPECT_EQ(names.Resolve(2), "/dev/serial/by-id/usb-FTDI port");
    EXPECT_EQ(names.Resolve(3), "/dev/ttyS2");
    EXPECT_EQ(names.Resolve(4), "/dev/first");
    EXPECT_EQ(names.Resolve(5), "/dev/ttyS4");
    EXPECT_EQ(names.Resolve(6), "/dev/ttyS5");
}

TEST_F(PortNames, AnOverrideComesFirst) {
    WriteIni("[Ports]\nCOM1=/dev/ttyUSB0\n");
    const SettingsFile settings(m_ini);
    PortNameResolver names;
    names.SetSettingsFile(&settings);
    names.SetOverride(1, "/tmp/demo-board");
    EXPECT_EQ(names.Resolve(1), "/tmp/demo-board");
    // Clearing the override uncovers the file's entry again, so the order is override, then
    // [Ports], then the ttyS default.
    names.ClearOverride(1);
    EXPECT_EQ(names.Resolve(1), "/dev/ttyUSB0");
    names.SetOverrides({{3, "/tmp/three"}});
    EXPECT_EQ(names.Resolve(3), "/tmp/three");
}

TEST_F(PortNames, ABinaryFileIsNoHarm) {
    std::string junk(4096, '\0');
    // 37 is odd, so i * 37 modulo 256 runs through every byte value, 16 times over the 4096 bytes:
    // NULs, line ends and brackets included. The COM1 written after it has no equals sign and must
    // count as no entry.
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i * 37);
    WriteIni(junk + "\n[Ports]\nCOM1");
    const SettingsFile settings(m_ini);
    PortNameResolver names;
    names.SetSettingsFile(&settings);
    EXPECT_EQ(names.Resolve(1), "/dev/ttyS0");
}

// Runs the event loop until done() or timeoutMs.
template <typename Done> bool Pump(Done done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The 20 ms only caps how long one pass may handle events; it does not wait for them, so
    // done() is polled in a tight loop and must bear being called many times.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last pass before the deadline still counts.
    return done();
}

class QtSerialPortOnPty : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dvk3e-port-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        SimulatorOptions options;
        options.ptyLink = (m_dir / ("board-" + m_dir.filename().string())).string();
        // Short enough for a line closed by CloseLine to be back well inside the 3000 ms the tests
        // wait.
        options.faults.reopenMs = 200;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.LastError();
        m_port.PortNames().SetOverride(1, options.ptyLink);
        m_port.SetPortNumber(1);
    }
    void TearDown() override {
        // The port lets go first, so that stopping the board is not met as a lost device during
        // teardown.
        m_port.Close();
        m_sim.Stop();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path m_dir;
    SimulatorRunner m_sim;
    QtSerialPort m_port;
};

// A Modbus RTU request: slave 1, function 3, two registers from address 0, then the CRC, low byte
// first. Its reply is 9 bytes: address, function, byte count 4, four data bytes and two of CRC.
const std::vector<std::uint8_t> ReadTwo{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};

TEST_F(QtSerialPortOnPty, OpensAPtyWithoutRtsAndTalks) {
    int announced = 0;
    QObject::connect(&m_port, &QtSerialPort::bytesReceived, [&] { ++announced; });
    ASSERT_TRUE(m_port.Open()) << m_port.LastError().toStdString();
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_TRUE(m_port.Open()) << "opening an open port changes nothing";
    ASSERT_TRUE(m_port.Write(ReadTwo));
    ASSERT_TRUE(Pump([&] { return m_port.BytesWaiting() >= 9; }, 3000));
    // At least one, not exactly one: the reply may arrive in several pieces.
    EXPECT_GE(announced, 1);
    const auto first = m_port.Read(3);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{0x01, 0x03, 0x04}));
    // Asking for more than is there returns the remaining 9 - 3 = 6 bytes without waiting for
    // more.
    EXPECT_EQ(m_port.Read(100).size(), 6u);
    EXPECT_EQ(m_port.BytesWaiting(), 0);
    EXPECT_TRUE(m_port.Read(0).empty());
    EXPECT_TRUE(m_port.Read(-1).empty());
}

TEST_F(QtSerialPortOnPty, DiscardDropsWhatIsWaiting) {
    ASSERT_TRUE(m_port.Open());
    ASSERT_TRUE(m_port.Write(ReadTwo));
    // The whole reply must be in before Discard; a byte still on its way would arrive afterwards
    // and spoil the zero.
    ASSERT_TRUE(Pump([&] { return m_port.BytesWaiting() >= 9; }, 3000));
    m_port.Discard();
    EXPECT_EQ(m_port.BytesWaiting(), 0);
}

TEST_F(QtSerialPortOnPty, EveryLineParameterIsSetOnOpen) {
    // A pseudo-terminal keeps 8 data bits and no parity whatever it is told,
    // so speed, stop bits and flow control are what can be seen here.
    ASSERT_TRUE(m_port.SetSettings("19200,N,8,2"));
    ASSERT_TRUE(m_port.Open());
    // The terminal's settings are shared by every descriptor on it.
    const int fd = open(m_sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Without a second descriptor the settings cannot be read back, so the test is skipped rather
    // than failed.
    if (fd < 0)
        GTEST_SKIP() << "the open port is held exclusively";
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);

    // The next open applies the next settings.
    m_port.Close();
    // Going from two stop bits to one shows that an open also clears CSTOPB, which the terminal
    // may still carry from the open before.
    ASSERT_TRUE(m_port.SetSettings("9600,N,8,1"));
    ASSERT_TRUE(m_port.Open());
    const int again = open(m_sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(again, 0);
    ASSERT_EQ(tcgetattr(again, &tio), 0);
    close(again);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
}

TEST_F(QtSerialPortOnPty, AMissingDeviceDoesNotOpen) {
    m_port.PortNames().SetOverride(2, (m_dir / "nothing-here").string());
    m_port.SetPortNumber(2);
    EXPECT_FALSE(m_port.Open());
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_FALSE(m_port.LastError().isEmpty());
    // Number 0 resolves to an empty name, so Open has to fail without any device to try.
    m_port.SetPortNumber(0);
    EXPECT_FALSE(m_port.Open());
    // A closed port does nothing.
    EXPECT_EQ(m_port.BytesWaiting(), 0);
    EXPECT_TRUE(m_port.Read(10).empty());
    EXPECT_FALSE(m_port.Write(ReadTwo));
    m_port.Discard();
    m_port.Close();
}

TEST_F(QtSerialPortOnPty, ALostDeviceClosesThePortAndItOpensAgainLater) {
    int lost = 0;
    QObject::connect(&m_port, &QtSerialPort::deviceLost, [&] { ++lost; });
    ASSERT_TRUE(m_port.Open());
    // Armed before the request is written, so that this request is the one that makes the board
    // close its line.
    m_sim.ArmFault(LineFault::CloseLine);
    ASSERT_TRUE(m_port.Write(ReadTwo));
    ASSERT_TRUE(Pump([&] { return !m_port.IsOpen(); }, 3000));
    ASSERT_TRUE(Pump([&] { return lost == 1; }, 3000));
    EXPECT_FALSE(m_port.Write(ReadTwo));
    EXPECT_EQ(m_port.BytesWaiting(), 0);
    // The count includes the first opening, so 2 means the board has come back once; opening the
    // port earlier could find no device.
    ASSERT_TRUE(Pump([&] { return m_sim.LineOpenCount() == 2 && m_sim.LineOpen(); }, 3000));
    ASSERT_TRUE(m_port.Open()) << m_port.LastError().toStdString();
    ASSERT_TRUE(m_port.Write(ReadTwo));
    EXPECT_TRUE(Pump([&] { return m_port.BytesWaiting() >= 9; }, 3000));
    // Still one: neither the failed write on the closed port nor the reopening announces the loss
    // again.
    EXPECT_EQ(lost, 1);
}

// The terminal holds bytes back to the threshold: nothing is announced or
// readable before that many are in, and a lower threshold lets them through.
TEST(QtSerialPortThreshold, TheTerminalHoldsBytesBackUntilThereAreEnough) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    QtSerialPort port;
    port.PortNames().SetOverride(1, name);
    port.SetPortNumber(1);
    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    close(slave); // the port has its own descriptor
    int announced = 0;
    QObject::connect(&port, &QtSerialPort::bytesReceived, [&] { ++announced; });
    // ASSERT macros need a function returning void, which this lambda is.
    const auto send = [&](const char* bytes, std::size_t n) {
        ASSERT_EQ(write(master, bytes, n), static_cast<ssize_t>(n));
    };

    port.SetReceiveThreshold(5);
    send("\x01\x02\x03", 3);
    ASSERT_TRUE(Pump([&] { return port.BytesHeldBack() == 3; }, 3000));
    // Extra rounds of the event loop give a premature signal the chance to show before the zero is
    // checked.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(port.BytesWaiting(), 0);
    send("\x04\x05", 2);
    ASSERT_TRUE(Pump([&] { return port.BytesWaiting() == 5; }, 3000));
    EXPECT_GE(announced, 1);
    EXPECT_EQ(port.Read(5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    send("\x06\x07", 2);
    ASSERT_TRUE(Pump([&] { return port.BytesHeldBack() == 2; }, 3000));
    // No new byte is sent here: lowering the threshold must by itself release the two already held
    // back.
    port.SetReceiveThreshold(1);
    ASSERT_TRUE(Pump([&] { return port.BytesWaiting() == 2; }, 3000));
    EXPECT_EQ(port.BytesHeldBack(), 0);

    // A threshold beyond what the kernel reads in one piece is taken as that
    // piece; bytes faster than the line (a pseudo-terminal carries them at
    // once) are taken no later than the line would have brought them.
    ASSERT_EQ(port.Read(2).size(), 2u);
    port.SetReceiveThreshold(165);
    const std::string reply(165, '\x55');
    send(reply.data(), 100);
    // 100 bytes are fewer than the 165 asked for, yet they must become readable before the other
    // 65 are sent.
    ASSERT_TRUE(Pump([&] { return port.BytesWaiting() == 100; }, 3000))
        << port.BytesWaiting() << " waiting, " << port.BytesHeldBack() << " held";
    send(reply.data() + 100, 65);
    ASSERT_TRUE(Pump([&] { return port.BytesWaiting() == 165; }, 3000))
        << port.BytesWaiting() << " waiting, " << port.BytesHeldBack() << " held";

    // A new open reports every byte again, whatever was asked before.
    port.SetReceiveThreshold(200);
    port.Close();
    ASSERT_TRUE(port.Open());
    const int before = announced;
    send("\x08", 1);
    // One byte is far below the 200 asked for, so it gets through only if Open reset the
    // threshold. The 165 bytes above were never read, so a count of exactly 1 also shows that none
    // of them outlived the close.
    EXPECT_TRUE(Pump([&] { return announced > before && port.BytesWaiting() == 1; }, 3000));
    port.Close();
    close(master);
}

} // namespace
