#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/program.h"
#include "support/program_rig.h"
#include "ui/frm_main.h"
#include "ui/frm_trend.h"
#include "ui/secondary_windows.h"
#include "ui/status_panel.h"

// The trend window on the real program core against the in-memory board:
// values and steps go in at the board, and the chart, the verdict, the marks
// and the exported data come out.
class TestTrendWindow : public QObject {
    Q_OBJECT
private slots:
    void ChartFollowsValuesAndSteps();
    void StatusBarShowsTheVerdictWhileTheWindowIsClosed();
    void ScrolledChartOnTheScreenIsAFreshDrawing();
};

namespace {

// Connected, KT50 / A1(4~20mA) / 4-20mA chosen, ready for the zero step.
void ReadyForZero(BoardRun& run) {
    Program& p = run.rig.P();
    run.board.SetReg(132, 4000);
    p.Connection().OpenComClick();
    QVERIFY(run.TickUntil([&] { return run.State() == WorkflowState::DeviceFound; }));
    p.OperatorDropDown(MainList::cboDeviceType);
    p.OperatorSelect(MainList::cboDeviceType, 1);
    p.OperatorSelect(MainList::cboFunctionSelect, 1);
    p.OperatorSelect(MainList::cboDeviceSubType, 1);
    QVERIFY(run.TickUntil([&] { return run.State() == WorkflowState::ZeroReady; }));
    // Enough points of the steady 4.000 mA for a verdict.
    QVERIFY(run.TickUntil([&] { return p.TrendVerdictNow().known; }));
    QCOMPARE(VerdictText(p.TrendVerdictNow()), std::string("稳定  峰峰值 0.000 mA"));
}

// The board reports `value` until the program has accepted a read of it
// (a reply already on its way may still carry the one before).
bool FeedValue(BoardRun& run, std::uint16_t value) {
    run.board.SetReg(132, value);
    const TrendRecorder& trend = run.rig.P().Trend();
    const std::uint64_t serial = trend.PointSerial();
    return run.TickUntil(
        [&] { return trend.PointSerial() > serial && trend.Points().back().value == value / 1000.0; }, 40);
}

// Counts the paints of a widget, so that a test can wait for the next one.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// The chart view as the window's backing store holds it: what the screen
// shows, not a fresh rendering of the widget.
QImage ChartOnScreen(frmTrend* window) {
    const QRect area(window->chartView->mapTo(window, QPoint(0, 0)), window->chartView->size());
    return window->screen()
        ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// One redraw, and the view's paint that follows it.
bool RedrawAndPaint(frmTrend* window, PaintCounter& counter) {
    const int before = counter.paints;
    window->OnRedrawTick();
    return QTest::qWaitFor([&] { return counter.paints > before; }, 5000);
}

} // namespace

void TestTrendWindow::ChartFollowsValuesAndSteps() {
    BoardRun run;
    ReadyForZero(run);
    if (QTest::currentTestFailed())
        return;
    Program& p = run.rig.P();
    auto* window = new frmTrend(nullptr, p);
    const QPointer<frmTrend> guard(window);
    // Driven by the test's own ticks and redraws; shown, so that the chart has its plot area.
    window->tmRedraw->stop();
    window->resize(700, 450);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Within the band of 0.005 mA, then one thousandth over it.
    struct Step {
        std::uint16_t value;
        const char* verdict;
        bool stable;
    };
    const Step steps[] = {
        {4002, "稳定  峰峰值 0.002 mA", true},    {4005, "稳定  峰峰值 0.005 mA", true},
        {4001, "稳定  峰峰值 0.005 mA", true},    {4006, "不稳定  峰峰值 0.006 mA", false},
        {3999, "不稳定  峰峰值 0.007 mA", false},
    };
    for (const Step& step : steps) {
        QVERIFY2(FeedValue(run, step.value), step.verdict);
        window->OnRedrawTick();
        QCOMPARE(window->lblVerdict->text(), QString::fromUtf8(step.verdict));
        const QColor colour = window->lblVerdict->palette().color(QPalette::WindowText);
        QCOMPARE(colour, step.stable ? QColor(0, 128, 0) : QColor(192, 0, 0));
    }

    // Every accepted point of the window is on the chart, at its accepted time.
    const std::deque<TrendPoint>& points = p.Trend().Points();
    QCOMPARE(window->values->count(), static_cast<int>(points.size()));
    const double origin = window->values->at(0).x();
    for (int i = 0; i < window->values->count(); ++i) {
        const TrendPoint& point = points[static_cast<std::size_t>(i)];
        QCOMPARE(window->values->at(i).x() - origin, static_cast<double>(point.ms - points.front().ms));
        QCOMPARE(window->values->at(i).y(), point.value);
    }
    QCOMPARE(window->values->at(window->values->count() - 1).y(), 3.999);
    QCOMPARE(window->values->name(), QStringLiteral("测量值 (mA)"));
    // The time axis ends now and spans the default 60 s.
    QCOMPARE(window->WindowSeconds(), 60);
    QCOMPARE(window->axisTime->max().toMSecsSinceEpoch() - window->axisTime->min().toMSecsSinceEpoch(),
             60000);

    // Reference lines at the range's zero and span set values.
    QVERIFY(window->zeroLine->isVisible());
    QVERIFY(window->spanLine->isVisible());
    QCOMPARE(window->zeroLine->at(0).y(), 4.0);
    QCOMPARE(window->zeroLine->at(1).y(), 4.0);
    QCOMPARE(window->spanLine->at(0).y(), 20.0);
    QCOMPARE(window->zeroLine->name(), QStringLiteral("零位 4.000"));
    QCOMPARE(window->spanLine->name(), QStringLiteral("满度 20.000"));

    // Zero succeeds, span fails: four marks, at the times the trend gave them.
    p.Workflow().ZeroCalcuClick();
    QVERIFY(run.TickUntil([&] { return run.State() == WorkflowState::ZeroDone; }));
    run.board.failNextStep = 0x00A5;
    p.Workflow().GainCalcuClick();
    QVERIFY(run.TickUntil([&] { return p.Trend().Markers().size() == 4; }));
    window->OnRedrawTick();
    QCOMPARE(window->marks.size(), std::size_t{4});
    const QStringList labels{QStringLiteral("零位 发送"), QStringLiteral("零位 完成"),
                             QStringLiteral("满度 发送"), QStringLiteral("满度 失败")};
    const QRectF plot = window->chart->plotArea();
    for (std::size_t i = 0; i < window->marks.size(); ++i) {
        const frmTrend::Mark& mark = window->marks[i];
        QCOMPARE(mark.text, labels[static_cast<qsizetype>(i)]);
        QCOMPARE(mark.line->toolTip(), mark.text);
        QCOMPARE(mark.time - origin, static_cast<double>(p.Trend().Markers()[i].ms - points.front().ms));
        // Vertical, across the plot area, where the time axis puts the mark.
        const QLineF line = mark.line->line();
        QCOMPARE(line.x1(), line.x2());
        QCOMPARE(line.y1(), plot.top());
        QCOMPARE(line.y2(), plot.bottom());
        QVERIFY(std::abs(line.x1() - window->chart->mapToPosition(QPointF(mark.time, 4.0)).x()) < 0.5);
    }
    // Labels shown never overlap; one left out has its text in the line's tooltip.
    for (std::size_t i = 0; i < window->marks.size(); ++i) {
        const frmTrend::Mark& a = window->marks[i];
        if (!a.label->isVisible())
            continue;
        QVERIFY(plot.contains(a.label->mapRectToParent(a.label->boundingRect())));
        for (std::size_t j = i + 1; j < window->marks.size(); ++j) {
            const frmTrend::Mark& b = window->marks[j];
            if (b.label->isVisible())
                QVERIFY2(!a.label->mapRectToParent(a.label->boundingRect())
                              .intersects(b.label->mapRectToParent(b.label->boundingRect())),
                         qPrintable(a.text + QStringLiteral(" / ") + b.text));
        }
    }
    // The axes say what they count.
    QCOMPARE(window->axisTime->titleText(), QStringLiteral("时间 (时:分:秒)"));
    QCOMPARE(window->axisValue->titleText(), QStringLiteral("测量值 (mA)"));

    // The data of the window as CSV, the chart as PNG.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString csvPath = folder.filePath(QStringLiteral("trend.csv"));
    QVERIFY(window->ExportData(csvPath));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), static_cast<qsizetype>(points.size()) + 1);
    QCOMPARE(lines.front(), QStringLiteral("time,value,unit"));
    QVERIFY(lines[1].startsWith(QStringLiteral("0.000,")));
    const std::vector<QString> expectedValues{QStringLiteral("4.002"), QStringLiteral("4.005"),
                                              QStringLiteral("4.001"), QStringLiteral("4.006"),
                                              QStringLiteral("3.999")};
    QStringList valuesInCsv;
    for (const QString& line : lines.mid(1)) {
        const QStringList fields = line.split(QLatin1Char(','));
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[2], QStringLiteral("mA"));
        valuesInCsv.append(fields[1]);
    }
    for (const QString& value : expectedValues)
        QVERIFY2(valuesInCsv.contains(value), qPrintable(value));
    const QString pngPath = folder.filePath(QStringLiteral("trend.png"));
    QVERIFY(window->SavePicture(pngPath));
    QVERIFY(!QImage(pngPath, "PNG").isNull());

    // A shorter window keeps only its own points.
    QVERIFY(run.TickUntil([&] { return run.rig.monotonicMs - points.front().ms > 10000; }, 400));
    window->cboWindow->setCurrentIndex(0);
    QCOMPARE(window->WindowSeconds(), 10);
    const auto inLastTenSeconds = std::count_if(points.begin(), points.end(), [&](const TrendPoint& point) {
        return point.ms >= run.rig.monotonicMs - 10000;
    });
    QCOMPARE(window->values->count(), static_cast<int>(inLastTenSeconds));
    QVERIFY(window->values->count() < static_cast<int>(points.size()));

    // Closing writes the geometry to [Trend].
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    for (const char* key : {"Top", "left", "Width", "Height"})
        QVERIFY2(p.Settings().File().ReadString("Trend", key).has_value(), key);
}

