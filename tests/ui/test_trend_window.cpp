#include <QAction>
#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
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

QString Label(QLineSeries* marker) {
    return marker->pointLabelsFormat();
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
    // Driven by the test's own ticks and redraws.
    window->tmRedraw->stop();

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
    QCOMPARE(window->markerLines.size(), std::size_t{4});
    const QStringList labels{QStringLiteral("零位 发送"), QStringLiteral("零位 完成"),
                             QStringLiteral("满度 发送"), QStringLiteral("满度 失败")};
    for (std::size_t i = 0; i < window->markerLines.size(); ++i) {
        QLineSeries* line = window->markerLines[i];
        QCOMPARE(Label(line), labels[static_cast<qsizetype>(i)]);
        QVERIFY(line->pointLabelsVisible());
        // Vertical, from the bottom of the value axis to its top.
        QCOMPARE(line->at(0).x(), line->at(1).x());
        QCOMPARE(line->at(0).x() - origin,
                 static_cast<double>(p.Trend().Markers()[i].ms - points.front().ms));
    }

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

QTEST_MAIN(TestTrendWindow)
#include "test_trend_window.moc"
