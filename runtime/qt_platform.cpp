/*
 * Fills in the clock and event hooks; the millisecond timer is static, so every Platform made here
 * counts from the same first reading.
 */
#include "runtime/qt_platform.h"

#include "app/system_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

Platform QtPlatform() {
    Platform platform;
    platform.now = SystemLocalTime;
    platform.processEvents = [] { QCoreApplication::processEvents(); };
    platform.monotonicMs = [] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return static_cast<std::int64_t>(clock.elapsed());
    };
    return platform;
}
