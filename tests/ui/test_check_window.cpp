/*
 * Runs the accuracy check from calibration to verdict through the windows' own buttons, then the
 * question that a failed check raises before the one-time write. Bench owns the board, the
 * program, the main window and a timer that moves a counted clock. On each tick the timer turns
 * the check's current point and its entry in `errors` into the board's measured value, which the
 * program reads back and the windows show as readings, errors and verdict. Calibrate() has to
 * succeed before a check can start. Ticks come only from the Qt event loop, so the tests wait with
 * functions that keep it running.
 */
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScatterSeries>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/program.h"
#include "board/register_map.h"
#include "settings/settings_file.h"
#include "support/memory_board.h"
#include "ui/frm_check.h"
#include "ui/frm_main.h"
#include "ui/secondary_windows.h"
#include "ui/status_panel.h"
#include "ui/widgets_platform.h"

// The check window and the one-time write's question on the real program
// core and main window against the in-memory board, run by the window's own
// timers; the board's output follows the check's current point.
class TestCheckWindow : public QObject {
    Q_OBJECT
private slots:
    void guidesReadsByItselfAndShowsTheVerdict();
    void enterTakesTheReadingAndStopStops();
    void aFailedCheckIsAskedAboutBeforeTheOneTimeWrite();
    void anUnusablePlanIsNotedOnceInTheStatusBar();
};

namespace {

// Two points and a settling time of 6 s keep a check short. Tests can append further sections to
// this text.
const QByteArray QuickCheck = "[Trend]\r\nSeconds=1\r\n[Check]\r\nPoints=0,100\r\nSettleSeconds=6\r\n";

// Builds the program on a temporary folder holding the given INI text, and keeps board and clock
// moving for as long as the event loop runs.
struct Bench {
    explicit Bench(const QByteArray& ini) {
        QFile file(dir.filePath(QStringLiteral("DVK3E.INI")));
        if (file.open(QIODevice::WriteOnly))
            file.write(ini);
        // Closing flushes the text to disk before the program, whose folder this is, starts.
        file.close();
        Platform platform = QtWidgetsPlatform();
        // Time is the counted `ms` and not the system's clock. The lambda holds `this`, so a Bench
        // must not be moved.
        platform.monotonicMs = [this] { return ms; };
        ProgramOptions options;
        options.executableFolder = dir.path().toStdString();
        program = std::make_unique<Program>(board, platform, options);
        program->Main();
        window = std::make_unique<frmMain>(*program);
        // Board time and the monotonic clock go with the window's 50 ms timers.
        clock.setInterval(frmMain::TimerIntervalMs);
        QObject::connect(&clock, &QTimer::timeout, [this] {
            // Each timeout counts as one full interval however late it fires, so 6 s of settling
            // is 120 ticks of 50 ms even on a slow machine.
            ms += frmMain::TimerIntervalMs;
            const CheckRun& run = program->Check().Run();
            // Between checks there is no current point, and the registers keep their last value.
            if (const auto point = run.CurrentPoint()) {
                // The error is a percentage of the 16 mA span: 0.1 at the 0 % point gives 4 +
                // 0.016 = 4.016 mA, and -0.2 at 100 % gives 20 - 0.032 = 19.968 mA. at() throws
                // when `errors` has fewer entries than the plan has points.
                double mA = run.Results()[*point].ideal + errors.at(*point) / 100 * 16.0;
                // The sign changes with every tick, so neighbouring values lie 0.04 mA apart and
                // the output never comes to rest.
                if (swing)
                    mA += (ms / frmMain::TimerIntervalMs) % 2 == 0 ? 0.02 : -0.02;
                // The board holds thousandths of a mA in two registers, low word first: 4.016 mA
                // becomes 4016 with a high word of 0.
                const auto thousandths = static_cast<std::int32_t>(std::lround(mA * 1000));
                board.SetReg(Reg::MeasuredValue, static_cast<std::uint16_t>(thousandths & 0xFFFF));
                board.SetReg(Reg::MeasuredValue + 1,
                             static_cast<std::uint16_t>((thousandths >> 16) & 0xFFFF));
            }
            // The board advances after its registers are set, so what it sends in this tick can
            // already carry the new value.
            board.Advance();
            // Stands in for the serial port's signal: the window is told to read only when bytes
            // are waiting.
            if (board.BytesWaiting() > 0)
                window->OnComm();
        });
        clock.start();
        window->show();
    }
    // The callback reads `errors`, which is destroyed before `clock`, so the timer is stopped
    // ahead of both.
    ~Bench() { clock.stop(); }

    WorkflowState State() const { return program->State(); }

