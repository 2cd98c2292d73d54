/*
 * Turns the simulator's command line into filled options, a request for help, or an error with its
 * text. The main loop splits off an option's name and value, IsKnown vets the name, and Apply
 * converts the value and stores it in the line, board, fault or controller settings. The small
 * parsers under Apply answer bad text with an empty optional or false, and the first failure ends
 * the parsing. Checks that concern two options, and defaults that hang on another option, wait
 * until the loop is over, so the order of the options does not matter to them.
 */
#include "sim/simulator_arguments.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace {

// StepFromName casts the index here to BoardStep, so the names must stand in the order of that
// enum, with device-code at index 0.
constexpr std::string_view StepNames[BoardStepCount] = {"device-code", "search",     "zero",
                                                        "span",        "correction", "otp"};

// Takes a whole number, decimal or in hex after 0x, when it fills the entire text and lies within
// both bounds: "0x10" gives 16, "010" gives ten and not eight, "12a" gives nothing. from_chars
// skips no blanks and takes no plus sign, and a number too large for long long comes back as an
// error code instead of wrapping.
std::optional<long long> ParseInteger(std::string_view text, long long minValue, long long maxValue) {
    int base = 10;
    // from_chars knows no 0x prefix, so it is cut off here. A bare "0x" is too short to qualify,
    // goes through as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < minValue ||
        value > maxValue)
        return std::nullopt;
    return value;
}

// The same rule for a fraction: the whole text must be used, and the bounds themselves are
// allowed. from_chars also reads "inf" and "nan"; nan would slip past the two range comparisons,
// which are false for it, so isfinite has to refuse it.
std::optional<double> ParseNumber(std::string_view text, double minValue, double maxValue) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < minValue || value > maxValue)
        return std::nullopt;
    return value;
}

// Reads two digits to a byte without separators or 0x, so "FF0A" gives FF and 0A. Empty text and
// an odd number of digits are refused.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (ec != std::errc() || end != text.data() + i + 2)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::optional<BoardStep> StepFromName(std::string_view name) {
    for (int i = 0; i < BoardStepCount; ++i) {
        if (StepNames[i] == name)
            return static_cast<BoardStep>(i);
    }
    return std::nullopt;
}

// "KIND", "KIND:every=N" or "KIND:rate=P".
bool ParseFault(std::string_view text, FaultSettings& faults) {
    const std::size_t colon = text.find(':');
    const auto kind = LineFaultFromName(text.substr(0, colon));
    if (!kind)
        return false;
    // The every and rate forms set separate fields of the kind's trigger, so giving both forms for
    // one kind sets both, while repeating one form replaces its number.
    FaultTrigger& trigger = faults[*kind];
    if (colon == std::string_view::npos) {
        trigger.everyNth = 1;
        return true;
    }
    const std::string_view how = text.substr(colon + 1);
    // Of "bad-crc:every=5" the part "every=5" is left here, and the number starts after the six
    // characters of "every="; 0 is refused.
    if (how.starts_with("every=")) {
        const auto n = ParseInteger(how.substr(6), 1, 1000000);
        if (!n)
            return false;
        trigger.everyNth = static_cast<unsigned>(*n);
        return true;
    }
    if (how.starts_with("rate=")) {
        const auto rate = ParseNumber(how.substr(5), 0.0, 1.0);
        if (!rate)
            return false;
        trigger.rate = *rate;
        return true;
    }
    return false;
}

