/*
 * Runs one transaction engine against a simulated board over a pseudo-terminal, all driven by the
 * Qt event loop. The constructor starts the simulator, maps port 1 to its link and wires the
 * signals; Connect then opens the port and starts the first read. Received bytes go to the engine,
 * one timer ticks it and the other keeps it polling. The Run functions spin the event loop until
 * counters kept by Tick, or the link's own state, meet a condition, so nothing advances between
 * those calls.
 */
#include "support/link_rig.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>

namespace {
constexpr std::uint16_t Slave = 1;
}

SimulatorOptions LinkRig::QuietBoard() {
    SimulatorOptions options;
    options.board.noise = 0;
    options.board.followMs = 0;
    options.board.stepMs = {100, 500, 1500, 1500, 1500, 1500};
    options.faults.reopenMs = 300;
    return options;
}

LinkRig::LinkRig(SimulatorOptions options) {
    // A writable array, because mkdtemp replaces the X's in place with the name it created.
    char pattern[] = "/tmp/dvk3e-e2e-XXXXXX";
    if (mkdtemp(pattern) != nullptr)
        m_dir = pattern;
    // A name of its own: serial ports lock by the device's file name.
    options.device.clear();
    // With the folder /tmp/dvk3e-e2e-AbC123 the link is board-dvk3e-e2e-AbC123 inside it, so the
    // last path component differs between rigs too.
    options.ptyLink = (m_dir / ("board-" + m_dir.filename().string())).string();
    m_sim.Start(options);

    m_port.PortNames().SetOverride(1, options.ptyLink);
    m_platform.processEvents = [] { QCoreApplication::processEvents(); };
    m_platform.now = [] {
        const QDateTime t = QDateTime::currentDateTime();
        return LocalTime{t.date().year(), t.date().month(),  t.date().day(),
                         t.time().hour(), t.time().minute(), t.time().second()};
    };
    m_engine = std::make_unique<TransactionEngine>(m_port, m_replies, m_platform);
    m_engine->SetTimeoutHook([this] {
        m_timeoutTicks.push_back(m_engine->Link().TickCount);
        Refresh();
    });
    QObject::connect(&m_port, &QtSerialPort::bytesReceived, [this] { m_engine->OnReceive(2); });
    QObject::connect(&m_port, &QtSerialPort::deviceLost, [this] { ++m_lostSignals; });
    QObject::connect(&m_tickTimer, &QTimer::timeout, [this] { Tick(); });
    QObject::connect(&m_refreshTimer, &QTimer::timeout, [this] { Refresh(); });
    // Precise, as the main window's: a coarse timer may run 5 % slow, and the
    // engine counts its time-outs in ticks.
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    m_tickTimer.start(TickIntervalMs);
    m_refreshTimer.start(TickIntervalMs);
}

LinkRig::~LinkRig() {
    // Timers stop before the port closes, and the port before the board at its far end. The folder
    // goes last because it holds the link; the error_code overload keeps a failed removal from
    // throwing out of the destructor.
    m_tickTimer.stop();
    m_refreshTimer.stop();
    m_port.Close();
    m_sim.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

bool LinkRig::Connect(const std::string& settings) {
    if (!m_port.SetSettings(settings))
        return false;
    m_port.SetPortNumber(1);
    if (!m_port.Open())
        return false;
    m_engine->StartPolling();
    m_engine->ClearCommLog();
    m_engine->StartBlockRead(Slave, ReadPlan::All);
    return true;
}

void LinkRig::Disconnect() {
    m_port.Close();
    m_engine->StopPolling();
}

void LinkRig::UseFastPoll(std::int64_t characterUs) {
    // A second call would connect the slots twice. It returns here, so its characterUs is ignored.
    if (m_fastPoll)
        return;
    m_fastPoll = true;
    m_platform.monotonicMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    m_engine->SetCharacterTimeUs(characterUs);
    m_engine->SetFastPoll(true);
    // Each shot runs one FastStep and then arms the next from the engine's new wait.
    m_fastTimer.setSingleShot(true);
    m_fastTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_fastTimer, &QTimer::timeout, [this] {
        m_engine->FastStep();
        ScheduleFastStep();
    });
    // After the slots connected above, which run first.
    QObject::connect(&m_port, &QtSerialPort::bytesReceived, [this] { ScheduleFastStep(); });
    QObject::connect(&m_tickTimer, &QTimer::timeout, [this] { ScheduleFastStep(); });
    QObject::connect(&m_refreshTimer, &QTimer::timeout, [this] { ScheduleFastStep(); });
}

void LinkRig::ScheduleFastStep() {
    // A negative wait means no step is due, so a pending shot is cancelled. Otherwise start()
    // replaces the pending shot, leaving at most one. The cap also keeps the 64-bit wait within
    // int.
    const std::int64_t wait = m_engine->FastWaitMs();
    if (wait < 0)
        m_fastTimer.stop();
    else
        m_fastTimer.start(static_cast<int>(std::min<std::int64_t>(wait, ReplyTimeoutMs)));
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before any event is processed, so one that already holds succeeds
    // even with a timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        // The two 50 ms timers wake the loop at least that often.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool LinkRig::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    return RunEventsUntil(done, timeoutMs);
}

bool LinkRig::RunFullReads(int n, int timeoutMs) {
    // Counted from now: with 3 reads finished and n = 2, it waits for the fifth. A read already
    // under way counts as the first.
    const int target = m_fullReads + n;
    return RunUntil([&] { return m_fullReads >= target; }, timeoutMs);
}

bool LinkRig::RunUntilIdle(int timeoutMs) {
    return RunUntil([&] { return Link().Command == 0 && Link().Phase == LinkPhase::ReadyToSend; }, timeoutMs);
}

bool LinkRig::RunTicks(int n, int timeoutMs) {
    const int target = m_ticks + n;
    return RunUntil([&] { return m_ticks >= target; }, timeoutMs);
}

int LinkRig::LogCount(const std::string& text) const {
    int count = 0;
    const std::string& log = m_engine->CommLogText();
    // Resumes after each match, so matches do not overlap: "aa" is found twice in "aaaa".
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

std::vector<int> LinkRig::Differences() const {
    std::vector<int> differ;
    // Both sides are taken once before the loop; the differing registers come out in ascending
    // order.
    const auto board = m_sim.Registers();
    const auto image = m_image.Words();
    for (int reg = 0; reg < RegisterImage::Size; ++reg) {
        if (image[static_cast<std::size_t>(reg)] != board[static_cast<std::size_t>(reg)])
            differ.push_back(reg);
    }
    return differ;
}

void LinkRig::Tick() {
    ++m_ticks;
    // Taken before CommTick, which can end the command; the test below needs to know that a full
    // read was running.
    const std::uint16_t before = Link().Command;
    const std::size_t timeouts = m_timeoutTicks.size();
    m_engine->CommTick();
    if (m_timeoutTicks.size() > timeouts)
        m_retryAfterTimeout.push_back(Link().RetryCount);
    // A read of the whole map ends when its last step finds nothing left.
    if (before == ReadPlan::All && Link().Command == 0 && Link().Remaining == 0)
        ++m_fullReads;
}

// The part of the display refresh that keeps polling.
void LinkRig::Refresh() {
    m_engine->KeepPolling(Slave, ReadPlan::All);
}
