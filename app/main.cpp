// dvk3e: the program. Builds the single objects, runs the start sequence and
// shows the main window; with --demo a simulated calibration board answers on
// a pseudo-terminal in this process.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "app/program.h"
#include "ui/frm_main.h"
#include "ui/qt_platform.h"
#include "ui/qt_serial_port.h"
#include "ui/ui_fonts.h"

#ifdef DVK3E_HAVE_SIM
#include "sim/simulator_arguments.h"
#include "sim/simulator_runner.h"
#endif

namespace {

// Time is counted in polls of this length, so the limit of 30000 ms is 300 polls and the settling
// time of 1500 ms is 15.
constexpr int ScreenshotPollMs = 100;
constexpr int ScreenshotTimeoutMs = 30000;
// Passes after the identity shows, so the measured value has settled in the picture.
constexpr int ScreenshotSettleMs = 1500;

// What the arguments ask for, after checking. An empty screenshot path means no picture, ports is
// keyed by the COM number, and boardArguments is already split into single words.
struct CommandLine {
    bool demo = false;
    bool service = false;
    bool connect = false;
    QString screenshot;
    std::map<int, std::string> ports;
    QStringList boardArguments;
};

// "COM3=/dev/ttyUSB0" -> 3, "/dev/ttyUSB0". Nothing for any other shape.
std::optional<std::pair<int, std::string>> ParsePortMapping(const QString& text) {
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // The equals sign must stand at index 4 or later, which leaves at least one character for the
    // number: "COM3=" has it at 4, "COM=" at 3. A text without the sign gives -1 and is refused
    // here too.
    if (equals < 4 || !text.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    // For "COM12=/dev/x" the sign is at 5, so two characters from index 3 give 12. The device is
    // everything after the first sign and may hold further ones.
    const int number = text.mid(3, equals - 3).toInt(&ok);
    const QString device = text.mid(equals + 1);
    if (!ok || number < 1 || number > 255 || device.isEmpty())
        return std::nullopt;
    return std::make_pair(number, device.toStdString());
}

// --help and --version are answered without a window system, so they work
// on a machine without a display.
bool AsksForTextOnly(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        // Whole arguments are compared, before any parser exists, because the kind of application
        // object has to be chosen first.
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
    parser.addOptions({demo, service, port, connect, screenshot, board});
    // For help, version or an argument it can't parse, process ends the program itself, so the
    // code below sees only arguments that parsed.
    parser.process(app);

    CommandLine line;
    line.demo = parser.isSet(demo);
    line.service = parser.isSet(service);
    line.screenshot = parser.value(screenshot);
    // A picture waits for the board's identity, which needs an open line, so asking for one also
    // connects.
    line.connect = parser.isSet(connect) || !line.screenshot.isEmpty();
    // Splitting is at spaces alone: "--fail zero=0x00A5" becomes two arguments, and quotes inside
    // the text do not hold words together. Repeated options add to the same list.
    for (const QString& options : parser.values(board))
        line.boardArguments += options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& mapping : parser.values(port)) {
        const auto parsed = ParsePortMapping(mapping);
        if (!parsed) {
            std::fprintf(stderr, "dvk3e: --port wants COMn=DEVICE, not \"%s\"\n", qPrintable(mapping));
            return std::nullopt;
        }
        // When a number is given twice, the later device replaces the earlier one.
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

// Polls until the board's identity shows, then saves the window's picture.
void TakeScreenshotWhenReady(frmMain& window, Program& program, const QString& path) {
    // The timer belongs to the window and goes with it. Its handler keeps references to window and
    // program, so both must live as long as the timer runs.
    auto* poll = new QTimer(&window);
    // The counters are shared pointers because the handler runs after this function has returned
    // and must change them from a lambda that is not mutable.
    auto waited = std::make_shared<int>(0);
    auto shownAt = std::make_shared<int>(-1);
    QObject::connect(poll, &QTimer::timeout, &window, [=, &window, &program] {
        *waited += ScreenshotPollMs;
        // Keeps the first time at which both conditions hold and never resets it. With the
        // identity seen at 700 ms, the picture is taken at 2200 ms.
        if (*shownAt < 0 && program.Image().DeviceIdKnown() && window.txtADCConv->isVisible())
            *shownAt = *waited;
        if (*shownAt >= 0 && *waited - *shownAt >= ScreenshotSettleMs) {
            poll->stop();
            // The path is made absolute so that the printed line is of use from another folder.
            // The missing folders are created first; if that fails, the save below fails and
            // reports it.
            const QString file = QFileInfo(path).absoluteFilePath();
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (!window.grab().save(file, "PNG")) {
                std::fprintf(stderr, "dvk3e: could not write %s\n", qPrintable(file));
                // The exit code tells a calling script what went wrong: 2 for a picture that could
                // not be written, 3 for an identity that did not show in time, 1 for a refused
                // start.
                QCoreApplication::exit(2);
                return;
            }
            std::printf("%s\n", qPrintable(file));
            std::fflush(stdout);
            // Success closes the window as a user would, instead of leaving the event loop with a
            // code of its own.
            window.close();
        } else if (*waited >= ScreenshotTimeoutMs) {
            // The settling time counts towards the limit. An identity seen at 28500 ms still gives
            // a picture at 30000 ms, because the picture is tested before the limit.
            poll->stop();
            std::fprintf(stderr, "dvk3e: the board's identity did not show within %d s\n",
                         ScreenshotTimeoutMs / 1000);
            QCoreApplication::exit(3);
        }
    });
    poll->start(ScreenshotPollMs);
}

// Must run before the command line is read, since the parser prints this name and version for
// --version.
void NameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("dvk3e"));
    const ProgramVersion version = BuiltVersion();
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.revision));
}

} // namespace

