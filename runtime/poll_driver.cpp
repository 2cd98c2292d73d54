#include "runtime/poll_driver.h"

#include <QTimer>
#include <algorithm>

#include "app/program.h"

namespace {

// Receive event code of the serial port control: bytes are waiting.
constexpr int ComEvReceive = 2;

QTimer* NewTimer(QObject* parent, const char* name) {
    auto* timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

} // namespace

PollDriver::PollDriver(Program& program, QObject* parent)
    : QObject(parent), tmCommProcess(NewTimer(this, "tmCommProcess")),
      tmDataRefresh(NewTimer(this, "tmDataRefresh")), tmFastPoll(NewTimer(this, "tmFastPoll")),
      m_program(program) {
    tmCommProcess->setInterval(IntervalMs);
    tmDataRefresh->setInterval(IntervalMs);
    tmFastPoll->setSingleShot(true);
    connect(tmCommProcess, &QTimer::timeout, this,
            [this] { Pass([this] { m_program.CommTick(); }, &PollDriver::ticked); });
    connect(tmFastPoll, &QTimer::timeout, this,
            [this] { Pass([this] { m_program.Engine().FastStep(); }, &PollDriver::ticked); });
    connect(tmDataRefresh, &QTimer::timeout, this,
            [this] { Pass([this] { m_program.Refresh(); }, &PollDriver::refreshed); });
}

void PollDriver::Start() {
    m_stopped = false;
    tmCommProcess->start();
    tmDataRefresh->start();
    ScheduleFastPoll();
}

void PollDriver::Stop() {
    m_stopped = true;
    tmCommProcess->stop();
    tmDataRefresh->stop();
    tmFastPoll->stop();
}

void PollDriver::Receive() {
    Pass([this] { m_program.OnReceive(ComEvReceive); }, &PollDriver::received);
}

template <typename Call> void PollDriver::Pass(Call call, void (PollDriver::*done)()) {
    if (m_stopped)
        return;
    call();
    // Both 50 ms timers start together and mostly run in the same turn, the
    // tick first: a transmit lamp the tick lights and the pass puts out is then
    // not shown twice for nothing.
    if (done != &PollDriver::ticked || !RefreshDueNow())
        emit(this->*done)();
    ScheduleFastPoll();
}

bool PollDriver::RefreshDueNow() const {
    return !m_stopped && tmDataRefresh->isActive() && tmDataRefresh->remainingTime() == 0;
}

void PollDriver::ScheduleFastPoll() {
    const std::int64_t wait = m_stopped ? -1 : m_program.Engine().FastWaitMs();
    if (wait < 0) {
        tmFastPoll->stop();
        return;
    }
    tmFastPoll->start(static_cast<int>(std::min<std::int64_t>(wait, ReplyTimeoutMs)));
}