// "drop:REG=VALUE" or "refuse:REG=VALUE", with ":times=N" to stop after N arrivals.
bool ParseWriteFault(std::string_view text, FaultSettings& faults) {
    // Filled as a local and appended only at the end, so refused text leaves no half-made entry.
    // Repeated options add entries instead of replacing the last one.
    WriteFault fault;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view fate = text.substr(0, colon);
    if (fate == "drop")
        fault.fate = WriteFate::Dropped;
    else if (fate == "refuse")
        fault.fate = WriteFate::Refused;
    else
        return false;
    std::string_view rest = text.substr(colon + 1);
    // The ending is cut off before the equals sign is looked for; otherwise "drop:190:times=1"
    // would be split at the sign inside ":times=". For "drop:190=0x4003:times=1" the ending is
    // found at 10, its number starts 7 further on, and "190=0x4003" is left, giving register 190
    // and value 0x4003. Without the ending, times keeps the default of WriteFault.
    if (const std::size_t times = rest.find(":times="); times != std::string_view::npos) {
        const auto n = ParseInteger(rest.substr(times + 7), 1, 1000000);
        if (!n)
            return false;
        fault.times = static_cast<unsigned>(*n);
        rest = rest.substr(0, times);
    }
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos)
        return false;
    // The whole 16-bit address range is accepted, beyond the registers the board has.
    const auto reg = ParseInteger(rest.substr(0, equals), 0, 0xFFFF);
    const auto value = ParseInteger(rest.substr(equals + 1), 0, 0xFFFF);
    if (!reg || !value)
        return false;
    fault.reg = static_cast<std::uint16_t>(*reg);
    fault.value = static_cast<std::uint16_t>(*value);
    faults.writes.push_back(fault);
    return true;
}

// Takes "STEP=CODE": "zero=7" puts 7 into the slot of the zero step. Code 0 is refused. One option
// fills one slot, so several steps can be set to fail by repeating it, and a second code for the
// same step replaces the first.
bool ParseFail(std::string_view text, BoardConfig& board) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return false;
    const auto step = StepFromName(text.substr(0, equals));
    const auto code = ParseInteger(text.substr(equals + 1), 1, 0xFFFF);
    if (!step || !code)
        return false;
    board.failCodes[static_cast<std::size_t>(*step)] = static_cast<std::uint16_t>(*code);
    return true;
}

// Splits 24 hex digits into three 32-bit words, first word first: "0123456789ABCDEF00000001" gives
// 0x01234567, 0x89ABCDEF and 1. The length is checked before anything else because the pointers
// below reach up to offset 24 without a check of their own. A bad digit in a later group leaves
// the earlier words stored, but the caller then ends with an error.
bool ParseDeviceId(std::string_view text, BoardConfig& board) {
    if (text.size() != 24)
        return false;
    for (std::size_t k = 0; k < 3; ++k) {
        std::uint32_t part = 0;
        const char* first = text.data() + 8 * k;
        const auto [end, ec] = std::from_chars(first, first + 8, part, 16);
        if (ec != std::errc() || end != first + 8)
            return false;
        board.deviceId[k] = part;
    }
    return true;
}

// "FIRST+COUNT": registers of the board's map, at least one.
bool ParseRegisterRange(std::string_view text, int& first, int& count) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos)
        return false;
    const auto f = ParseInteger(text.substr(0, plus), 0, BoardRegisterCount - 1);
    const auto n = ParseInteger(text.substr(plus + 1), 1, BoardRegisterCount);
    // Each part can be in bounds while the range runs over the end: with 290 registers 288+2 ends
    // at the last one, 289, and is taken, while 288+3 is refused. The sum is of long long values,
    // so it cannot overflow.
    if (!f || !n || *f + *n > BoardRegisterCount)
        return false;
    first = static_cast<int>(*f);
    count = static_cast<int>(*n);
    return true;
}

