#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>

#include "app/image_reply_sink.h"
#include "board/register_image.h"
#include "link/platform.h"
#include "link/transaction_engine.h"
#include "runtime/qt_serial_port.h"
#include "sim/simulator_runner.h"

// Runs the Qt event loop until done() holds or timeoutMs have passed; done() at the end.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs);

// The link as the program runs it, on a real pseudo-terminal: the simulated
// board in-process, the Qt serial port mapped to it as COM1, the transaction
// engine ticked every 50 ms and kept polling by a 50 ms refresh, as the main
// window's two timers do. Everything runs from the Qt event loop of the test.
class LinkRig {
public:
    // A board without noise whose output settles at once, so that a full read
    // can be compared with the board's registers word for word.
    static SimulatorOptions QuietBoard();

    explicit LinkRig(SimulatorOptions options = QuietBoard());
    ~LinkRig();
    LinkRig(const LinkRig&) = delete;
    LinkRig& operator=(const LinkRig&) = delete;

    bool Started() const { return m_sim.Running(); }
    const std::string& StartError() const { return m_sim.LastError(); }

    SimulatorRunner& Sim() { return m_sim; }
    QtSerialPort& Port() { return m_port; }
    TransactionEngine& Engine() { return *m_engine; }
    const LinkTransaction& Link() const { return m_engine->Link(); }
    const RegisterImage& Image() const { return m_image; }

    // The connect button: settings, port number, open, polling on, log
    // cleared, a read of the whole map started. False when the port does not open.
    bool Connect(const std::string& settings = "9600,N,8,1");
    // The disconnect button: port closed, polling off.
    void Disconnect();
    // Line-rate polling from the next Connect on, driven between the ticks
    // as the main window drives it (a single shot at FastWaitMs), on the
    // steady clock.
    void UseFastPoll(std::int64_t characterUs = 1042);

    // Runs the event loop until done() holds or timeoutMs have passed; done() at the end.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);
    // Runs until the link has finished n more reads of the whole map.
    bool RunFullReads(int n, int timeoutMs);
    bool RunUntilIdle(int timeoutMs);
    // Runs until the communication tick has fired n more times.
    bool RunTicks(int n, int timeoutMs);

    int Ticks() const { return m_ticks; }
    int FullReads() const { return m_fullReads; }
    int Timeouts() const { return static_cast<int>(m_timeoutTicks.size()); }
    // The engine's TickCount at each time-out.
    const std::vector<int>& TimeoutTicks() const { return m_timeoutTicks; }
    // RetryCount right after each time-out, before the refresh starts the next read.
    const std::vector<std::uint32_t>& RetryCountsAfterTimeout() const { return m_retryAfterTimeout; }
    int DeviceLostSignals() const { return m_lostSignals; }
    // How many log entries hold this text.
    int LogCount(const std::string& text) const;
    // The registers where the image and the board differ (empty when they agree).
    std::vector<int> Differences() const;

private:
    void Tick();
    void Refresh();
    void ScheduleFastStep();

    std::filesystem::path m_dir;
    SimulatorRunner m_sim;
    QtSerialPort m_port;
    RegisterImage m_image;
    ImageReplySink m_replies{m_image};
    Platform m_platform;
    std::unique_ptr<TransactionEngine> m_engine;
    QTimer m_tickTimer;
    QTimer m_refreshTimer;
    QTimer m_fastTimer;
    bool m_fastPoll = false;
    int m_ticks = 0;
    int m_fullReads = 0;
    std::vector<int> m_timeoutTicks;
    std::vector<std::uint32_t> m_retryAfterTimeout;
    int m_lostSignals = 0;
};
