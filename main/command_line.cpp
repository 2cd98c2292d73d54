#include "main/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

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

} // namespace

void NameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("dvk3e"));
    const ProgramVersion version = BuiltVersion();
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.revision));
}

bool AsksForTextOnly(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

std::optional<CommandLine> ReadCommandLine(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "压力变送器调试软件 - Modbus RTU master of a pressure-transmitter calibration board."));
    parser.addHelpOption();
    parser.addVersionOption();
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
    const QCommandLineOption lang(
        QStringLiteral("lang"),
        QStringLiteral("The interface's language: en (English) or zh (Chinese, the "
                       "default); wins over [Setting] Language of the settings file."),
        QStringLiteral("LANG"));
    parser.addOptions({demo, service, port, connect, screenshot, board, trend, lang});
    parser.process(app);

    CommandLine line;
    line.demo = parser.isSet(demo);
    line.service = parser.isSet(service);
    line.trend = parser.isSet(trend);
    line.screenshot = parser.value(screenshot);
    line.language = parser.value(lang);
    line.connect = parser.isSet(connect) || !line.screenshot.isEmpty();
    for (const QString& options : parser.values(board))
        line.boardArguments += options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& mapping : parser.values(port)) {
        const auto parsed = ParsePortMapping(mapping);
        if (!parsed) {
            std::fprintf(stderr, "dvk3e: --port wants COMn=DEVICE, not \"%s\"\n", qPrintable(mapping));
            return std::nullopt;
        }
        line.ports[parsed->first] = parsed->second;
    }
#ifndef DVK3E_HAVE_SIM
    if (line.demo) {
        std::fprintf(stderr, "dvk3e: this build has no board simulator (libmodbus was missing)\n");
        return std::nullopt;
    }
#endif
    return line;
}