int main(int argc, char* argv[]) {
    if (AsksForTextOnly(argc, argv)) {
        // A QCoreApplication needs no display, whereas a QApplication would already fail on a
        // machine without one.
        QCoreApplication app(argc, argv);
        NameApplication();
        ReadCommandLine(app); // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    NameApplication();
    // Fusion draws the back colours of the graphical buttons on every platform.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    UiFonts::InstallFontSubstitutions();

    const auto line = ReadCommandLine(app);
    if (!line)
        return 1;

    // Declared before program and window, which both work with it, so that it is destroyed after
    // them.
    QtSerialPort oPort;
    oPort.setObjectName(QStringLiteral("oPort"));
    ProgramOptions options;
    options.executableFolder = QCoreApplication::applicationDirPath().toStdString();
    options.service = line->service;
    Program program(oPort, QtPlatform(), options);

    // Main: port defaults, settings file, model table, state 0; then the window's Load.
    program.Main();
    // Needs the settings from Main, and comes before the window exists, so no port can be opened
    // from there without the device names.
    oPort.PortNames().SetSettingsFile(&program.Settings().File());
    oPort.PortNames().SetOverrides(line->ports);

#ifdef DVK3E_HAVE_SIM
    std::optional<QTemporaryDir> demoFolder; // outlives the simulator, which removes its link
    std::unique_ptr<SimulatorRunner> simulator;
    QString demoDevice;
    if (line->demo) {
        std::vector<std::string> boardArguments;
        for (const QString& argument : line->boardArguments)
            boardArguments.push_back(argument.toStdString());
        const SimulatorArguments parsed = ParseSimulatorArguments(boardArguments);
        // Any outcome but Run prints the usage and ends the program before a window is built.
        if (parsed.outcome != SimulatorArguments::Outcome::Run) {
            std::fprintf(stderr, "dvk3e: --board: %s\n%s", parsed.error.c_str(), SimulatorUsage().c_str());
            return 1;
        }
        // A link of our own in a private folder: the demo's port keeps its
        // name when the board's line is closed and comes back on a new pty.
        SimulatorOptions boardOptions = parsed.options;
        // The order of the tests matters: the folder is created only when the options name neither
        // a device nor a link. If it can't be created, the link stays empty and the simulator
        // starts without one.
        if (boardOptions.device.empty() && boardOptions.ptyLink.empty() && demoFolder.emplace().isValid())
            boardOptions.ptyLink = demoFolder->filePath(QStringLiteral("board")).toStdString();
        simulator = std::make_unique<SimulatorRunner>();
        if (!simulator->Start(boardOptions)) {
            std::fprintf(stderr, "dvk3e: the simulated board could not start: %s\n",
                         simulator->LastError().c_str());
            return 1;
        }
        // The selected port reaches the simulated board; a stored port number
        // outside the list leaves nothing selected, and then COM1 does.
        const int selected = program.CommPort().CommPort;
        // A selected port 3 stays 3, while 0 or 15 becomes 1.
        const int number = selected >= 1 && selected <= 11 ? selected : 1;
        oPort.PortNames().SetOverride(number, simulator->DevicePath());
        demoDevice = QStringLiteral("COM%1").arg(number);
    }
#endif

    frmMain window(program);
    // Connected before the event loop starts and before the first click on connect, so no received
    // bytes or lost line go unheard.
    QObject::connect(&oPort, &QtSerialPort::bytesReceived, &window, &frmMain::OnComm);
    QObject::connect(&oPort, &QtSerialPort::deviceLost, &window, &frmMain::OnLineLost);
#ifdef DVK3E_HAVE_SIM
    if (simulator) {
        window.SetCaptionNote(QStringLiteral(" [演示]"));
        auto* note = new QLabel(QStringLiteral("演示: %1 = 模拟调试板").arg(demoDevice), window.statusBar());
        note->setObjectName(QStringLiteral("demoNote"));
        window.statusBar()->addPermanentWidget(note);
    }
#endif
    window.show();

    // The zero timer delays the click until the event loop runs, so a message box about a failed
    // open comes up over a window already shown.
    if (line->connect)
        QTimer::singleShot(0, &window, [&window] { window.coOpenCom->click(); });
    if (!line->screenshot.isEmpty())
        TakeScreenshotWhenReady(window, program, line->screenshot);

    const int result = QApplication::exec();
#ifdef DVK3E_HAVE_SIM
    // Stopped while window and program still exist. The demo folder was declared earlier and is
    // therefore removed later.
    if (simulator)
        simulator->Stop();
#endif
    return result;
}
