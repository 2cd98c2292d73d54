/*
 * Turns the argument list into a CommandLineReading: an action, together with a text to show, the
 * arguments of an export or certificate, or the options of a run. One parser knows the program's
 * own options and, hidden from the help, those of the Qt toolkit. ReadCommandLine then decides in
 * a fixed order: parse error, help, version, certificate, records export, and last the run options
 * with the rules on which may be combined. The first case that applies returns, so each later
 * block can rely on the earlier ones not applying. Nothing is printed and the process is not ended
 * here; that is left to the caller. NameApplication has to run first, since the version text reads
 * the name and version it stores.
 */
#include "main/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>

#include "app/program.h"
#include "main/export_records.h"
#include "main/print_certificate.h"

namespace {

// "COM3=/dev/ttyUSB0" -> 3, "/dev/ttyUSB0". Nothing for any other shape.
std::optional<std::pair<int, std::string>> ParsePortMapping(const QString& text) {
    // Splits at the first '=', so a device name may itself contain one. In "COM3=/dev/ttyUSB0" it
    // stands at index 4, the least that leaves room for a digit after "COM"; the same test catches
    // -1, when there is no '=' at all.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 4 || !text.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    // Takes what stands between "COM" and '=': for "COM12=/dev/ttyS1" the '=' is at 5, so two
    // characters, "12", are read. "COMx=..." leaves `ok` false.
    const int number = text.mid(3, equals - 3).toInt(&ok);
    const QString device = text.mid(equals + 1);
    // "COM0=...", "COM256=..." and "COM3=" with nothing after it all end here.
    if (!ok || number < 1 || number > 255 || device.isEmpty())
        return std::nullopt;
    return std::make_pair(number, device.toStdString());
}

// The options QGuiApplication takes out of the arguments for itself; they
// are no mistake of the operator's. --help-all lists them.
struct ToolkitOption {
    // Written without dashes, the form in which the parser reports option names.
    const char* name;
    const char* value; // nullptr for a switch
    const char* description;
};
// One table serves both to register these options and to recognise them again, so an entry added
// here is accepted by the parser and also let by in the certificate and export checks. A wrong
// `value` column would make the parser take the following argument as a value, or fail to take it.
constexpr ToolkitOption ToolkitOptions[] = {
    {"platform", "name[:options]", "The window system plugin (xcb, wayland, offscreen, minimal ...)."},
    {"platformpluginpath", "path", "Where to look for window system plugins."},
    {"platformtheme", "theme", "The platform theme."},
    {"plugin", "plugin", "An additional input plugin to load."},
    {"style", "style", "The widget style (the program chooses Fusion itself)."},
    {"stylesheet", "file", "A style sheet for the widgets."},
    {"qwindowgeometry", "geometry", "The main window's geometry (X11: WxH+X+Y)."},
    {"geometry", "geometry", "As -qwindowgeometry (X11)."},
    {"qwindowtitle", "title", "The main window's title."},
    {"title", "title", "As -qwindowtitle (X11)."},
    {"qwindowicon", "icon", "The windows' icon."},
    {"display", "display", "The X11 display to use, e.g. :0."},
    {"session", "session", "Restore a session of the session manager."},
    {"name", "name", "The application name for the X11 resources."},
    {"qwindowscreen", "number", "The screen the main window opens on."},
    {"reverse", nullptr, "Lay the windows out right to left."},
    {"widgetcount", nullptr, "Print the number of widgets left at exit."},
    {"nograb", nullptr, "Never grab the mouse or keyboard (X11)."},
    {"dograb", nullptr, "Grab the mouse and keyboard even in a debugger (X11)."},
    {"sync", nullptr, "Run X11 in synchronous mode (debugging)."},
};

// Registers the table with the parser; without this, parse() would report each of these options as
// unknown. `shown` decides only whether the help lists them, not whether they are accepted.
void AcceptToolkitOptions(QCommandLineParser& parser, bool shown) {
    for (const ToolkitOption& entry : ToolkitOptions) {
        // An empty value name makes the option a switch, and any other text makes it take one
        // value. That is how nullptr in the table becomes "takes nothing".
        QCommandLineOption option(QString::fromLatin1(entry.name), QString::fromLatin1(entry.description),
                                  entry.value != nullptr ? QString::fromLatin1(entry.value) : QString());
        if (!shown)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Compares the whole name, case included.
bool IsToolkitOption(const QString& name) {
    return std::any_of(std::begin(ToolkitOptions), std::end(ToolkitOptions),
                       [&name](const ToolkitOption& option) { return name == QLatin1String(option.name); });
}

// The program's own options, each with its line of help.
void AddOptions(QCommandLineParser& parser) {
    // Shared by the normal parser and the one that --help-all builds, so both texts show the same
    // options. Every name asked for through isSet or value in ReadCommandLine has to be registered
    // here or in the toolkit table; Qt answers an unknown name with a warning and an unset result.
    parser.setApplicationDescription(QStringLiteral(
        "压力变送器调试软件 - Modbus RTU master of a pressure-transmitter calibration board.\n"
        "Settings: $XDG_CONFIG_HOME/dvk3e/DVK3E.INI, records: $XDG_DATA_HOME/dvk3e/DVK3E.db "
        "(~/.config, ~/.local/share where the variable is unset, empty or relative), for root "
        "too. Both stay beside the executable on Windows and when a DVK3E.portable file is "
        "there; a DVK3E.INI already beside the executable is used there, and so is a DVK3E.db "
        "beside it.\n"
        "Records: dvk3e --export-records FILE.csv [--since YYYY-MM-DD] [--local] writes the "
        "calibration records (those started on or after the day, when given) to FILE.csv "
        "as UTF-8 with a byte order mark, and quits; needs no display.\n"
        "Certificate: dvk3e --certificate UUID|SERIAL FILE.pdf [--lang en] [--demo] writes the "
        "calibration certificate of that record (with --demo: of the demo's records) as an A4 PDF, "
        "and quits; needs no display. "
        "Exit codes: 0 written, 2 a wrong command line, 3 no such record (or the records cannot "
        "be read), 4 the file cannot be written."));
    // Registers --help-all along with --help, which is why ReadCommandLine can ask for both.
    parser.addHelpOption();
    parser.addVersionOption();
    // An entry with a third string takes a value, and one with two strings is a switch. Which
    // options may go together is not expressed here; ReadCommandLine checks that after parsing, so
    // a new option may need a place in those checks too.
    parser.addOptions({
        {QStringLiteral("demo"),
         QStringLiteral("Start a simulated calibration board in this process on a pseudo-terminal and point "
                        "the selected port at it. The demo keeps settings and records of its own in "
                        "$XDG_CACHE_HOME/dvk3e/demo (~/.cache/dvk3e/demo), starting there from the defaults; "
                        "the real DVK3E.INI and DVK3E.db are not touched and no line database is used.")},
        {QStringLiteral("service"),
         QStringLiteral("Service mode: keep the frames and menu items that this edition hides.")},
        {QStringLiteral("port"),
         QStringLiteral("Open DEVICE for port COMn (before the settings file's [Ports]). "
                        "May be given more than once."),
         QStringLiteral("COMn=DEVICE")},
        {QStringLiteral("list-ports"), QStringLiteral("Print the serial ports present (device, description, "
                                                      "maker, USB VID:PID, serial number, /dev/serial/by-id "
                                                      "name) and quit; needs no display.")},
        {QStringLiteral("connect"), QStringLiteral("Connect at start, as the connect button does.")},
        {QStringLiteral("screenshot"),
         QStringLiteral("Connect, wait until the board's identity shows, save a picture of the main window "
                        "as PNG to PATH, print the path and quit."),
         QStringLiteral("PATH")},
        {QStringLiteral("board"),
         QStringLiteral("With --demo: options of the simulated board as dvk3e-boardsim takes them, in one "
                        "argument, e.g. \"--fail zero=0x00A5\"."),
         QStringLiteral("OPTIONS")},
        {QStringLiteral("trend"), QStringLiteral("Open the trend window at start; with --screenshot the "
                                                 "picture is of the trend window, once it has a verdict.")},
        {QStringLiteral("check"),
         QStringLiteral("Open the as-left check window at start; with --screenshot the "
                        "picture is of the check window.")},
        {QStringLiteral("big-value"),
         QStringLiteral("Open the big value window at start, as its menu item does.")},
        {QStringLiteral("lang"),
         QStringLiteral("The interface's language: en (English) or zh (Chinese, the default); wins over "
                        "[Setting] Language of the settings file."),
         QStringLiteral("LANG")},
        {QStringLiteral("export-records"),
         QStringLiteral("Write the calibration records to FILE.csv and quit; needs no display. Goes only "
                        "with --since and --local."),
         QStringLiteral("FILE.csv")},
        {QStringLiteral("since"),
         QStringLiteral("With --export-records: only the records started on or after this day."),
         QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("controller"),
         QStringLiteral("The pressure controller's port for this run: COMn (resolved as the board's port, "
                        "[Ports] and --port), a device path, or tcp://HOST:PORT; before [Controller] Port of "
                        "the settings file, which is not changed."),
         QStringLiteral("PORT")},
        {QStringLiteral("auto"),
         QStringLiteral("Run the automatic calibration without a window and quit: connect the board (the "
                        "settings file's port, or --port), choose --device-type, --output-type and --range, "
                        "then 0 %, zero, 100 %, span, 0 %, correction, the check, the one-time write when "
                        "[Check] AutoOtp=1, and vent the controller ([Controller] or --controller). One line "
                        "per stage. Exit status: 0 passed, 1 a step or the check failed, 2 bad arguments or "
                        "settings, 3 the board's line or the controller failed. With --demo on the built-in "
                        "board and controller.")},
        {QStringLiteral("device-type"),
         QStringLiteral("With --auto: the device type as its list shows it, e.g. KT50."),
         QStringLiteral("TEXT")},
        {QStringLiteral("output-type"),
         QStringLiteral("With --auto: the output type as its list shows it, e.g. 'A1(4~20mA)'."),
         QStringLiteral("TEXT")},
        {QStringLiteral("range"), QStringLiteral("With --auto: the range as its list shows it, e.g. 4-20mA."),
         QStringLiteral("TEXT")},
        {QStringLiteral("certificate"),
         QStringLiteral("Write the calibration certificate of the record with this uuid or production serial "
                        "(the newest record of a serial) to the PDF file named after it, and quit; needs no "
                        "display. Goes only with --lang and --demo (the demo's records)."),
         QStringLiteral("UUID|SERIAL")},
        {QStringLiteral("local"),
         QStringLiteral("With --export-records, when a line database is configured but cannot be reached: "
                        "export the rows kept on this computer only.")},
    });
}

// The help text, headed by the program's own name: before any application
// object exists the parser knows no name of its own.
QString HelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
    // The slice starts at the newline itself, so the remaining help follows the new heading on its
    // own line. A text without a newline is replaced by the heading alone.
    return QStringLiteral("Usage: dvk3e [options]") + (firstLineEnd < 0 ? QString() : text.mid(firstLineEnd));
}

} // namespace

// Uses static setters, so it works before an application object exists. Version parts 1, 4 and 2
// give "1.4.2".
void NameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("dvk3e"));
    const ProgramVersion version = BuiltVersion();
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.revision));
}