// One option with its value; false when the value does not fit.
bool Apply(std::string_view name, std::string_view value, SimulatorOptions& o) {
    // Converts the option's value into target, whatever its integer type, and leaves target alone
    // on failure. The cast does not check anything, so the bounds passed in must fit the field.
    auto integer = [&](long long minValue, long long maxValue, auto& target) {
        const auto v = ParseInteger(value, minValue, maxValue);
        if (v)
            target = static_cast<std::remove_reference_t<decltype(target)>>(*v);
        return v.has_value();
    };
    BoardConfig& b = o.board;
    FaultSettings& f = o.faults;
    if (name == "--device") {
        o.device = value;
        // An empty path has a meaning of its own further on: RtuSlave takes an empty device for
        // its own pseudo-terminal and an empty link for no link. It is therefore refused here
        // instead of passing for an option that was not given.
        return !value.empty();
    }
    if (name == "--pty-link") {
        o.ptyLink = value;
        return !value.empty();
    }
    // The bounds are wider than the list of rates in SpeedConstant; 250000 passes here, and on our
    // own pseudo-terminal the speed is then left as it was.
    if (name == "--baud")
        return integer(50, 4000000, o.baud);
    if (name == "--parity") {
        if (value != "N" && value != "E" && value != "O")
            return false;
        o.parity = value[0];
        return true;
    }
    if (name == "--data-bits")
        return integer(5, 8, o.dataBits);
    if (name == "--stop-bits")
        return integer(1, 2, o.stopBits);
    if (name == "--slave")
        return integer(1, 247, o.slave);
    if (name == "--device-id")
        return ParseDeviceId(value, b);
    if (name == "--firmware")
        return integer(-32768, 32767, b.firmwareVersion);
    if (name == "--edition")
        return integer(-32768, 32767, b.editionCode);
    if (name == "--serial")
        return integer(0, 0xFFFFFFFFLL, b.serialNumber);
    if (name == "--device-code")
        return integer(0, 0x0FFF, b.deviceCode);
    if (name == "--bank-flags")
        return integer(0, 0xFFFF, b.bankFlags);
    if (name == "--mode-flags")
        return integer(0, 0xFFFF, b.modeFlags);
    if (name == "--pressure") {
        const auto v = ParseNumber(value, -1.0, 2.0);
        if (v)
            b.pressure = *v;
        return v.has_value();
    }
    if (name == "--noise")
        return integer(0, 10000, b.noise);
    if (name == "--follow-ms")
        return integer(0, 600000, b.followMs);
    if (name == "--ready-ms")
        return integer(0, 600000, b.stepMs[static_cast<std::size_t>(BoardStep::DeviceCode)]);
    if (name == "--step-ms") {
        int ms = 0;
        if (!integer(0, 600000, ms))
            return false;
        // Starts at 1 to spare slot 0, the device code, which has --ready-ms of its own; the two
        // options can therefore come in either order.
        for (std::size_t i = 1; i < b.stepMs.size(); ++i)
            b.stepMs[i] = ms;
        return true;
    }
    if (name == "--fail")
        return ParseFail(value, b);
    if (name == "--seed") {
        if (!integer(0, 0xFFFFFFFFLL, b.seed))
            return false;
        f.seed = b.seed;
        return true;
    }
    if (name == "--fault")
        return ParseFault(value, f);
    if (name == "--write-fault")
        return ParseWriteFault(value, f);
    if (name == "--late-ms")
        return integer(0, 600000, f.lateMs);
    if (name == "--split-pieces")
        return integer(1, 256, f.splitPieces);
    if (name == "--split-gap-ms")
        return integer(0, 600000, f.splitGapMs);
    if (name == "--trailing-byte")
        return integer(0, 0xFF, f.trailingByte);
    if (name == "--garbage") {
        const auto bytes = ParseHexBytes(value);
        if (bytes)
            f.garbage = *bytes;
        return bytes.has_value();
    }
    if (name == "--wrong-slave")
        return integer(0, 255, f.wrongSlave);
    if (name == "--exception-code")
        return integer(1, 255, f.exceptionCode);
    if (name == "--reopen-ms")
        return integer(0, 600000, f.reopenMs);
    ControllerOptions& c = o.controller;
    auto number = [&](double minValue, double maxValue, double& target) {
        const auto v = ParseNumber(value, minValue, maxValue);
        if (v)
            target = *v;
        return v.has_value();
    };
    if (name == "--controller") {
        if (value == "pty") {
            c.line = ControllerOptions::Line::Pty;
            return true;
        }
        if (!value.starts_with("tcp:"))
            return false;
        const auto port = ParseInteger(value.substr(4), 0, 65535);
        if (!port)
            return false;
        c.line = ControllerOptions::Line::Tcp;
        c.tcpPort = static_cast<int>(*port);
        return true;
    }
    if (name == "--controller-link") {
        c.ptyLink = value;
        // A link implies a pseudo-terminal, but a TCP line chosen earlier is kept, so that the
        // check after the main loop can report the clash whichever option came first.
        if (c.line == ControllerOptions::Line::None)
            c.line = ControllerOptions::Line::Pty;
        return !value.empty();
    }
    if (name == "--controller-full-scale")
        return number(0.001, 1e6, c.model.fullScale);
    if (name == "--slew")
        return number(0.001, 1e6, c.model.slewPerSecond);
    if (name == "--settle-ms")
        return integer(0, 600000, c.model.settleMs);
    if (name == "--settle-noise")
        return number(0.0, 1e4, c.model.settleNoise);
    if (name == "--offset-error")
        return number(-50.0, 50.0, b.offsetErrorPct);
    if (name == "--gain-error")
        return number(-50.0, 50.0, b.gainErrorPct);
    if (name == "--nonlinearity")
        return number(-50.0, 50.0, b.nonlinearityPct);
    if (name == "--refuse-reads" || name == "--ignore-reads") {
        // Both options write the same reply kind and the same range, so there is one such range at
        // a time and the later option replaces the earlier.
        f.refusedReply = name == "--refuse-reads" ? LineFault::ExceptionReply : LineFault::NoReply;
        return ParseRegisterRange(value, f.refusedFirst, f.refusedCount);
    }
    // A name that IsKnown lists but no branch above handles ends up here, and the caller reports
    // it as a bad value.
    return false;
}

