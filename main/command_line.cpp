#include "main/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "app/program.h"

namespace {

// "COM3=/dev/ttyUSB0" -> 3, "/dev/ttyUSB0". Nothing for any other shape.
std::optional<std::pair<int, std::string>> ParsePortMapping(const QString& text) {
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 4 || !text.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const int number = text.mid(3, equals - 3).toInt(&ok);
    const QString device = text.mid(equals + 1);
    if (!ok || number < 1 || number > 255 || device.isEmpty())
        return std::nullopt;
    return std::make_pair(number, device.toStdString());
}

// The options QGuiApplication takes out of the arguments for itself; they
// are no mistake of the operator's.
void AcceptToolkitOptions(QCommandLineParser& parser) {
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "style",
                             "stylesheet", "qwindowgeometry", "geometry", "qwindowtitle", "title",
                             "qwindowicon", "display", "session", "name", "qwindowscreen"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

void NameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("dvk3e"));
    const ProgramVersion version = BuiltVersion();
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.revision));
}

QString HelpHint() {
    return QStringLiteral("Try 'dvk3e --help' for the options.");
}

QString MissingDisplay(bool platformGiven) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(platformGiven);
    return {};
#else
    const bool chosen = platformGiven || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (chosen || display)
        return {};
    return QStringLiteral("no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                          "to run without one, start it with QT_QPA_PLATFORM=offscreen");
#endif
}

CommandLineReading ReadCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("压力变送器调试软件 - Modbus RTU master of a pressure-transmitter calibration board.\n"
                       "Settings: DVK3E.INI beside the executable when it is there or that folder is "
                       "writable, else $XDG_CONFIG_HOME/dvk3e/DVK3E.INI (~/.config/dvk3e/DVK3E.INI "
                       "when XDG_CONFIG_HOME is not set).\n"
                       "Records: dvk3e --export-records FILE.csv [--since YYYY-MM-DD] writes the "
                       "calibration records (those started on or after the day, when given) to FILE.csv "
                       "as UTF-8 with a byte order mark, and quits; needs no display."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Start a simulated calibration board in this process on a "
                                                 "pseudo-terminal and point the selected port at it."));
    const QCommandLineOption service(QStringLiteral("service"),
                                     QStringLiteral("Service mode: keep the frames and menu items that this "
                                                    "edition hides."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Open DEVICE for port COMn (before the settings file's [Ports]). "
                       "May be given more than once."),
        QStringLiteral("COMn=DEVICE"));
    const QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                       QStringLiteral("Print the serial ports present (device, description, "
                                                      "maker, USB VID:PID, serial number, /dev/serial/by-id "
                                                      "name) and quit; needs no display."));
    const QCommandLineOption connect(QStringLiteral("connect"),
                                     QStringLiteral("Connect at start, as the connect button does."));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Connect, wait until the board's identity shows, save a "
                       "picture of the main window as PNG to PATH, print the "
                       "path and quit."),
        QStringLiteral("PATH"));
    const QCommandLineOption board(
        QStringLiteral("board"),
        QStringLiteral("With --demo: options of the simulated board as dvk3e-boardsim "
                       "takes them, in one argument, e.g. \"--fail zero=0x00A5\"."),
        QStringLiteral("OPTIONS"));
    const QCommandLineOption trend(QStringLiteral("trend"),
                                   QStringLiteral("Open the trend window at start; with --screenshot the "
                                                  "picture is of the trend window, once it has a verdict."));
    const QCommandLineOption bigValue(
        QStringLiteral("big-value"),
        QStringLiteral("Open the big value window at start, as its menu item does."));
    const QCommandLineOption lang(
        QStringLiteral("lang"),
        QStringLiteral("The interface's language: en (English) or zh (Chinese, the "
                       "default); wins over [Setting] Language of the settings file."),
        QStringLiteral("LANG"));
    parser.addOptions({demo, service, port, listPorts, connect, screenshot, board, trend, bigValue, lang});
    AcceptToolkitOptions(parser);

    // "-platform offscreen" is one option, as the toolkit reads it, not
    // eight one-letter ones.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    CommandLineReading reading;
    if (!parser.parse(arguments)) {
        reading.action = CommandLineReading::Action::Refuse;
        reading.text = parser.errorText();
        return reading;
    }
    reading.platformGiven = parser.isSet(QStringLiteral("platform"));
    if (parser.isSet(help)) {
        reading.action = CommandLineReading::Action::Help;
        reading.text = parser.helpText();
        return reading;
    }
    if (parser.isSet(version)) {
        reading.action = CommandLineReading::Action::Version;
        reading.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                       QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return reading;
    }
    if (!parser.positionalArguments().isEmpty()) {
        reading.action = CommandLineReading::Action::Refuse;
        reading.text = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return reading;
    }

    CommandLine& line = reading.line;
    line.demo = parser.isSet(demo);
    line.service = parser.isSet(service);
    line.trend = parser.isSet(trend);
    line.bigValue = parser.isSet(bigValue);
    line.screenshot = parser.value(screenshot);
    line.language = parser.value(lang);
    line.connect = parser.isSet(connect) || !line.screenshot.isEmpty();
    for (const QString& options : parser.values(board))
        line.boardArguments += options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& mapping : parser.values(port)) {
        const auto parsed = ParsePortMapping(mapping);
        if (!parsed) {
            reading.action = CommandLineReading::Action::Refuse;
            reading.text =
                QStringLiteral("--port wants COMn=DEVICE with n from 1 to 255, not \"%1\".").arg(mapping);
            return reading;
        }
        line.ports[parsed->first] = parsed->second;
    }
#ifndef DVK3E_HAVE_SIM
    if (line.demo) {
        reading.action = CommandLineReading::Action::Refuse;
        reading.text = QStringLiteral("--demo: this build has no board simulator (libmodbus was missing).");
        return reading;
    }
#endif
    if (parser.isSet(listPorts))
        reading.action = CommandLineReading::Action::ListPorts;
    return reading;
}
