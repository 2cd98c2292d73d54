#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP (a terminal's Ctrl+C, a `kill`, the desktop
// session ending) end the program the way closing its window does: the
// settings and the window's place are saved, an open calibration record is
// ended abandoned and the pressure controller vented, instead of the process
// dying where it stands. The handler only writes a byte to a pipe; `ended`
// runs later from the event loop (once, on the first signal). One object a
// process; on Windows it watches nothing.
class EndingSignals : public QObject {
public:
    explicit EndingSignals(std::function<void()> ended, QObject* parent = nullptr);
    ~EndingSignals() override;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

private:
    void Arrived();

    std::function<void()> m_ended;
    QSocketNotifier* m_notifier = nullptr;
    bool m_called = false;
};