void TestTrendWindow::StatusBarShowsTheVerdictWhileTheWindowIsClosed() {
    MemoryBoard board;
    ProgramRig rig(board);
    rig.Start();
    frmMain window(rig.P());
    // Board time and the monotonic clock go with the window's 50 ms timers;
    // the measured value swings by `swing` thousandths from one tick to the next.
    int swing = 0;
    bool high = false;
    QTimer clock;
    clock.setInterval(frmMain::TimerIntervalMs);
    connect(&clock, &QTimer::timeout, [&] {
        rig.monotonicMs += frmMain::TimerIntervalMs;
        high = !high;
        board.SetReg(132, static_cast<std::uint16_t>(4000 + (high ? swing : 0)));
        board.Advance();
        if (board.BytesWaiting() > 0)
            window.OnComm();
    });
    clock.start();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.mnuTrend->text(), QStringLiteral("趋势图(&T)"));
    QVERIFY(window.mnuTrend->isVisible());
    QVERIFY(window.mnuView->actions().contains(window.mnuTrend));
    QTRY_COMPARE_WITH_TIMEOUT(window.trendVerdict->text(), QStringLiteral("数据不足"), 5000);

    window.coOpenCom->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.trendVerdict->text(), QStringLiteral("稳定 0.000 mA"), 30000);
    swing = 10;
    QTRY_COMPARE_WITH_TIMEOUT(window.trendVerdict->text(), QStringLiteral("不稳定 0.010 mA"), 30000);
    QCOMPARE(window.trendVerdict->toolTip(), QStringLiteral("不稳定  峰峰值 0.010 mA"));
    // After the seven keyed panels, which stay seven.
    QCOMPARE(window.statusBar()->findChildren<StatusPanel*>().size(), 7);
    QTRY_VERIFY_WITH_TIMEOUT(window.trendVerdict->geometry().left() > window.Panel("OTP")->geometry().right(),
                             5000);

    // The trend window says it instead while it is open.
    window.mnuTrend->trigger();
    frmTrend* trend = LoadedTrend(&window);
    QVERIFY(trend != nullptr);
    const QPointer<frmTrend> guard(trend);
    QTRY_VERIFY_WITH_TIMEOUT(window.trendVerdict->isHidden(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(trend->lblVerdict->text().startsWith(QStringLiteral("不稳定")), 5000);
    // Minimised, it shows nothing: the status bar says it again.
    trend->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(window.trendVerdict->isVisible(), 5000);
    trend->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(window.trendVerdict->isHidden(), 5000);
    trend->close();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull() && window.trendVerdict->isVisible(), 5000);
    // Opened again, the new window says it.
    window.mnuTrend->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window.trendVerdict->isHidden(), 5000);
    QVERIFY(window.close());
}

