// dvk3e: the program. Builds the single objects, runs the start sequence and
// shows the main window; with --demo a simulated calibration board answers on
// a pseudo-terminal in this process.

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>

#include "app/program.h"
#include "main/auto_run.h"
#include "main/command_line.h"
#include "main/export_records.h"
#include "main/print_certificate.h"
#include "main/screenshot.h"
#include "runtime/ending_signals.h"
#include "runtime/present_ports.h"
#include "runtime/qt_controller_stream.h"
#include "runtime/qt_serial_port.h"
#include "settings/program_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "settings/settings_values.h"
#include "ui/frm_main.h"
#include "ui/secondary_windows.h"
#include "ui/status_panel.h"
#include "ui/translation.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"

#ifdef DVK3E_HAVE_SIM
#include "main/demo_board.h"
#endif

namespace {

void Say(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char* argv[]) {
    // The command line is read before any toolkit starts, so a mistake in it
    // or a missing display gets a word instead of the toolkit's abort.
    NameApplication();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    const CommandLineReading reading = ReadCommandLine(arguments);
    switch (reading.action) {
    case CommandLineReading::Action::Refuse:
        Say(stderr, QStringLiteral("dvk3e: %1 %2\n").arg(reading.text, HelpHint()));
        return 2;
    case CommandLineReading::Action::Help:
    case CommandLineReading::Action::Version:
        Say(stdout, reading.text);
        return 0;
    case CommandLineReading::Action::ListPorts: {
        QCoreApplication app(argc, argv);
        Say(stdout, PresentPortsTable(EnumeratePresentPorts()));
        return 0;
    }
    case CommandLineReading::Action::ExportRecords: {
        // Headless: no window system is asked for. The settings and the
        // records are read where the program keeps them.
        QCoreApplication app(argc, argv);
        return RunRecordsExport(reading.exportArguments,
                                FilePlacesHere(QCoreApplication::applicationDirPath().toStdString()));
    }
    case CommandLineReading::Action::Certificate: {
        // Headless too: the PDF writer needs the toolkit's fonts, which the
        // offscreen platform gives without any display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        FilePlaces places = FilePlacesHere(QCoreApplication::applicationDirPath().toStdString());
#ifdef DVK3E_HAVE_SIM
        // The demo's records are in the demo's own folder, with its settings.
        if (reading.line.demo) {
            QString problem;
            const QString demoFolder = DemoFilesFolder(problem);
            if (demoFolder.isEmpty()) {
                Say(stderr,
                    QStringLiteral("dvk3e: --demo: no folder for the demo's settings and records: %1\n")
                        .arg(problem));
                return CertificateExit::NoRecord;
            }
            places.settingsFolder = demoFolder.toStdString();
            places.recordsFolder = places.settingsFolder;
        }
#endif
        std::string note;
        const UiLanguage language = ChosenUiLanguage(
            reading.line.language.toStdString(),
            ReadText(SettingsFile(SettingsFilePath(places.settingsFolder)), Key::Language), note);
        if (!note.empty())
            std::fprintf(stderr, "dvk3e: %s\n", note.c_str());
        if (!InstallUiLanguage(app, language))
            std::fprintf(stderr,
                         "dvk3e: the English translation is missing; the certificate stays Chinese\n");
        return RunCertificate(reading.certificateKey, reading.certificateFile, places);
    }
    case CommandLineReading::Action::Run:
        break;
    }
    // The automatic calibration without a window: no display is asked for.
    if (reading.line.autoRun)
        return RunAutoCalibration(reading.line, argc, argv);
    if (const QString missing = MissingDisplay(reading.platformGiven); !missing.isEmpty()) {
        Say(stderr, QStringLiteral("dvk3e: %1\n").arg(missing));
        return 1;
    }
    const CommandLine* line = &reading.line;

    // With shared memory, Qt's X11 backing store waits for the server (a round
    // trip) before it repaints any area it has shown since the last wait: that
    // is every lamp flash and counter of the main window, several times a
    // second. Sent over the connection instead, the few kilobytes of such a
    // repaint cost both the program and the server less. DVK3E_X11_SHM=1 keeps
    // shared memory; a QT_XCB_NO_MITSHM of the caller's own is left alone.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM") && qEnvironmentVariableIntValue("DVK3E_X11_SHM") == 0)
        qputenv("QT_XCB_NO_MITSHM", "1");

    QApplication app(argc, argv);
    // A signal to end (a kill, the desktop session's end, Ctrl+C) first ends
    // every event loop, a message box's too (its question answered No), so
    // that no handler goes on from where the signal found it; then the window
    // closes as the operator closes it. Watched from here on: one that comes
    // before the event loop runs ends it as soon as it starts.
    bool endedBySignal = false;
    const EndingSignals ending([&endedBySignal] {
        endedBySignal = true;
        QCoreApplication::exit(0);
    });
    // Fusion draws the back colours of the graphical buttons on every platform.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    UiFonts::InstallFontSubstitutions();
    // The application icon, and the menu entry a desktop matches the windows to.
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/dvk3e-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("dvk3e"));
    if (!FindPictureFolder(QCoreApplication::applicationDirPath()).found)
        Say(stderr,
            QStringLiteral("dvk3e: the status bar's pictures (%1) are neither beside the program nor in "
                           "../share/dvk3e; it shows its texts without them\n")
                .arg(StatusPictureFiles().join(QStringLiteral(", "))));

