#pragma once

// The whole program core on a real pseudo-terminal to the simulated board,
// driven by timers as the main window drives it.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QTimer>

#include "app/program.h"
#include "runtime/qt_platform.h"
#include "runtime/qt_serial_port.h"
#include "sim/simulator_runner.h"
#include "support/link_rig.h"

// How long RunUntil waits unless told.
inline constexpr int WaitMs = 8000;

class ProgramOnPty {
public:
    explicit ProgramOnPty(SimulatorOptions board = LinkRig::QuietBoard()) : m_board(std::move(board)) {
        char pattern[] = "/tmp/dvk3e-e2e-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            m_dir = pattern;
        m_board.device.clear();
        m_board.ptyLink = (m_dir / "board").string();
        StartBoard(m_board);

        Platform platform = QtPlatform();
        platform.messageBox = nullptr; // nothing to click here
        platform.question = nullptr;   // nor to answer: No
        ProgramOptions options;
        options.executableFolder = m_dir.string();
        m_program = std::make_unique<Program>(m_port, platform, options);
        m_program->Main();
        m_port.PortNames().SetOverride(1, m_board.ptyLink);

        QObject::connect(&m_port, &QtSerialPort::bytesReceived, [this] {
            m_program->OnReceive(2);
            ScheduleFastPoll();
        });
        QObject::connect(&m_port, &QtSerialPort::deviceLost, [this] { m_program->LineLost(); });
        QObject::connect(&m_commTimer, &QTimer::timeout, [this] {
            m_program->CommTick();
            ScheduleFastPoll();
        });
        QObject::connect(&m_refreshTimer, &QTimer::timeout, [this] {
            m_program->Refresh();
            ScheduleFastPoll();
        });
        // Line-rate polling between the ticks, as the main window drives it.
        m_fastTimer.setSingleShot(true);
        QObject::connect(&m_fastTimer, &QTimer::timeout, [this] {
            m_program->Engine().FastStep();
            ScheduleFastPoll();
        });
        m_commTimer.start(TickIntervalMs);
        m_refreshTimer.start(TickIntervalMs);
    }

    ~ProgramOnPty() {
        m_commTimer.stop();
        m_fastTimer.stop();
        m_refreshTimer.stop();
        m_port.Close();
        m_sim->Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    ProgramOnPty(const ProgramOnPty&) = delete;
    ProgramOnPty& operator=(const ProgramOnPty&) = delete;

    // A board, new or again, on the same line name.
    bool StartBoard(const SimulatorOptions& options) {
        if (m_sim)
            m_sim->Stop();
        m_sim = std::make_unique<SimulatorRunner>();
        SimulatorOptions o = options;
        o.ptyLink = m_board.ptyLink;
        return m_sim->Start(o);
    }

    bool RunUntil(const std::function<bool()>& done, int timeoutMs = WaitMs) {
        return RunEventsUntil(done, timeoutMs);
    }
    void RunFor(int ms) {
        RunUntil([] { return false; }, ms);
    }

    // The 50 ms link tick stops: only replies and the display refresh move the link on.
    void StopTicks() { m_commTimer.stop(); }

    Program& P() { return *m_program; }
    SimulatorRunner& Sim() { return *m_sim; }
    WorkflowState State() const { return m_program->State(); }
    std::string Status() { return m_program->View().Panel(PanelKey::DeviceStatus)->text; }
    bool LogHas(const std::string& text) const {
        return m_program->Engine().CommLogText().find(text) != std::string::npos;
    }
    // The identity of the board on the line, as the window shows it.
    std::string IdText() { return m_program->View().txtSerialNo.text; }

    bool ConnectAndIdentify() {
        m_program->Connection().OpenComClick();
        return m_program->CommPort().PortOpen &&
               RunUntil([&] { return State() == WorkflowState::DeviceFound; });
    }

private:
    void ScheduleFastPoll() {
        const std::int64_t wait = m_program->Engine().FastWaitMs();
        if (wait < 0)
            m_fastTimer.stop();
        else
            m_fastTimer.start(static_cast<int>(wait));
    }

    std::filesystem::path m_dir;
    SimulatorOptions m_board;
    std::unique_ptr<SimulatorRunner> m_sim;
    QtSerialPort m_port;
    std::unique_ptr<Program> m_program;
    QTimer m_commTimer;
    QTimer m_refreshTimer;
    QTimer m_fastTimer;
};
