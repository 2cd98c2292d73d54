#include "main/demo_board.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <cstdio>
#include <string>
#include <vector>

#include "main/demo_pressure_window.h"
#include "runtime/qt_serial_port.h"
#include "sim/simulator_arguments.h"
#include "sim/simulator_runner.h"
#include "ui/frm_main.h"

QString DemoFilesFolder(QString& problem) {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) {
        problem = QStringLiteral("the user's cache folder is not known");
        return {};
    }
    const QString folder = QDir(cache).filePath(QStringLiteral("demo"));
    // A file made there and removed again tells a folder that cannot be written.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    if (!QDir().mkpath(folder) || !probe.open()) {
        problem = QStringLiteral("%1 cannot be made or written").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    return folder;
}

DemoBoard::DemoBoard() = default;

DemoBoard::~DemoBoard() = default;

bool DemoBoard::Start(const QStringList& boardArguments, int selectedPort, QtSerialPort& port) {
    std::vector<std::string> arguments;
    for (const QString& argument : boardArguments)
        arguments.push_back(argument.toStdString());
    SimulatorArguments parsed = ParseSimulatorArguments(arguments);
    // The demo's board has its pressure controller beside it, on a pty,
    // unless its options serve the controller elsewhere; read so, the
    // transmitter needs calibrating unless the options say otherwise.
    if (parsed.outcome == SimulatorArguments::Outcome::Run &&
        parsed.options.controller.line == ControllerOptions::Line::None) {
        arguments.insert(arguments.begin(), {"--controller", "pty"});
        parsed = ParseSimulatorArguments(arguments);
    }
    if (parsed.outcome != SimulatorArguments::Outcome::Run) {
        std::fprintf(stderr, "dvk3e: --board: %s\n%s", parsed.error.c_str(), SimulatorUsage().c_str());
        return false;
    }
    // Links of our own in a private folder: the demo's port keeps its
    // name when the board's line is closed and comes back on a new pty.
    SimulatorOptions options = parsed.options;
    if (!m_folder)
        m_folder.emplace();
    if (options.device.empty() && options.ptyLink.empty() && m_folder->isValid())
        options.ptyLink = m_folder->filePath(QStringLiteral("board")).toStdString();
    if (options.controller.line == ControllerOptions::Line::Pty && options.controller.ptyLink.empty() &&
        m_folder->isValid())
        options.controller.ptyLink = m_folder->filePath(QStringLiteral("controller")).toStdString();
    m_controllerFullScale = options.controller.model.fullScale;
    m_simulator = std::make_unique<SimulatorRunner>();
    if (!m_simulator->Start(options)) {
        std::fprintf(stderr, "dvk3e: the simulated board could not start: %s\n",
                     m_simulator->LastError().c_str());
        return false;
    }
    // The selected port reaches the simulated board; a stored port number
    // outside the list leaves nothing selected, and then COM1 does.
    const int number = selectedPort >= 1 && selectedPort <= 11 ? selectedPort : 1;
    port.PortNames().SetOverride(number, m_simulator->DevicePath());
    m_portName = QStringLiteral("COM%1").arg(number);
    return true;
}

std::string DemoBoard::ControllerDevice() const {
    if (!m_simulator || !m_simulator->HasController())
        return {};
    if (const int port = m_simulator->ControllerTcpPort(); port > 0)
        return "tcp://127.0.0.1:" + std::to_string(port);
    return m_simulator->ControllerPath();
}

void DemoBoard::Stop() {
    if (m_simulator)
        m_simulator->Stop();
}

void DemoBoard::Announce(frmMain& window, const QString& filesFolder) const {
    window.SetCaptionNote(QCoreApplication::translate("DemoBoard", " [演示]"));
    auto* note = new QLabel(QCoreApplication::translate("DemoBoard", "演示: %1 = 模拟调试板").arg(m_portName),
                            window.statusBar());
    note->setObjectName(QStringLiteral("demoNote"));
    // It takes the room the panels leave, never theirs; the full text is its
    // tool tip, with the folder of the demo's settings and records.
    note->setToolTip(note->text() + QLatin1Char('\n') +
                     QCoreApplication::translate("DemoBoard", "演示的设置和记录: %1")
                         .arg(QDir::toNativeSeparators(filesFolder)));
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    window.statusBar()->addPermanentWidget(note, 1);
    if (!m_simulator)
        return;
    // The pressure by hand, in the demo only. "&M": the view menu's D is
    // "数据列表(&D)"'s, which keeps it.
    auto* pressure = new DemoPressureWindow(*m_simulator, &window);
    QAction* item = window.mnuView->addAction(QCoreApplication::translate("DemoBoard", "演示压力源(&M)"));
    item->setObjectName(QStringLiteral("mnuDemoPressure"));
    QObject::connect(item, &QAction::triggered, pressure, [pressure] {
        pressure->show();
        pressure->raise();
        pressure->activateWindow();
    });
}