void TestTrendWindow::ScrolledChartOnTheScreenIsAFreshDrawing() {
    BoardRun run;
    ReadyForZero(run);
    if (QTest::currentTestFailed())
        return;
    Program& p = run.rig.P();
    // Four marks close together: zero sent and done, span sent and failed.
    p.Workflow().ZeroCalcuClick();
    QVERIFY(run.TickUntil([&] { return run.State() == WorkflowState::ZeroDone; }));
    run.board.failNextStep = 0x00A5;
    p.Workflow().GainCalcuClick();
    QVERIFY(run.TickUntil([&] { return p.Trend().Markers().size() == 4; }));

    const QSize size(700, 450);
    auto* scrolled = new frmTrend(nullptr, p);
    const QPointer<frmTrend> scrolledGuard(scrolled);
    scrolled->tmRedraw->stop();
    scrolled->cboWindow->setCurrentIndex(0);
    scrolled->resize(size);
    PaintCounter scrolledPaints(scrolled->chartView->viewport());
    scrolled->show();
    QVERIFY(QTest::qWaitForWindowExposed(scrolled));
    // The chart scrolls under the marks: new values, the clock moving on, a
    // redraw and the view's paint each time; the marks keep within the window.
    const std::int64_t lastMark = p.Trend().Markers().back().ms;
    for (int i = 0; i < 12; ++i) {
        QVERIFY(FeedValue(run, i % 2 == 0 ? 4002 : 4000));
        QVERIFY(RedrawAndPaint(scrolled, scrolledPaints));
    }
    QVERIFY(run.rig.monotonicMs - lastMark < 10000);
    QCOMPARE(scrolled->marks.size(), std::size_t{4});
    QVERIFY(std::count_if(scrolled->marks.begin(), scrolled->marks.end(),
                          [](const frmTrend::Mark& mark) { return mark.label->isVisible(); }) >= 2);
    const QImage shown = ChartOnScreen(scrolled);

    // The same chart drawn once, in a window opened now with the same clock.
    auto* fresh = new frmTrend(nullptr, p);
    const QPointer<frmTrend> freshGuard(fresh);
    fresh->tmRedraw->stop();
    fresh->cboWindow->setCurrentIndex(0);
    fresh->resize(size);
    fresh->SetEpochOffsetMs(scrolled->EpochOffsetMs());
    PaintCounter freshPaints(fresh->chartView->viewport());
    fresh->show();
    QVERIFY(QTest::qWaitForWindowExposed(fresh));
    QVERIFY(RedrawAndPaint(fresh, freshPaints));
    QCOMPARE(fresh->chartView->size(), scrolled->chartView->size());
    QCOMPARE(fresh->axisValue->min(), scrolled->axisValue->min());
    QCOMPARE(fresh->axisValue->max(), scrolled->axisValue->max());
    const QImage drawn = ChartOnScreen(fresh);

    QCOMPARE(shown.size(), drawn.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
    }
    if (differing != 0) {
        shown.save(QDir::temp().filePath(QStringLiteral("trend-scrolled.png")));
        drawn.save(QDir::temp().filePath(QStringLiteral("trend-fresh.png")));
    }
    QCOMPARE(differing, 0);

    scrolled->close();
    fresh->close();
    QTRY_VERIFY_WITH_TIMEOUT(scrolledGuard.isNull() && freshGuard.isNull(), 5000);
}

QTEST_MAIN(TestTrendWindow)
#include "test_trend_window.moc"