// Apply answers false both for a bad value and for a name it does not handle, so names are checked
// here first to get the right message. A new option with a value needs an entry in this list as
// well as a branch in Apply. Options without a value are not listed because the main loop handles
// them before, which makes "--pace=1" an unknown option.
bool IsKnown(std::string_view name) {
    static constexpr std::string_view Names[] = {"--device",
                                                 "--pty-link",
                                                 "--baud",
                                                 "--parity",
                                                 "--data-bits",
                                                 "--stop-bits",
                                                 "--slave",
                                                 "--device-id",
                                                 "--firmware",
                                                 "--edition",
                                                 "--serial",
                                                 "--device-code",
                                                 "--bank-flags",
                                                 "--mode-flags",
                                                 "--pressure",
                                                 "--noise",
                                                 "--follow-ms",
                                                 "--ready-ms",
                                                 "--step-ms",
                                                 "--fail",
                                                 "--seed",
                                                 "--fault",
                                                 "--late-ms",
                                                 "--split-pieces",
                                                 "--split-gap-ms",
                                                 "--trailing-byte",
                                                 "--garbage",
                                                 "--wrong-slave",
                                                 "--exception-code",
                                                 "--reopen-ms",
                                                 "--write-fault",
                                                 "--refuse-reads",
                                                 "--ignore-reads",
                                                 "--controller",
                                                 "--controller-link",
                                                 "--controller-full-scale",
                                                 "--slew",
                                                 "--settle-ms",
                                                 "--settle-noise",
                                                 "--offset-error",
                                                 "--gain-error",
                                                 "--nonlinearity"};
    for (std::string_view known : Names) {
        if (known == name)
            return true;
    }
    return false;
}

} // namespace