    // Connected, KT50 / A1(4~20mA) / 4-20mA, zero, span and correction done by their buttons.
    bool Calibrate() {
        // Returns false at the first step that does not arrive within its 20 s, so a caller's
        // QVERIFY stops the test before the check itself is tried.
        window->coOpenCom->click();
        if (!QTest::qWaitFor([&] { return State() == WorkflowState::DeviceFound; }, 20000))
            return false;
        program->OperatorDropDown(MainList::cboDeviceType);
        program->OperatorSelect(MainList::cboDeviceType, 1);
        program->OperatorSelect(MainList::cboFunctionSelect, 1);
        program->OperatorSelect(MainList::cboDeviceSubType, 1);
        if (!QTest::qWaitFor([&] { return State() == WorkflowState::ZeroReady; }, 20000))
            return false;
        const std::pair<QPushButton*, WorkflowState> steps[] = {
            {window->cmZeroCalcu, WorkflowState::ZeroDone},
            {window->cmGainCalcu, WorkflowState::SpanDone},
            {window->cmCalcuCorrect, WorkflowState::CorrectionDone}};
        for (const auto& [button, done] : steps) {
            // click() does nothing on a disabled button, and the button may be enabled later than
            // the state changes, so both are waited for.
            if (!QTest::qWaitFor([&] { return button->isEnabled(); }, 20000))
                return false;
            button->click();
            if (!QTest::qWaitFor([&] { return State() == done; }, 20000))
                return false;
        }
        return true;
    }

    // Counts the write commands that reached the board, not whether they succeeded.
    int OtpWrites() const {
        return static_cast<int>(
            std::count(board.writes.begin(), board.writes.end(),
                       std::pair<int, std::uint16_t>{Reg::CommandRegister, Cmd::WriteOtp}));
    }