QString HelpHint() {
    return QStringLiteral("Try 'dvk3e --help' for the options.");
}

// Returns the reason why no window can open, or an empty string when nothing speaks against
// trying. On Windows and macOS the answer is always empty, as neither variable tested below
// applies there.
QString MissingDisplay(bool platformGiven) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(platformGiven);
    return {};
#else
    // A platform named explicitly ends the check whatever its value, because some, such as
    // offscreen, need no display. A variable that is set but empty counts as not set, here and for
    // the two display variables.
    const bool chosen = platformGiven || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (chosen || display)
        return {};
    return QStringLiteral("no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                          "to run without one, start it with QT_QPA_PLATFORM=offscreen");
#endif
}

// `arguments` has to begin with the program's name, since the parser skips the first entry. No
// application object is needed, so the action can be known before deciding which kind to create.
CommandLineReading ReadCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    AddOptions(parser);
    // Hidden, so that --help keeps to the program's own options while the toolkit's still parse.
    AcceptToolkitOptions(parser, false);
    // "-platform offscreen" is one option, as the toolkit reads it, not
    // eight one-letter ones.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    CommandLineReading reading;
    // parse() hands the error back, where process() would print it and end the program. It comes
    // before the help, so "--help --nonsense" is refused instead of showing the help.
    if (!parser.parse(arguments)) {
        reading.action = CommandLineReading::Action::Refuse;
        reading.text = parser.errorText();
        return reading;
    }
    const auto isSet = [&parser](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    // Gives an empty string for an option that was not given and the last value for one given
    // several times; options that may repeat are read with parser.values() instead.
    const auto value = [&parser](const char* name) { return parser.value(QString::fromLatin1(name)); };
    // Filled before the first answer below, so every result except a parse error carries it.
    reading.platformGiven = isSet("platform");
    // A second parser is needed because the first has the toolkit's options registered as hidden.
    // It only formats the text and never parses the arguments.
    if (isSet("help-all")) {
        // The same options, with the toolkit's own shown as well.
        QCommandLineParser all;
        AddOptions(all);
        all.setApplicationDescription(all.applicationDescription() +
                                      QStringLiteral("\nQt toolkit: the options from --platform on are the "
                                                     "toolkit's own, given with one dash or two (-platform "
                                                     "offscreen)."));
        AcceptToolkitOptions(all, true);
        reading.action = CommandLineReading::Action::Help;
        reading.text = HelpText(all);
        return reading;
    }
    // Once the line has parsed, help wins over everything below: "--help --auto" shows the help
    // although --auto lacks its three texts.
    if (isSet("help")) {
        reading.action = CommandLineReading::Action::Help;
        reading.text = HelpText(parser);
        return reading;
    }
    if (isSet("version")) {
        reading.action = CommandLineReading::Action::Version;
        reading.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                       QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return reading;
    }
    // The certificate answers alone, as the export does; its one positional
    // argument is the PDF file.
    if (isSet("certificate")) {
        // Set to Refuse in advance, so each failed check below needs only a text before it
        // returns. The action becomes Certificate only after all of them have passed.
        reading.action = CommandLineReading::Action::Refuse;
        // An empty answer means that certificates can be written; any other text is the reason
        // they can't.
        if (const std::string refusal = CertificateRefusal(); !refusal.empty()) {
            reading.text = QString::fromStdString(refusal);
            return reading;
        }
        // optionNames() lists only the options actually given, so this is a list of what is
        // allowed: an option added to the program later is refused here until it is named.
        // "--certificate 123 --auto out.pdf" stops at "auto".
        for (const QString& name : parser.optionNames()) {
            if (name != QLatin1String("certificate") && name != QLatin1String("lang") &&
                name != QLatin1String("demo") && !IsToolkitOption(name)) {
                reading.text = QStringLiteral("--certificate does not go with \"--%1\".").arg(name);
                return reading;
            }
        }
        // In "--certificate 123 out.pdf" the parser takes 123 as the option's value and leaves
        // out.pdf as the one positional argument. With "--certificate out.pdf" alone, out.pdf
        // becomes the key and no file is left, hence the wording "after the key".
        const QStringList files = parser.positionalArguments();
        if (files.size() != 1) {
            reading.text =
                files.isEmpty()
                    ? QStringLiteral("--certificate wants the name of the PDF file after the key.")
                    : QStringLiteral("--certificate writes one file, not also '%1'.").arg(files.at(1));
            return reading;
        }
        // The key is trimmed for this test and again when it is stored, so one of blanks only is
        // refused and " 123 " is passed on as "123".
        if (value("certificate").trimmed().isEmpty()) {
            reading.text = QStringLiteral("--certificate wants a record's uuid or production serial.");
            return reading;
        }
        reading.action = CommandLineReading::Action::Certificate;
        reading.certificateKey = value("certificate").trimmed().toStdString();
        reading.certificateFile = files.first().toStdString();
        reading.line.language = value("lang");
        reading.line.demo = isSet("demo");
#ifndef DVK3E_HAVE_SIM
        if (reading.line.demo) {
            // Takes back the action set above; the fields already filled stay in the result, so a
            // caller has to look at the action first.
            reading.action = CommandLineReading::Action::Refuse;
            reading.text =
                QStringLiteral("--demo: this build has no board simulator (libmodbus was missing).");
        }
#endif
        return reading;
    }
    // Only the certificate takes a positional argument, so from here on a stray word is an error.
    // It also catches a value left behind by a switch, as in "--connect COM3".
    if (!parser.positionalArguments().isEmpty()) {
        reading.action = CommandLineReading::Action::Refuse;
        reading.text = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return reading;
    }
    // Changes `reading` in place and returns a copy of it, so that a check can end with a single
    // `return refuse(...)`. It doesn't leave the function by itself.
    const auto refuse = [&reading](const QString& text) {
        reading.action = CommandLineReading::Action::Refuse;
        reading.text = text;
        return reading;
    };

    // The records export answers alone, without a window; the toolkit's
    // options are let by, as they are for the window.
    if (isSet("export-records")) {
        // Asked before the options are compared, so where an export is impossible that reason is
        // given first.
        if (const std::string refusal = RecordsExportRefusal(); !refusal.empty())
            return refuse(QString::fromStdString(refusal));
        // Narrower than the certificate's choice: --lang and --demo are refused here.
        const QStringList exportOptions = {QStringLiteral("export-records"), QStringLiteral("since"),
                                           QStringLiteral("local")};
        for (const QString& name : parser.optionNames()) {
            if (!exportOptions.contains(name) && !IsToolkitOption(name))
                return refuse(QStringLiteral("--export-records does not go with \"--%1\".").arg(name));
        }
        // Rebuilds a plain argument list in a fixed order, whatever order the operator used:
        // "--local --export-records a.csv" becomes "--export-records a.csv --local".
        auto& exportArguments = reading.exportArguments;
        exportArguments = {"--export-records", value("export-records").toStdString()};
        // Every --since is passed on in the order given, and its text is not checked as a day at
        // this point.
        for (const QString& day : parser.values(QStringLiteral("since")))
            exportArguments.insert(exportArguments.end(), {"--since", day.toStdString()});
        if (isSet("local"))
            exportArguments.emplace_back("--local");
        reading.action = CommandLineReading::Action::ExportRecords;
        return reading;
    }
    // Reached only without --export-records, so either option alone has nothing to act on and is
    // refused instead of being silently ignored.
    for (const char* name : {"since", "local"}) {
        if (isSet(name))
            return refuse(
                QStringLiteral("--%1 goes only with --export-records.").arg(QString::fromLatin1(name)));
    }

    // A reference into the result: whatever is stored through it is part of what `return reading`
    // hands out.
    CommandLine& line = reading.line;
    line.demo = isSet("demo");
    line.service = isSet("service");
    line.trend = isSet("trend");
    line.check = isSet("check");
    line.bigValue = isSet("big-value");
    line.screenshot = value("screenshot");
    line.language = value("lang");
    // --screenshot implies connecting, since the picture waits for the board's identity. The test
    // is on the value, so an empty path requests neither.
    line.connect = isSet("connect") || !line.screenshot.isEmpty();
    line.controller = value("controller");
    line.autoRun = isSet("auto");
    line.deviceType = value("device-type");
    line.outputType = value("output-type");
    line.range = value("range");
    // These three and --auto go all together or not at all: "--auto --range 4-20mA" is refused for
    // the missing --device-type, and "--range 4-20mA" alone because --auto is missing. Only their
    // presence is tested here; the texts are compared with the lists in RunAutoCalibration, as the
    // lists are read from the running program.
    for (const char* name : {"device-type", "output-type", "range"}) {
        if (line.autoRun && !isSet(name))
            return refuse(QStringLiteral("--auto needs --%1.").arg(QString::fromLatin1(name)));
        if (!line.autoRun && isSet(name))
            return refuse(QStringLiteral("--%1 goes only with --auto.").arg(QString::fromLatin1(name)));
    }
    if (line.autoRun) {
        // These need a window or ask for a different kind of run, so the conflict is reported
        // instead of dropping one of the two.
        for (const char* name : {"screenshot", "trend", "big-value", "connect", "list-ports"}) {
            if (isSet(name))
                return refuse(QStringLiteral("--auto runs without a window and does not go with --%1.")
                                  .arg(QString::fromLatin1(name)));
        }
        line.connect = false;
    }
    // Each --board text is cut at blanks and the pieces of all of them are joined in order:
    // "--fail zero=0x00A5" gives two arguments. Repeated blanks leave no empty pieces. Quotes have
    // no meaning here, so a single argument can't contain a blank.
    for (const QString& options : parser.values(QStringLiteral("board")))
        line.boardArguments += options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // One wrong mapping refuses the whole command line. When the same number is given twice the
    // later device replaces the earlier: "--port COM3=/dev/ttyS0 --port COM3=/dev/ttyS1" leaves
    // /dev/ttyS1 for 3.
    for (const QString& mapping : parser.values(QStringLiteral("port"))) {
        const auto parsed = ParsePortMapping(mapping);
        if (!parsed)
            return refuse(
                QStringLiteral("--port wants COMn=DEVICE with n from 1 to 255, not \"%1\".").arg(mapping));
        line.ports[parsed->first] = parsed->second;
    }
#ifndef DVK3E_HAVE_SIM
    if (line.demo)
        return refuse(QStringLiteral("--demo: this build has no board simulator (libmodbus was missing)."));
#endif
    // Comes last, so a wrong option beside --list-ports is still refused. Without it the action
    // keeps the value a new CommandLineReading starts with.
    if (isSet("list-ports"))
        reading.action = CommandLineReading::Action::ListPorts;
    return reading;
}