// Walks the arguments once and returns at the first help request or error; what follows is not
// looked at, so "--help --bogus" gives help and "--bogus --help" an error. The string views point
// into args, which outlives the loop.
SimulatorArguments ParseSimulatorArguments(const std::vector<std::string>& args) {
    SimulatorArguments result;
    bool offsetGiven = false;
    bool gainGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.outcome = SimulatorArguments::Outcome::Help;
            return result;
        }
        if (arg == "--verbose" || arg == "-v") {
            result.options.verbose = true;
            continue;
        }
        if (arg == "--pace") {
            result.options.pace = true;
            continue;
        }
        if (arg == "--controller-silent" || arg == "--controller-error") {
            (arg == "--controller-silent" ? result.options.controller.model.silent
                                          : result.options.controller.model.refuseSetPoints) = true;
            continue;
        }
        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        // Splits at the first equals sign, as values can hold more of them:
        // "--write-fault=drop:190=0x4003" has the value "drop:190=0x4003". An empty value after
        // the sign counts as given and is left for Apply to judge.
        if (const std::size_t equals = arg.find('=');
            arg.starts_with("--") && equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        // Checked before a value is looked for, so that a misspelt option at the end is called
        // unknown and not short of a value.
        if (!IsKnown(name)) {
            result.outcome = SimulatorArguments::Outcome::Error;
            result.error = "unknown option " + std::string(arg);
            return result;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                result.outcome = SimulatorArguments::Outcome::Error;
                result.error = std::string(name) + " needs a value";
                return result;
            }
            // The next argument is the value whatever it starts with, which lets "--pressure -0.5"
            // work. The increment keeps the loop from reading it as an option.
            value = args[++i];
        }
        if (name == "--offset-error")
            offsetGiven = true;
        if (name == "--gain-error")
            gainGiven = true;
        if (!Apply(name, value, result.options)) {
            result.outcome = SimulatorArguments::Outcome::Error;
            result.error = "bad value for " + std::string(name) + ": " + std::string(value);
            return result;
        }
    }
    if (!result.options.device.empty() && !result.options.ptyLink.empty()) {
        result.outcome = SimulatorArguments::Outcome::Error;
        result.error = "--device and --pty-link exclude each other";
        return result;
    }
    ControllerOptions& controller = result.options.controller;
    if (controller.line == ControllerOptions::Line::Tcp && !controller.ptyLink.empty()) {
        result.outcome = SimulatorArguments::Outcome::Error;
        result.error = "--controller tcp:PORT and --controller-link exclude each other";
        return result;
    }
    // With a controller beside it the transmitter needs calibrating, unless told otherwise.
    if (controller.line != ControllerOptions::Line::None) {
        // The flags tell a missing option from a given zero: with "--controller pty --gain-error
        // 0" the gain error stays 0 and only the offset error gets its default. This waits for the
        // end of the loop because the controller option may come after the error options.
        if (!offsetGiven)
            result.options.board.offsetErrorPct = DefaultOffsetErrorPct;
        if (!gainGiven)
            result.options.board.gainErrorPct = DefaultGainErrorPct;
    }
    return result;
}

