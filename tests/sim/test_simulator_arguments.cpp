/*
 * Feeds argument lists to the simulator's command-line parser and checks the outcome, the options
 * it fills in or the error text. The outcome says whether to run, to show help or to report an
 * error, so the tests assert Run before they look at the options, and print the error text if that
 * fails. Accepted input is tested value by value; refused input goes through one parameterised
 * test with two tables. Some options act on each other: a controller changes the transmitter's
 * default errors, and certain pairs exclude each other.
 */
#include <gtest/gtest.h>

#include "sim/simulator_arguments.h"

namespace {

using Outcome = SimulatorArguments::Outcome;

// Device and link both empty is the state that makes the simulator open a terminal of its own. The
// empty string therefore means "not given", which is why the parser refuses an explicit empty
// --device.
TEST(SimulatorArguments, DefaultsServeSlaveOneAt9600N81OnAnOwnTerminal) {
    const SimulatorArguments a = ParseSimulatorArguments({});
    ASSERT_EQ(a.outcome, Outcome::Run);
    EXPECT_TRUE(a.options.device.empty());
    EXPECT_TRUE(a.options.ptyLink.empty());
    EXPECT_EQ(a.options.baud, 9600);
    EXPECT_EQ(a.options.parity, 'N');
    EXPECT_EQ(a.options.dataBits, 8);
    EXPECT_EQ(a.options.stopBits, 1);
    EXPECT_EQ(a.options.slave, 1);
    EXPECT_EQ(a.options.board.firmwareVersion, 325);
    EXPECT_EQ(a.options.board.editionCode, 5101);
    EXPECT_FALSE(a.options.verbose);
    EXPECT_FALSE(a.options.pace);
}

// Help is recognised after other options too, so the parser cannot decide by the first argument
// alone. The usage check looks for the option names and ties the help text to the parser: renaming
// an option means changing both.
TEST(SimulatorArguments, HelpWinsOverEverythingElse) {
    EXPECT_EQ(ParseSimulatorArguments({"--help"}).outcome, Outcome::Help);
    EXPECT_EQ(ParseSimulatorArguments({"--baud", "19200", "-h"}).outcome, Outcome::Help);
    const std::string usage = SimulatorUsage();
    for (const char* option : {"--device", "--pty-link", "--baud", "--parity", "--data-bits", "--stop-bits",
                               "--fault", "--fail", "--pace", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// One long list, so that the options are also shown not to disturb each other. It mixes the forms
// "--baud=19200" and "--parity E", and both must work. Options such as --fault and --write-fault
// are repeated and have to accumulate, not replace the earlier one.
TEST(SimulatorArguments, ReadsLineBoardAndFaultOptions) {
    const SimulatorArguments a = ParseSimulatorArguments({"--device",
                                                          "/tmp/end1",
                                                          "--baud=19200",
                                                          "--parity",
                                                          "E",
                                                          "--data-bits",
                                                          "7",
                                                          "--stop-bits",
                                                          "2",
                                                          "--device-id",
                                                          "0011223344556677889900AA",
                                                          "--firmware",
                                                          "324",
                                                          "--edition",
                                                          "31000",
                                                          "--serial",
                                                          "0x186A0",
                                                          "--step-ms",
                                                          "250",
                                                          "--ready-ms",
                                                          "50",
                                                          "--fail",
                                                          "span=0x00A5",
                                                          "--fault",
                                                          "bad-crc:every=3",
                                                          "--fault",
                                                          "late-reply:rate=0.5",
                                                          "--fault",
                                                          "echo",
                                                          "--trailing-byte",
                                                          "0xFF",
                                                          "--garbage",
                                                          "00FF",
                                                          "--reopen-ms",
                                                          "200",
                                                          "--write-fault",
                                                          "drop:190=0x4003:times=1",
                                                          "--write-fault=refuse:190=0x5000",
                                                          "--ignore-reads",
                                                          "80+80",
                                                          "--pressure",
                                                          "0.25",
                                                          "--noise",
                                                          "0",
                                                          "-v",
                                                          "--pace"});
    ASSERT_EQ(a.outcome, Outcome::Run) << a.error;
    const SimulatorOptions& o = a.options;
    EXPECT_EQ(o.device, "/tmp/end1");
    EXPECT_EQ(o.baud, 19200);
    EXPECT_EQ(o.parity, 'E');
    EXPECT_EQ(o.dataBits, 7);
    EXPECT_EQ(o.stopBits, 2);
    // The 24 hex digits are 12 bytes, cut into three 32-bit words from the left: 00112233,
    // 44556677, 889900AA.
    EXPECT_EQ(o.board.deviceId[0], 0x00112233u);
    EXPECT_EQ(o.board.deviceId[2], 0x889900AAu);
    EXPECT_EQ(o.board.firmwareVersion, 324);
    EXPECT_EQ(o.board.editionCode, 31000);
    // Numbers may be written in hex: 0x186A0 is 100000.
    EXPECT_EQ(o.board.serialNumber, 100000u);
    // The step times are indexed by BoardStep. --ready-ms sets the DeviceCode step and --step-ms
    // leaves that one alone, so 50 and 250 stand side by side.
    EXPECT_EQ(o.board.stepMs[static_cast<std::size_t>(BoardStep::DeviceCode)], 50);
    EXPECT_EQ(o.board.stepMs[static_cast<std::size_t>(BoardStep::Otp)], 250);
    EXPECT_EQ(o.board.failCodes[static_cast<std::size_t>(BoardStep::Span)], 0x00A5);
    // A fault can say how often it strikes: "every=3" fills everyNth, "rate=0.5" fills the
    // probability, and a bare name such as "echo" means every reply, stored as everyNth 1.
    EXPECT_EQ(o.faults[LineFault::BadCrc].everyNth, 3u);
    EXPECT_DOUBLE_EQ(o.faults[LineFault::LateReply].rate, 0.5);
    EXPECT_EQ(o.faults[LineFault::Echo].everyNth, 1u);
    EXPECT_EQ(o.faults.trailingByte, 0xFF);
    EXPECT_EQ(o.faults.garbage, (std::vector<std::uint8_t>{0x00, 0xFF}));
    EXPECT_EQ(o.faults.reopenMs, 200);
    // The rules keep the order in which they were given, so index 0 is the drop and index 1 the
    // refusal.
    ASSERT_EQ(o.faults.writes.size(), 2u);
    EXPECT_EQ(o.faults.writes[0].fate, WriteFate::Dropped);
    EXPECT_EQ(o.faults.writes[0].reg, 190);
    EXPECT_EQ(o.faults.writes[0].value, 0x4003);
    EXPECT_EQ(o.faults.writes[0].times, 1u);
    EXPECT_EQ(o.faults.writes[1].fate, WriteFate::Refused);
    EXPECT_EQ(o.faults.writes[1].value, 0x5000);
    // Leaving out "times" gives 0. Written out, "times=0" is refused by the BadArguments cases, so
    // a 0 here can only mean that no count was given.
    EXPECT_EQ(o.faults.writes[1].times, 0u);
    // "80+80" is a first register and a count, so it covers registers 80 to 159, not 80 to 80.
    EXPECT_EQ(o.faults.refusedFirst, 80);
    EXPECT_EQ(o.faults.refusedCount, 80);
    EXPECT_EQ(o.faults.refusedReply, LineFault::NoReply);
    // Parsed separately because --refuse-reads and --ignore-reads fill the same three fields and
    // differ only in refusedReply: an exception for the one, silence for the other. In one list
    // they would compete for those fields.
    const SimulatorArguments refused = ParseSimulatorArguments({"--refuse-reads", "132+2"});
    ASSERT_EQ(refused.outcome, Outcome::Run) << refused.error;
    EXPECT_EQ(refused.options.faults.refusedFirst, 132);
    EXPECT_EQ(refused.options.faults.refusedCount, 2);
    EXPECT_EQ(refused.options.faults.refusedReply, LineFault::ExceptionReply);
    EXPECT_DOUBLE_EQ(o.board.pressure, 0.25);
    EXPECT_EQ(o.board.noise, 0);
    EXPECT_TRUE(o.verbose);
    EXPECT_TRUE(o.pace);
}

// Zero is a legal value for the port, the settle time, the noise and the gain error, so the parser
// must not take 0 for "not given". The value -0.5 starts with a dash and must still be read as the
// value of --offset-error, not as the next option.
TEST(SimulatorArguments, ReadsControllerAndTransmitterOptions) {
    const SimulatorArguments a = ParseSimulatorArguments(
        {"--controller", "tcp:0", "--controller-full-scale", "700", "--slew=50.5", "--settle-ms", "0",
         "--settle-noise", "0", "--controller-silent", "--controller-error", "--offset-error", "-0.5",
         "--gain-error", "0", "--nonlinearity", "1"});
    ASSERT_EQ(a.outcome, Outcome::Run) << a.error;
    const ControllerOptions& c = a.options.controller;
    EXPECT_EQ(c.line, ControllerOptions::Line::Tcp);
    EXPECT_EQ(c.tcpPort, 0);
    EXPECT_DOUBLE_EQ(c.model.fullScale, 700.0);
    EXPECT_DOUBLE_EQ(c.model.slewPerSecond, 50.5);
    EXPECT_EQ(c.model.settleMs, 0);
    EXPECT_DOUBLE_EQ(c.model.settleNoise, 0.0);
    // Both switches are plain flags without a value. --controller-error does not break the
    // controller as a whole; it makes it refuse set points, while --controller-silent makes it
    // answer nothing.
    EXPECT_TRUE(c.model.silent);
    EXPECT_TRUE(c.model.refuseSetPoints);
    EXPECT_DOUBLE_EQ(a.options.board.offsetErrorPct, -0.5);
    EXPECT_DOUBLE_EQ(a.options.board.gainErrorPct, 0.0);
    EXPECT_DOUBLE_EQ(a.options.board.nonlinearityPct, 1.0);
    // The usage text is searched for "--controller pty" and "--controller tcp:PORT" in full, so
    // both forms of the line must be spelled out there.
    const std::string usage = SimulatorUsage();
    for (const char* option :
         {"--controller pty", "--controller tcp:PORT", "--controller-link", "--controller-full-scale",
          "--slew", "--settle-ms", "--settle-noise", "--controller-silent", "--controller-error",
          "--offset-error", "--gain-error", "--nonlinearity"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// The transmitter needs calibrating where a controller can calibrate it; alone
// the board keeps the perfect transmitter it always had.
TEST(SimulatorArguments, TheTransmittersErrorsDefaultToNoneWithoutAController) {
    // Arguments on the left, and on the right the controller line and the two error percentages
    // they must lead to.
    struct Case {
        std::vector<std::string> args;
        ControllerOptions::Line line;
        double offset;
        double gain;
    };
    // Three rules are covered. Naming a link is enough to ask for a controller on a
    // pseudo-terminal. Having a controller changes the defaults from 0 and 0 to 0.6 and 1.2, but
    // an explicit 0 stays 0. Order does not matter: with --gain-error 2 before --controller, the
    // gain stays 2.0 and only the offset takes its default, so defaults may be filled in only for
    // values that were not given.
    const Case cases[] = {
        {{}, ControllerOptions::Line::None, 0.0, 0.0},
        {{"--nonlinearity", "1"}, ControllerOptions::Line::None, 0.0, 0.0},
        {{"--controller", "pty"}, ControllerOptions::Line::Pty, 0.6, 1.2},
        {{"--controller-link", "/tmp/c"}, ControllerOptions::Line::Pty, 0.6, 1.2},
        {{"--controller", "tcp:5025"}, ControllerOptions::Line::Tcp, 0.6, 1.2},
        {{"--controller", "pty", "--offset-error", "0", "--gain-error", "0"},
         ControllerOptions::Line::Pty,
         0.0,
         0.0},
        {{"--gain-error", "2", "--controller", "pty"}, ControllerOptions::Line::Pty, 0.6, 2.0},
    };
    for (const Case& c : cases) {
        const SimulatorArguments a = ParseSimulatorArguments(c.args);
        ASSERT_EQ(a.outcome, Outcome::Run) << a.error;
        // The argument count is printed merely as a hint to which row failed.
        EXPECT_EQ(a.options.controller.line, c.line) << c.args.size();
        EXPECT_DOUBLE_EQ(a.options.board.offsetErrorPct, c.offset) << c.args.size();
        EXPECT_DOUBLE_EQ(a.options.board.gainErrorPct, c.gain) << c.args.size();
    }
    const SimulatorArguments linked = ParseSimulatorArguments({"--controller-link", "/tmp/c"});
    EXPECT_EQ(linked.options.controller.ptyLink, "/tmp/c");
    EXPECT_EQ(ParseSimulatorArguments({"--controller", "tcp:5025"}).options.controller.tcpPort, 5025);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its table.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    // A piece of text the message must contain: usually the option, in one case the bad value
    // itself, and "exclude" for two options that cannot go together. Rewording a message is free
    // as long as this piece stays.
    const char* errorMentions;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// BadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadArguments : public testing::TestWithParam<BadCase> {};

// Checks the outcome and the text together, so that a list refused for some other reason does not
// pass unnoticed when its message names a different option.
TEST_P(BadArguments, AreRefusedWithAMessageNamingThem) {
    const SimulatorArguments a = ParseSimulatorArguments(GetParam().args);
    EXPECT_EQ(a.outcome, Outcome::Error);
    EXPECT_NE(a.error.find(GetParam().errorMentions), std::string::npos) << a.error;
}

// Many values sit just past a limit: 256 for a byte, 0x10000 for a register, and "280+11", which
// ends at register 290 while the map ends at 289. Others would get through a careless conversion:
// "96OO" starts with digits, "nan" is accepted by the standard number functions, and the device ID
// ending in G has the right length. When a limit changes, change the case to the new first refused
// value.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArguments,
    testing::Values(
        BadCase{"UnknownOption", {"--bogus"}, "--bogus"}, BadCase{"MissingValue", {"--baud"}, "--baud"},
        BadCase{"BaudNotANumber", {"--baud", "96OO"}, "96OO"}, BadCase{"BaudZero", {"--baud", "0"}, "--baud"},
        BadCase{"BaudNegative", {"--baud", "-9600"}, "--baud"},
        BadCase{"ParityX", {"--parity", "X"}, "--parity"},
        BadCase{"ParityLowerCase", {"--parity", "n"}, "--parity"},
        BadCase{"DataBits9", {"--data-bits", "9"}, "--data-bits"},
        BadCase{"StopBitsOneAndHalf", {"--stop-bits", "1.5"}, "--stop-bits"},
        BadCase{"SlaveZero", {"--slave", "0"}, "--slave"},
        BadCase{"DeviceIdShort", {"--device-id", "0011"}, "--device-id"},
        BadCase{"DeviceIdNotHex", {"--device-id", "0011223344556677889900AG"}, "--device-id"},
        BadCase{"FaultUnknown", {"--fault", "bogus"}, "--fault"},
        BadCase{"RefusedWithoutCount", {"--refuse-reads", "132"}, "--refuse-reads"},
        BadCase{"RefusedNone", {"--refuse-reads", "132+0"}, "--refuse-reads"},
        BadCase{"RefusedPastTheMap", {"--ignore-reads", "280+11"}, "--ignore-reads"},
        BadCase{"RefusedNegative", {"--ignore-reads", "-1+2"}, "--ignore-reads"},
        BadCase{"FaultEveryZero", {"--fault", "echo:every=0"}, "--fault"},
        BadCase{"FaultRateAboveOne", {"--fault", "echo:rate=1.5"}, "--fault"},
        BadCase{"FaultHowUnknown", {"--fault", "echo:often"}, "--fault"},
        BadCase{"WriteFaultUnknownFate", {"--write-fault", "lose:190=1"}, "--write-fault"},
        BadCase{"WriteFaultWithoutValue", {"--write-fault", "drop:190"}, "--write-fault"},
        BadCase{"WriteFaultValueTooBig", {"--write-fault", "drop:190=0x10000"}, "--write-fault"},
        BadCase{"WriteFaultTimesZero", {"--write-fault", "refuse:190=1:times=0"}, "--write-fault"},
        BadCase{"FailWithoutCode", {"--fail", "zero"}, "--fail"},
        BadCase{"FailCodeZero", {"--fail", "zero=0"}, "--fail"},
        BadCase{"FailUnknownStep", {"--fail", "lunch=5"}, "--fail"},
        BadCase{"GarbageOddDigits", {"--garbage", "F"}, "--garbage"},
        BadCase{"TrailingByteTooBig", {"--trailing-byte", "256"}, "--trailing-byte"},
        BadCase{"PressureNan", {"--pressure", "nan"}, "--pressure"},
        BadCase{"DeviceEmpty", {"--device", ""}, "--device"},
        BadCase{"PaceTakesNoValue", {"--pace=1"}, "--pace"},
        BadCase{"DeviceAndPtyLink", {"--device", "/dev/ttyUSB0", "--pty-link", "/tmp/x"}, "exclude"}),
    [](const testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

// A second table for the same test; its prefix must differ from the first one, as the two would
// otherwise produce clashing test names. Port 65536 is one past the largest TCP port. "tcp:"
// without a number is an error although "tcp:0" is fine, and "1,2" shows that the whole text must
// be a number, not just its beginning.
INSTANTIATE_TEST_SUITE_P(
    Controller, BadArguments,
    testing::Values(
        BadCase{"ControllerUnknownLine", {"--controller", "udp:5025"}, "--controller"},
        BadCase{"ControllerPortTooBig", {"--controller", "tcp:65536"}, "--controller"},
        BadCase{"ControllerPortMissing", {"--controller", "tcp:"}, "--controller"},
        BadCase{"ControllerLinkEmpty", {"--controller-link", ""}, "--controller-link"},
        BadCase{"ControllerTcpAndLink", {"--controller", "tcp:0", "--controller-link", "/tmp/c"}, "exclude"},
        BadCase{"FullScaleZero", {"--controller-full-scale", "0"}, "--controller-full-scale"},
        BadCase{"SlewNegative", {"--slew", "-1"}, "--slew"},
        BadCase{"SlewInfinite", {"--slew", "inf"}, "--slew"},
        BadCase{"SettleMsFraction", {"--settle-ms", "0.5"}, "--settle-ms"},
        BadCase{"SettleNoiseNegative", {"--settle-noise", "-0.01"}, "--settle-noise"},
        BadCase{"SilentTakesNoValue", {"--controller-silent=1"}, "--controller-silent"},
        BadCase{"OffsetTooLarge", {"--offset-error", "51"}, "--offset-error"},
        BadCase{"GainNotANumber", {"--gain-error", "1,2"}, "--gain-error"},
        BadCase{"NonlinearityNan", {"--nonlinearity", "nan"}, "--nonlinearity"}),
    [](const testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

} // namespace
