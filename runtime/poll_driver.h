#pragma once

#include <QObject>

class Program;
class QTimer;

// The timers that drive the program's link and its display, as the main
// window runs them: the 50 ms communication tick (Program::CommTick), the
// 50 ms refresh pass (Program::Refresh, which also keeps the polling going),
// and, for line-rate polling, a single shot at the moment the engine next has
// something to do between two ticks (TransactionEngine::FastStep). The port's
// receive events come in through Receive. After each pass one of the signals
// says what ran, so that the owner can show what it changed.
class PollDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 50;

    explicit PollDriver(Program& program, QObject* parent = nullptr);

    // The tick and the refresh pass start; the single shot is set as the engine asks.
    void Start();
    // Every timer stops and no pass runs from here on, Receive included.
    void Stop();
    bool Stopped() const { return m_stopped; }

    // The port's receive event: Program::OnReceive, then the single shot set again.
    void Receive();

    QTimer* const tmCommProcess;
    QTimer* const tmDataRefresh;
    QTimer* const tmFastPoll;

signals:
    // After a communication tick or a fast step, unless the refresh pass is
    // due in the same turn of the event loop: it shows the tick's changes too,
    // before anything is painted.
    void ticked();
    // After a receive event.
    void received();
    // After the refresh pass.
    void refreshed();

private:
    // A pass: the call into the program, the signal saying so, the single shot set again.
    template <typename Call> void Pass(Call call, void (PollDriver::*done)());
    // Sets tmFastPoll for the link's next moment, or stops it when there is none.
    void ScheduleFastPoll();
    // The refresh pass runs in this turn of the event loop too.
    bool RefreshDueNow() const;

    Program& m_program;
    bool m_stopped = false;
};