// The text is typed by hand: the defaults in parentheses, the ranges and the register count are
// not taken from the code, so a change to Apply, IsKnown or a default has to be made here too. The
// raw string ends at the first closing parenthesis followed directly by a double quote, a pair the
// text must therefore not contain.
std::string SimulatorUsage() {
    return R"(Usage: dvk3e-boardsim [options]

A pressure-transmitter calibration board in software: a Modbus RTU slave with
the board's 290 holding registers, its identity, a live measured value and its
reactions to the command word in register 190. Runs until interrupted.

Line:
  --device PATH        serve this serial device, e.g. one end of
                       socat pty,raw,echo=0,link=END1 pty,raw,echo=0,link=END2
  --pty-link PATH      serve a pseudo-terminal of our own and put a symlink to
                       it at PATH (without --device and --pty-link the
                       terminal's own name is printed)
  --baud N             line speed (9600)
  --parity N|E|O       parity (N)
  --data-bits 5..8     data bits (8)
  --stop-bits 1|2      stop bits (1)
  --slave N            slave address 1..247 (1)
  --pace               replies at the speed of the line: each character takes
                       its start, data, parity and stop bits at --baud, and the
                       request's own line time passes before the reply starts,
                       so a pseudo-terminal behaves like a real line

Board:
  --device-id HEX      identity, 24 hex digits as the program shows it
  --firmware N         firmware version x 100 (325)
  --edition N          edition code (5101)
  --serial N           board serial number (23050117)
  --device-code N      device code at power-up, 0 for none (0)
  --bank-flags N       bank flags at power-up (0x0002)
  --mode-flags N       mode flags at power-up (0x0001)
  --pressure F         applied pressure, 0 = zero point, 1 = span point (0)
  --noise N            peak noise of the measured value in thousandths (2)
  --follow-ms N        time constant of the output after a pressure change (400)
  --ready-ms N         ready flag after a device code (300)
  --step-ms N          running time of search, zero, span, correction, OTP write
  --fail STEP=CODE     STEP ends failed with error CODE; STEP is one of
                       device-code, search, zero, span, correction, otp
  --seed N             seed of noise and fault rates (1)
  --offset-error PCT   the transmitter's offset before the zero step, in % of
                       the output span (0.6 with a controller, else 0)
  --gain-error PCT     its gain error before the span step, in % of the output
                       span at the span point (1.2 with a controller, else 0)
  --nonlinearity PCT   its nonlinearity, PCT % of the output span at mid-range
                       following 4x(1-x), which no step removes (0)

Pressure controller (SCPI-style lines; commands end in LF or CR LF, answers in
CR LF; its pressure, as a fraction of its full scale, is the board's applied
pressure):
  --controller pty     serve it on a pseudo-terminal of its own (its name is
                       printed)
  --controller tcp:PORT
                       serve it on 127.0.0.1:PORT, one client at a time; 0
                       takes a free port (printed)
  --controller-link PATH
                       on a pseudo-terminal, with a symlink to it at PATH
  --controller-full-scale X
                       highest set point, the span point (1600, in kPa)
  --slew X             speed towards the set point, units a second (400)
  --settle-ms N        time constant of the last approach (200)
  --settle-noise X     peak noise of a reading, in the unit (0.02)
  --controller-silent  it takes no command and answers nothing
  --controller-error   it refuses every set point: -221,"Settings conflict"
  Commands: *IDN? (DVK3E-SIM,PC-1,0001,1.0); :SOUR:PRES:LEV:IMM:AMPL X (set
  point, refused with -222,"Data out of range" below 0 or above full scale);
  :OUTP:STAT ON|OFF (off: the pressure holds); :SOUR:PRES:LEV:IMM:AMPL:VENT 1
  (to 0 at the slew rate, output off); :SENS:PRES? (:SENS:PRES 123.456);
  :SYST:ERR? (0,"No error" or the oldest error); *CLS. Anything else queues
  -113,"Undefined header"; a line over 256 bytes is dropped with
  -363,"Input buffer overrun".

Faults between the board and the line, KIND one of no-reply, late-reply,
split-reply, bad-crc, wrong-slave, trailing-byte, leading-garbage, exception,
echo, close-line:
  --fault KIND:every=N every N-th reply (KIND alone: every reply)
  --fault KIND:rate=P  each reply with probability P (0..1)
  --late-ms N          delay of a late reply (1500)
  --split-pieces N     pieces of a split reply (3)
  --split-gap-ms N     pause between the pieces (40)
  --trailing-byte N    the extra byte after a reply (0)
  --garbage HEX        bytes before a reply (FF)
  --wrong-slave N      address of a wrong-slave reply, 0 for ours + 1 (0)
  --exception-code N   code of an exception reply (4)
  --reopen-ms N        the line comes back this long after closing (1000)
  --write-fault drop:REG=VALUE
                       the write of VALUE to register REG (function 06, or the
                       first of 10) is lost on the line: never served, no reply
  --write-fault refuse:REG=VALUE
                       ... answered with an exception (--exception-code) and not
                       served; either with :times=N for its next N arrivals only,
                       e.g. --write-fault drop:190=0x4003:times=1
  --refuse-reads F+N   reads that touch registers F..F+N-1 get an exception
                       reply, other requests are served (F 0..289, N 1..290)
  --ignore-reads F+N   the same reads get no reply at all

  --verbose, -v        every request and reply on stderr
  --help, -h           this text

Values accept decimal or 0x-prefixed hex; --name=value works too.
)";
}