    QtSerialPort oPort;
    oPort.setObjectName(QStringLiteral("oPort"));
    // The pressure controller's stream (it outlives the program, which vents
    // the controller as it goes); its COMn resolve as the board's port does.
    QtControllerStream controller;
    ProgramOptions options;
    options.executableFolder = QCoreApplication::applicationDirPath().toStdString();
    options.service = line->service;
    options.controllerPort = line->controller.toStdString();
#ifdef DVK3E_HAVE_SIM
    // A demo keeps its settings and records in a folder of its own: it never
    // touches the bench's settings file, serial counter or records.
    QString demoFolder;
    if (line->demo) {
        QString problem;
        demoFolder = DemoFilesFolder(problem);
        if (demoFolder.isEmpty()) {
            Say(stderr, QStringLiteral("dvk3e: --demo: no folder for the demo's settings and records: %1\n")
                            .arg(problem));
            return 1;
        }
        options.settingsFolder = demoFolder.toStdString();
        options.demo = true;
    }
#endif
    if (!options.demo) {
        const FilePlaces places = FilePlacesHere(options.executableFolder);
        options.settingsFolder = places.settingsFolder;
        options.recordsFolder = places.recordsFolder;
    }
    Program program(oPort, QtWidgetsPlatform(), options);

    // Main: port defaults, settings file, model table, state 0; then the window's Load.
    program.Main();
    for (PortNameResolver* names : {&oPort.PortNames(), &controller.PortNames()}) {
        names->SetSettingsFile(&program.Settings().File());
        names->SetOverrides(line->ports);
    }
    program.SetControllerStream(&controller);

#ifdef DVK3E_HAVE_SIM
    DemoBoard demo;
    if (line->demo && !demo.Start(line->boardArguments, program.CommPort().CommPort, oPort))
        return 1;
    // The demo's simulated controller is the controller of this run (not written
    // to the demo's settings file), unless --controller names another.
    if (demo.Running())
        program.SetControllerOverrides(line->controller.isEmpty() ? demo.ControllerDevice()
                                                                  : line->controller.toStdString(),
                                       demo.ControllerFullScale());
#endif

    // The language: --lang, else [Setting] Language; Chinese when neither names one we have.
    std::string languageNote;
    const UiLanguage language = ChosenUiLanguage(
        line->language.toStdString(), ReadText(program.Settings().File(), Key::Language), languageNote);
    if (!languageNote.empty())
        std::fprintf(stderr, "dvk3e: %s\n", languageNote.c_str());
    if (!InstallUiLanguage(app, language))
        std::fprintf(stderr, "dvk3e: the English translation is missing; the interface stays Chinese\n");

    frmMain window(program);
    PortNameResolver& ports = oPort.PortNames();
    window.SetPortDeviceSources({[&ports](int number) { return ports.Resolve(number); },
                                 EnumeratePresentPorts,
                                 [&ports](int number) { ports.ClearOverride(number); }});
    QObject::connect(&oPort, &QtSerialPort::bytesReceived, &window, &frmMain::OnComm);
    QObject::connect(&oPort, &QtSerialPort::deviceLost, &window, &frmMain::OnLineLost);
#ifdef DVK3E_HAVE_SIM
    if (demo.Running())
        demo.Announce(window, demoFolder);
#endif
    window.show();

    if (line->connect)
        QTimer::singleShot(0, &window, [&window] { window.coOpenCom->click(); });
    if (line->trend)
        ShowTrend(&window, program);
    if (line->check)
        ShowCheck(&window, program);
    if (line->bigValue)
        window.mnuShowBigWindow->trigger();
    if (!line->screenshot.isEmpty())
        TakeScreenshotWhenReady(window, program, line->screenshot,
                                line->trend   ? ScreenshotOf::Trend
                                : line->check ? ScreenshotOf::Check
                                              : ScreenshotOf::Main);

    const int result = QApplication::exec();
    if (endedBySignal)
        window.close();
#ifdef DVK3E_HAVE_SIM
    demo.Stop();
#endif
    return result;
}