    // The order of the members matters: the window refers to the program, and the program to the
    // board and the folder. Destruction runs in reverse, so each goes before what it uses.
    QTemporaryDir dir;
    MemoryBoard board;
    std::int64_t ms = 0;
    std::unique_ptr<Program> program;
    std::unique_ptr<frmMain> window;
    QTimer clock;
    // Each point's error in % of the 16 mA span, and a swing of ±0.02 mA on it.
    std::vector<double> errors = {0, 0};
    bool swing = false;
};

// A cell without an item reads as empty text, so comparing with QString() covers both a missing
// and an empty cell.
QString Cell(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

} // namespace

void TestCheckWindow::guidesReadsByItselfAndShowsTheVerdict() {
    // The full scale brings in the pressure column: 100 % is shown as 1600.0 kPa.
    Bench bench(QuickCheck + "[Controller]\r\nFullScale=1600\r\n");
    QVERIFY(bench.Calibrate());
    frmMain& main = *bench.window;
    QCOMPARE(main.mnuCheck->text(), QStringLiteral("校验(&K)"));
    QVERIFY(main.mnuView->actions().contains(main.mnuCheck));
    QVERIFY(main.mnuCheck->isVisible());
    QVERIFY(main.checkVerdict->isHidden());

    main.mnuCheck->trigger();
    frmCheck* check = LoadedCheck(&main);
    QVERIFY(check != nullptr);
    // Becomes null when the window is deleted, which is how the test later sees that closing
    // really removed it.
    const QPointer<frmCheck> guard(check);
    QVERIFY(check->isVisible() && !check->isModal());
    // A second trigger must find the open window and not make another.
    main.mnuCheck->trigger();
    QCOMPARE(LoadedCheck(&main), check);
    QCOMPARE(check->lblPlan->text(), QStringLiteral("校验点: 0%, 100%    允差: ±0.25%    稳定时间: 6 s"));
    QCOMPARE(check->tblPoints->rowCount(), 2);
    QCOMPARE(check->tblPoints->horizontalHeaderItem(frmCheck::ColPressure)->text(),
             QStringLiteral("压力 (kPa)"));
    QVERIFY(!check->tblPoints->isColumnHidden(frmCheck::ColPressure));
    QCOMPARE(Cell(check->tblPoints, 1, frmCheck::ColPressure), QStringLiteral("1600.0"));
    QCOMPARE(Cell(check->tblPoints, 1, frmCheck::ColIdeal), QStringLiteral("20.000"));
    QVERIFY(check->cmStart->isEnabled());
    QVERIFY(!check->cmRead->isEnabled());

    // Set before the start, so that the first point is measured with its error from the beginning.
    // Both errors lie within the ±0.25 % tolerance, so the check has to pass.
    bench.errors = {0.1, -0.2};
    check->cmStart->click();
    QCOMPARE(check->lblGuidance->text(), QStringLiteral("请施加 0% 压力 (0.0 kPa)，稳定后自动读取"));
    QVERIFY(!check->cmStart->isEnabled());
    QVERIFY(check->cmRead->isEnabled() && check->cmStop->isEnabled());
    QCOMPARE(Cell(check->tblPoints, 0, frmCheck::ColVerdict), QStringLiteral("当前"));
    // Nobody presses Read here: the move to the second point shows that the first was read once it
    // had settled.
    QTRY_COMPARE_WITH_TIMEOUT(check->lblGuidance->text(),
                              QStringLiteral("请施加 100% 压力 (1600.0 kPa)，稳定后自动读取"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(check->lblGuidance->text(), QStringLiteral("校验通过"), 30000);
    // 4.016 mA is 0.016 mA above the ideal 4, and 0.016 / 16 is the 0.10 % in the next column.
    QCOMPARE(Cell(check->tblPoints, 0, frmCheck::ColReading), QStringLiteral("4.016"));
    QCOMPARE(Cell(check->tblPoints, 0, frmCheck::ColError), QStringLiteral("0.10%"));
    QCOMPARE(Cell(check->tblPoints, 1, frmCheck::ColError), QStringLiteral("-0.20%"));
    QCOMPARE(Cell(check->tblPoints, 1, frmCheck::ColVerdict), QStringLiteral("通过"));
    QCOMPARE(check->errors->count(), 2);
    // The bands are drawn at plus and minus the tolerance, in the same percent as the errors.
    QCOMPARE(check->upperBand->at(0).y(), 0.25);
    QCOMPARE(check->lowerBand->at(1).y(), -0.25);

    // The main window's status bar says it after the seven keyed panels, which stay seven.
    QTRY_COMPARE_WITH_TIMEOUT(main.checkVerdict->text(), QStringLiteral("校验通过"), 5000);
    QVERIFY(main.checkVerdict->isVisible());
    QCOMPARE(main.statusBar()->findChildren<StatusPanel*>().size(), 7);
    // Positions are right only after the layout has run, so this is retried and not compared at
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(main.checkVerdict->geometry().left() > main.Panel("OTP")->geometry().right(),
                             5000);

    // Closing writes the geometry to [CheckView].
    check->close();
    // The window is deleted from the event loop and not inside close(), hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    for (const char* key : {"Top", "left", "Width", "Height"})
        QVERIFY2(bench.program->Settings().File().ReadString("CheckView", key).has_value(), key);
    // Another correction: the verdict no longer counts for the transmitter.
    main.cmCalcuCorrect->click();
    // The label goes with the window's next update and not within the click.
    QTRY_VERIFY_WITH_TIMEOUT(main.checkVerdict->isHidden(), 5000);
    QVERIFY(main.close());
}

// Covers a reading taken by hand on an output that never settles, and then a check that is
// stopped.
void TestCheckWindow::enterTakesTheReadingAndStopStops() {
    // 600 s of settling is 12000 ticks, far beyond the 20 s waited below, so an automatic reading
    // cannot be what ends the check.
    Bench bench("[Check]\r\nPoints=50\r\nSettleSeconds=600\r\n");
    QVERIFY(bench.Calibrate());
    frmCheck* check = ShowCheck(bench.window.get(), *bench.program);
    QVERIFY(QTest::qWaitForWindowExposed(check));
    // No full scale: no pressure column, and the guidance names none.
    QVERIFY(check->tblPoints->isColumnHidden(frmCheck::ColPressure));
    // The plan has a single point, so one entry is enough, and taking that reading ends the whole
    // check.
    bench.errors = {0.0};
    bench.swing = true;
    check->cmStart->click();
    QCOMPARE(check->lblGuidance->text(), QStringLiteral("请施加 50% 压力，稳定后自动读取"));
    // Never stable: Enter reads it once enough has been measured.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The macro evaluates this again on every poll, so Enter is pressed until a reading is
            // accepted. A press that comes too early leaves the check running.
            QTest::keyClick(check, Qt::Key_Return);
            return !bench.program->Check().Running();
        }(),
        20000);
    QVERIFY(bench.program->Check().Run().Results()[0].takenByOperator);
    // Only the ending is compared: the mark for a manual reading follows the verdict, whichever it
    // is.
    QVERIFY(Cell(check->tblPoints, 0, frmCheck::ColVerdict).endsWith(QStringLiteral(" (手动)")));

    // A new start discards the earlier result, so after the stop the verdict cell is empty and the
    // status bar shows no verdict.
    check->cmStart->click();
    QVERIFY(bench.program->Check().Running());
    check->cmStop->click();
    QVERIFY(!bench.program->Check().Running());
    QCOMPARE(check->lblGuidance->text(), QStringLiteral("校验已停止"));
    QCOMPARE(Cell(check->tblPoints, 0, frmCheck::ColVerdict), QString());
    QTRY_VERIFY_WITH_TIMEOUT(bench.window->checkVerdict->isHidden(), 5000);
    QVERIFY(bench.window->close());
}

void TestCheckWindow::aFailedCheckIsAskedAboutBeforeTheOneTimeWrite() {
    Bench bench(QuickCheck);
    QVERIFY(bench.Calibrate());
    // 1 % of the span puts the second point at 20.16 mA, outside the ±0.25 % tolerance.
    bench.errors = {0.0, 1.0};
    // Started on the program without opening the check window: the verdict has to reach the main
    // window's status bar all the same.
    QCOMPARE(bench.program->Check().Start(), CheckStart::Started);
    QTRY_COMPARE_WITH_TIMEOUT(bench.window->checkVerdict->text(),
                              QStringLiteral("校验未通过 (最大误差 1.00%)"), 30000);

    struct Asked {
        QString text;
        QString title;
        bool noIsDefault = false;
    };
    // No comes first because it must leave everything as it was, so that the same button can be
    // pressed again for Yes.
    for (const bool yes : {false, true}) {
        Asked asked;
        // The question runs its own event loop inside click(), so the answer has to be queued
        // beforehand; the timer then fires while the box is open. `asked` outlives the click,
        // which makes the reference valid.
        QTimer::singleShot(0, qApp, [&asked, yes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Without a box `asked` stays empty, and the comparison of the text below fails.
            if (box == nullptr)
                return;
            asked = {box->text(), box->windowTitle(), box->defaultButton() == box->button(QMessageBox::No)};
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QVERIFY(bench.window->cmWriteOTP->isEnabled());
        bench.window->cmWriteOTP->click();
        QCOMPARE(asked.text, QStringLiteral("校验未通过，确定仍要写入吗？"));
        QCOMPARE(asked.title, QStringLiteral("写入压力板"));
        QVERIFY(asked.noIsDefault);
        if (!yes) {
            // Nothing started, nothing parked for the line.
            QCOMPARE(bench.State(), WorkflowState::CorrectionDone);
            QVERIFY(!bench.program->Workflow().OtpInProgress());
            // A refused write must not wait in the queue either, where it could go out later.
            QVERIFY(bench.program->Engine().Link().Pending.empty());
            QCOMPARE(bench.OtpWrites(), 0);
        }
    }
    // Counts over both rounds: the No sent nothing, and the Yes sent exactly one command.
    QTRY_COMPARE_WITH_TIMEOUT(bench.OtpWrites(), 1, 10000);
    QCOMPARE(bench.State(), WorkflowState::OtpWriting);
    QVERIFY(bench.window->close());
}

// Runs once with a good plan and once with a bad one, each on a Bench with its own folder, so
// nothing of the first plan remains for the second.
void TestCheckWindow::anUnusablePlanIsNotedOnceInTheStatusBar() {
    for (const bool bad : {false, true}) {
        // The "x" is not a number, which makes the whole plan unusable: the default takes over,
        // and the 0 is not kept on its own.
        Bench bench(bad ? "[Check]\r\nPoints=0,x\r\n" : "[Check]\r\nPoints=0,50\r\n");
        // Found by object name, so an absent note simply gives an empty list and the good plan
        // expects 0.
        const QList<QLabel*> notes =
            bench.window->statusBar()->findChildren<QLabel*>(QStringLiteral("checkPlanNote"));
        QCOMPARE(notes.size(), bad ? 1 : 0);
        if (bad) {
            QCOMPARE(notes[0]->text(), QStringLiteral("校验设置无效，已使用默认值"));
            // The plan the window shows is the default one.
            frmCheck* check = ShowCheck(bench.window.get(), *bench.program);
            // Only the points are compared; tolerance and settling time follow in the same label.
            QVERIFY(check->lblPlan->text().startsWith(QStringLiteral("校验点: 0%, 25%, 50%, 75%, 100%")));
            // Not calibrated: the window says when a check can start, and its button waits.
            QCOMPARE(check->lblGuidance->text(), QStringLiteral("修正完成后才能校验"));
            QVERIFY(!check->cmStart->isEnabled());
        }
        QVERIFY(bench.window->close());
    }
}

QTEST_MAIN(TestCheckWindow)
#include "test_check_window.moc"
