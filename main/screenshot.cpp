/*
 * Takes a picture of one of the program's windows without holding up the event loop. A repeating
 * timer first waits for the window to have something to show, then for the values to settle, and
 * ends in one of three ways: the picture is saved and the main window closed, or the program exits
 * with 2 or 3.
 */
#include "main/screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/program.h"
#include "ui/frm_check.h"
#include "ui/frm_main.h"
#include "ui/frm_trend.h"
#include "ui/secondary_windows.h"

namespace {

// Also the step by which the waiting time is counted: the callback adds it per tick and reads no
// clock, so the times here are nominal.
constexpr int ScreenshotPollMs = 100;
// Covers the settling as well: the main window must be ready by 28500 ms (28500 + 1500 = 30000),
// the trend by 20000 ms.
constexpr int ScreenshotTimeoutMs = 30000;
// Passes after the identity shows, so the measured value has settled in the picture.
constexpr int ScreenshotSettleMs = 1500;
// The trend's picture waits longer, so that its chart holds a stretch of points.
constexpr int TrendScreenshotSettleMs = 10000;

} // namespace

// Returns at once; the work happens in the timer's callback. The path is copied into the callback,
// but window and program are held by reference and must outlive the timer.
void TakeScreenshotWhenReady(frmMain& window, Program& program, const QString& path, ScreenshotOf of) {
    const bool trend = of == ScreenshotOf::Trend;
    const int settleMs = trend ? TrendScreenshotSettleMs : ScreenshotSettleMs;
    auto* poll = new QTimer(&window);
    // Shared pointers, because the callback is not mutable and could not change plain copies.
    // shownAt stays -1 until the window is ready.
    auto waited = std::make_shared<int>(0);
    auto shownAt = std::make_shared<int>(-1);
    QObject::connect(poll, &QTimer::timeout, &window, [=, &window, &program] {
        *waited += ScreenshotPollMs;
        // Noted once and kept: ready at 400 ms, the main window is pictured at 1900 ms, even if a
        // condition stops holding in between.
        if (*shownAt < 0 && program.Image().DeviceIdKnown() && window.txtADCConv->isVisible() &&
            (!trend || program.TrendVerdictNow().known))
            *shownAt = *waited;
        if (*shownAt >= 0 && *waited - *shownAt >= settleMs) {
            poll->stop();
            const QString file = QFileInfo(path).absoluteFilePath();
            QDir().mkpath(QFileInfo(file).absolutePath());
            QWidget* shown = trend                       ? static_cast<QWidget*>(LoadedTrend(&window))
                             : of == ScreenshotOf::Check ? static_cast<QWidget*>(LoadedCheck(&window))
                                                         : &window;
            // A window that is not loaded counts as a picture that cannot be written. A folder
            // that could not be made shows up here too, as a failed save.
            if (shown == nullptr || !shown->grab().save(file, "PNG")) {
                std::fprintf(stderr, "dvk3e: could not write %s\n", qPrintable(file));
                QCoreApplication::exit(2);
                return;
            }
            std::printf("%s\n", qPrintable(file));
            std::fflush(stdout);
            window.close();
        } else if (*waited >= ScreenshotTimeoutMs) {
            poll->stop();
            std::fprintf(stderr, "dvk3e: the board's identity did not show within %d s\n",
                         ScreenshotTimeoutMs / 1000);
            QCoreApplication::exit(3);
        }
    });
    poll->start(ScreenshotPollMs);
}
