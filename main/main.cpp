// dvk3e: the program. Builds the single objects, runs the start sequence and
// shows the main window; with --demo a simulated calibration board answers on
// a pseudo-terminal in this process.

#include <QApplication>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>

#include "app/program.h"
#include "main/command_line.h"
#include "main/screenshot.h"
#include "ui/frm_main.h"
#include "ui/qt_platform.h"
#include "ui/qt_serial_port.h"
#include "ui/secondary_windows.h"
#include "ui/ui_fonts.h"

#ifdef DVK3E_HAVE_SIM
#include "main/demo_board.h"
#endif
#ifdef DVK3E_RECORDS
#include "main/export_records.h"
#endif

int main(int argc, char* argv[]) {
#ifdef DVK3E_RECORDS
    if (AsksForRecordsExport(argc, argv)) {
        // Headless: no window system is asked for.
        QCoreApplication app(argc, argv);
        std::vector<std::string> arguments;
        for (const QString& arg : QCoreApplication::arguments().mid(1))
            arguments.push_back(arg.toStdString());
        return RunRecordsExport(arguments, QCoreApplication::applicationDirPath().toStdString());
    }
#endif
    if (AsksForTextOnly(argc, argv)) {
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

    QtSerialPort oPort;
    oPort.setObjectName(QStringLiteral("oPort"));
    ProgramOptions options;
    options.executableFolder = QCoreApplication::applicationDirPath().toStdString();
    options.service = line->service;
    Program program(oPort, QtPlatform(), options);

    // Main: port defaults, settings file, model table, state 0; then the window's Load.
    program.Main();
    oPort.PortNames().SetSettingsFile(&program.Settings().File());
    oPort.PortNames().SetOverrides(line->ports);

#ifdef DVK3E_HAVE_SIM
    DemoBoard demo;
    if (line->demo && !demo.Start(line->boardArguments, program.CommPort().CommPort, oPort))
        return 1;
#endif

    frmMain window(program);
    QObject::connect(&oPort, &QtSerialPort::bytesReceived, &window, &frmMain::OnComm);
    QObject::connect(&oPort, &QtSerialPort::deviceLost, &window, &frmMain::OnLineLost);
#ifdef DVK3E_HAVE_SIM
    if (demo.Running())
        demo.Announce(window);
#endif
    window.show();

    if (line->connect)
        QTimer::singleShot(0, &window, [&window] { window.coOpenCom->click(); });
    if (line->trend)
        ShowTrend(&window, program);
    if (!line->screenshot.isEmpty())
        TakeScreenshotWhenReady(window, program, line->screenshot, line->trend);

    const int result = QApplication::exec();
#ifdef DVK3E_HAVE_SIM
    demo.Stop();
#endif
    return result;
}
