/*
 * Runs one calibration from the command line to an exit status with no window. It builds the
 * program on a serial port and a controller stream, opens the board's port, and then lets every
 * refresh of the poll driver advance a small state machine: wait for the board and make the three
 * list choices, wait for their confirmation, then leave the work to the automatic sequence.
 * Mistakes found during setup return at once, before the event loop starts. Later ends go through
 * the `finish` closure, which keeps the first exit code and quits the loop.
 */
#include "main/auto_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "app/program.h"
#include "main/command_line.h"
#include "runtime/poll_driver.h"
#include "runtime/qt_controller_stream.h"
#include "runtime/qt_platform.h"
#include "runtime/qt_serial_port.h"
#include "settings/settings_location.h"
#include "settings/settings_values.h"
#include "ui/translation.h"

#ifdef DVK3E_HAVE_SIM
#include "main/demo_board.h"
#endif

namespace {

// Set by SIGINT or SIGTERM: the run is stopped (and the controller vented) at the next pass.
volatile std::sig_atomic_t g_interrupted = 0;

// Only stores a flag, because very little else is allowed inside a signal handler; the refresh
// handler in RunAutoCalibration acts on it.
extern "C" void Interrupted(int) {
    g_interrupted = 1;
}

// How long the board may take to show its identity, and to confirm the choice.
constexpr qint64 BoardWaitMs = 15000;

// Flushes after each line, so that a reader on a pipe sees a stage when it happens and not when
// the buffer fills.
void Print(std::FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QString Core(const std::string& text) {
    return CoreText(text);
}

// The outcome's exit status.
int ExitOf(AutoOutcome outcome) {
    switch (outcome) {
    case AutoOutcome::Passed:
        return AutoExit::Passed;
    case AutoOutcome::Fault:
        return AutoExit::LineFault;
    default:
        return AutoExit::Failed;
    }
}

// Selects the item of `list` named `text`; false, with the items printed, when none is.
bool Choose(Program& program, MainList list, const std::vector<std::string>& items, const QString& text,
            const char* option) {
    // The index counts positions in the whole list, blank entries included; a negative one means
    // no match.
    const int index = ItemNamedByText(items, text.toStdString());
    if (index < 0) {
        QStringList names;
        for (const auto& item : items) {
            if (!item.empty())
                names += QStringLiteral("'%1'").arg(QString::fromStdString(item));
        }
        Print(stderr, QStringLiteral("dvk3e: --%1 '%2' is no item of the list: %3")
                          .arg(QString::fromLatin1(option), text, names.join(QStringLiteral(", "))));
        return false;
    }
    program.OperatorSelect(list, index);
    return true;
}

} // namespace

// argc comes by reference because QCoreApplication keeps that reference for its whole life. The
// closures below capture locals by reference, which works because these outlive exec().
int RunAutoCalibration(const CommandLine& line, int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    ProgramOptions options;
    options.executableFolder = QCoreApplication::applicationDirPath().toStdString();
    options.controllerPort = line.controller.toStdString();
#ifdef DVK3E_HAVE_SIM
    if (line.demo) {
        QString problem;
        const QString folder = DemoFilesFolder(problem);
        if (folder.isEmpty()) {
            Print(stderr, QStringLiteral("dvk3e: --demo: no folder for the demo's settings and records: %1")
                              .arg(problem));
            return AutoExit::BadArguments;
        }
        options.settingsFolder = folder.toStdString();
        options.demo = true;
    }
#endif
    if (!options.demo) {
        const FilePlaces places = FilePlacesHere(options.executableFolder);
        options.settingsFolder = places.settingsFolder;
        options.recordsFolder = places.recordsFolder;
    }

    // Declared before Program, which is given both of them, so that they are destroyed after it.
    QtSerialPort port;
    QtControllerStream controller;
    Program program(port, QtPlatform(), options);
    program.Main();
    // Both resolvers get the same settings file and --port overrides, so COMn means the same
    // device for the board and for the controller. This has to precede the opening of the port.
    for (PortNameResolver* names : {&port.PortNames(), &controller.PortNames()}) {
        names->SetSettingsFile(&program.Settings().File());
        names->SetOverrides(line.ports);
    }
    std::string languageNote;
    InstallUiLanguage(app,
                      ChosenUiLanguage(line.language.toStdString(),
                                       ReadText(program.Settings().File(), Key::Language), languageNote));

#ifdef DVK3E_HAVE_SIM
    // Declared outside the `if` because the simulated board has to live through the event loop;
    // the Stop() at the end is reached even when it was not started.
    DemoBoard demo;
    if (line.demo) {
        if (!demo.Start(line.boardArguments, program.CommPort().CommPort, port))
            return AutoExit::BadArguments;
        // The demo's controller, unless --controller names another; for this run only.
        program.SetControllerOverrides(line.controller.isEmpty() ? demo.ControllerDevice()
                                                                 : line.controller.toStdString(),
                                       demo.ControllerFullScale());
    }
#endif
    program.SetControllerStream(&controller);

    // Both controller checks come before OpenComClick, so a missing or unusable controller ends
    // the run with 2 before the board is connected.
    const ControllerSetting& setting = program.ControllerSettings();
    if (!setting.configured) {
        Print(stderr, QStringLiteral("dvk3e: --auto: %1 ([Controller] Port or --controller)")
                          .arg(Core(ControllerNoPortText)));
        return AutoExit::BadArguments;
    }
    if (!setting.usable) {
        Print(stderr, QStringLiteral("dvk3e: --auto: %1").arg(Core(setting.note)));
        return AutoExit::BadArguments;
    }

    AutoCalibration& automatic = program.Auto();
    automatic.SetStageListener([&](AutoStage stage) {
        Print(stdout,
              QStringLiteral("[%1] %2").arg(automatic.ElapsedSeconds(), 4).arg(Core(AutoStageText(stage))));
    });
    // -1 stands for "not ended yet"; the codes in AutoExit start at 0.
    int exitCode = -1;
    // The first code wins: a fault (3) followed by a stop (1) still exits with 3. The quit goes
    // through a zero timer because exit() has no effect before exec() runs; the timer fires once
    // the loop turns, after the calling listener has returned.
    const auto finish = [&](int code) {
        if (exitCode < 0) {
            exitCode = code;
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
        }
    };
    automatic.SetEndListener([&](AutoOutcome outcome) {
        const QString reason =
            automatic.Reason().empty() ? QString() : QStringLiteral(": ") + Core(automatic.Reason());
        Print(stdout, QStringLiteral("[%1] %2%3")
                          .arg(automatic.ElapsedSeconds(), 4)
                          .arg(Core(AutoOutcomeText(outcome)), reason));
        finish(ExitOf(outcome));
    });

    PollDriver driver(program);
    QObject::connect(&port, &QtSerialPort::bytesReceived, &driver, &PollDriver::Receive);
    QObject::connect(&port, &QtSerialPort::deviceLost, &app, [&program] { program.LineLost(); });

    // The click returns nothing that is used here, so success is read from the state afterwards.
    program.Connection().OpenComClick();
    if (program.State() == WorkflowState::PortClosed) {
        Print(stderr, QStringLiteral("dvk3e: --auto: the board's port %1 could not be opened")
                          .arg(QString::fromStdString(port.DeviceName())));
        return AutoExit::LineFault;
    }

    // The phases only move forward, one step at a time.
    enum class Phase { WaitBoard, WaitConfirm, Running };
    Phase phase = Phase::WaitBoard;
    QElapsedTimer waited;
    // Restarted once the choices are made, so each waiting phase has its own 15 s, at most about
    // 30 s together.
    waited.start();
    // An interrupt stops the run as "停止" does: the controller is vented before the program ends.
    std::signal(SIGINT, Interrupted);
    std::signal(SIGTERM, Interrupted);
    // Further refreshes may arrive between `finish` and the actual quit; the first test keeps them
    // from acting.
    QObject::connect(&driver, &PollDriver::refreshed, &app, [&] {
        if (exitCode >= 0)
            return;
        // The flag is never cleared. While the sequence runs, only Stop() is called and the end
        // listener supplies the exit code; `finish` is called directly only when no sequence is
        // running to report an end.
        if (g_interrupted != 0) {
            if (automatic.Running()) {
                automatic.Stop();
            } else {
                Print(stderr, QStringLiteral("dvk3e: --auto: %1").arg(Core(AutoStoppedText)));
                finish(AutoExit::Failed);
            }
            return;
        }
        const WorkflowState state = program.State();
        switch (phase) {
        case Phase::WaitBoard:
            // Both conditions must hold in the same pass; until then a pass only checks the time
            // limit.
            if (state == WorkflowState::DeviceFound && program.Engine().Link().ReceivedCount >= 4) {
                const MainView& view = program.View();
                program.OperatorDropDown(MainList::cboDeviceType);
                // `||` evaluates in order and `view` is a reference, so each list is read after
                // the choice before it was made. A failed choice skips the later ones.
                if (!Choose(program, MainList::cboDeviceType, view.cboDeviceType.items, line.deviceType,
                            "device-type") ||
                    !Choose(program, MainList::cboFunctionSelect, view.cboFunctionSelect.items,
                            line.outputType, "output-type") ||
                    !Choose(program, MainList::cboDeviceSubType, view.cboDeviceSubType.items, line.range,
                            "range")) {
                    finish(AutoExit::BadArguments);
                    return;
                }
                phase = Phase::WaitConfirm;
                waited.restart();
            } else if (waited.elapsed() > BoardWaitMs) {
                Print(stderr, QStringLiteral("dvk3e: --auto: %1").arg(Core(AutoBoardLostText)));
                finish(AutoExit::LineFault);
            }
            break;
        case Phase::WaitConfirm:
            if (state == WorkflowState::ZeroReady) {
                // Set before Start(), so that no later pass can start the sequence again, even
                // when Start() refuses.
                phase = Phase::Running;
                if (!automatic.Start()) {
                    Print(stderr, QStringLiteral("dvk3e: --auto: %1").arg(Core(automatic.Reason())));
                    finish(AutoExit::BadArguments);
                }
            } else if (waited.elapsed() > BoardWaitMs || !DeviceIsFound(state)) {
                // Reached when the 15 s ran out or as soon as the state no longer counts as a
                // found device.
                Print(stderr, QStringLiteral("dvk3e: --auto: %1").arg(Core(AutoBoardLostText)));
                finish(AutoExit::LineFault);
            }
            break;
        case Phase::Running:
            break;
        }
    });
    driver.Start();
    QCoreApplication::exec();
    driver.Stop();
    // Covers a loop that ended while the sequence was still running; it is stopped while the port
    // is still open.
    if (automatic.Running())
        automatic.Stop();
    program.Connection().ClosePort();
#ifdef DVK3E_HAVE_SIM
    demo.Stop();
#endif
    // A loop that ended without `finish` has no code of its own and counts as a line fault.
    return exitCode < 0 ? AutoExit::LineFault : exitCode;
}
