// The calibration records as the windows show them: the main window's records
// panel, and the records window in English. Built only with the records.

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "app/calibration_records.h"
#include "app/program.h"
#include "records/queued_record_store.h"
#include "records/sqlite_record_store.h"
#include "settings/settings_keys.h"
#include "settings/settings_values.h"
#include "support/english_checks.h"
#include "support/fake_serial_port.h"
#include "ui/frm_main.h"
#include "ui/frm_operator.h"
#include "ui/frm_records.h"
#include "ui/translation.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"

namespace {

const QString IconFolder = QStringLiteral(DVK3E_SOURCE_DIR "/ui/icons");

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The program and its main window over a port that never answers, with the
// settings file in a folder of its own and the message box replaced by a
// recorder. The timers are stopped: each test starts what it needs.
struct Harness {
    Harness() {
        Platform platform = QtWidgetsPlatform();
        platform.messageBox = [this](const std::string& text, const std::string& title, MessageIcon) {
            messages.emplace_back(text, title);
        };
        ProgramOptions options;
        options.executableFolder = dir.path().toStdString();
        program = std::make_unique<Program>(port, platform, options);
        program->Main();
        window = std::make_unique<frmMain>(*program);
        window->SetPictureFolder(IconFolder);
        window->tmCommProcess->stop();
        window->tmDataRefresh->stop();
        window->show();
        window->activateWindow();
    }

    QTemporaryDir dir;
    FakeSerialPort port;
    std::vector<std::pair<std::string, std::string>> messages; // text, title
    std::unique_ptr<Program> program;
    std::unique_ptr<frmMain> window;
};

} // namespace

class TestRecordsInWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsTroubleIsRedUntilItIsOver();
    void recordsWindowIsInEnglish();
    void operatorIsAskedAtTheFirstConnectOfTheDayAndKept();
    void operatorDialogIsInEnglish();
};

void TestRecordsInWindows::initTestCase() {
    UiFonts::InstallFontSubstitutions();
}

// A failure of the records, from whoever finds it, is said once and shown in
// the records panel, red, until it is over; then the panel goes away.
void TestRecordsInWindows::recordsTroubleIsRedUntilItIsOver() {
    Harness h;
    frmMain& w = *h.window;
    CalibrationRecords* records = h.program->Records();
    QVERIFY(records != nullptr);
    // The records window's menu item is there in every edition while the records are.
    QVERIFY(w.mnuRecords->isVisible());
    auto* panel = w.statusBar()->findChild<QLabel*>(QStringLiteral("recordsState"));
    QVERIFY(panel != nullptr);
    w.tmDataRefresh->start();
    records->StoreFailed("/srv/DVK3E.db: database or disk is full");
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 5000);
    QCOMPARE(panel->text(), QStringLiteral("记录: 无法写入"));
    QVERIFY(panel->autoFillBackground());
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(192, 0, 0));
    // The whole text fits: nothing is cut off.
    QVERIFY(panel->width() >= panel->fontMetrics().horizontalAdvance(panel->text()));
    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(Q(h.messages[0].second), QStringLiteral("校准记录"));
    QVERIFY(Q(h.messages[0].first).endsWith(QStringLiteral("\n/srv/DVK3E.db: database or disk is full")));
    records->StoreFailed("again");
    records->StoreRecovered();
    QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), 5000);
    QVERIFY(!panel->autoFillBackground());
    QCOMPARE(h.messages.size(), std::size_t{1});
}

void TestRecordsInWindows::recordsWindowIsInEnglish() {
    QVERIFY(UseLanguage(UiLanguage::English));
    QTemporaryDir folder;
    const std::string file = folder.filePath(QStringLiteral("DVK3E.db")).toStdString();
    {
        SqliteRecordStore store(file);
        RecordHeader header;
        header.uuid = "u1";
        header.productionSerial = 461220001;
        header.started = {"2026-12-16T01:00:00.000Z", "2026-12-16 09:00:00"};
        header.benchHost = "bench-3";
        header.programVersion = "1.0.0";
        header.identity = {"AAAA00000000000000000001", 100000, 325, 5199};
        header.selection = {"KT50", 256, "A1(4~20mA)", 1, "4-20mA", 1, 4000, 20000};
        QVERIFY(store.OpenRecord(header));
        const std::pair<CalibrationStep, AttemptOutcome> attempts[] = {
            {CalibrationStep::Zero, AttemptOutcome::Failed},
            {CalibrationStep::Zero, AttemptOutcome::Done},
            {CalibrationStep::Otp, AttemptOutcome::Abandoned},
        };
        for (int seq = 1; seq <= 3; ++seq) {
            StepAttempt attempt;
            attempt.seq = seq;
            std::tie(attempt.step, attempt.outcome) = attempts[seq - 1];
            attempt.errorCode = attempt.outcome == AttemptOutcome::Failed ? 0xA5 : 0;
            attempt.sent = {"2026-12-16T01:00:00.000Z", "2026-12-16 09:00:00"};
            attempt.ended = attempt.sent;
            attempt.readouts = {4.001, "mA", 0.0125, 0.0875, 1.25};
            attempt.stability = Stability{seq == 2, 0.003};
            QVERIFY(store.AppendAttempt("u1", attempt));
        }
        QVERIFY(store.CloseRecord("u1", RecordResult::Passed,
                                  {"2026-12-16T02:00:00.000Z", "2026-12-16 10:00:00"}));
    }
    QueuedRecordStore queue(std::make_unique<SqliteRecordStore>(file));
    std::unique_ptr<frmRecords> window = std::make_unique<frmRecords>(nullptr, queue);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(!window->Querying());
    QCOMPARE(window->grdRecords->rowCount(), 1);
    QCOMPARE(window->grdRecords->item(0, 4)->text(), QStringLiteral("passed"));
    QCOMPARE(window->lblPage->text(), QStringLiteral("Page 1"));
    const QString detail = window->txtDetail->toPlainText();
    QVERIFY2(detail.contains(QStringLiteral("1. zero failed 0x00A5")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("2. zero done")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("3. OTP abandoned")), qPrintable(detail));
    const QStringList problems = Problems(window.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // The statistics page, counted, in English too; its chart's words are no widgets of their own.
    window->dtStatFrom->setDate(QDate(2026, 12, 16));
    window->dtStatTo->setDate(QDate(2026, 12, 16));
    window->tabPages->setCurrentIndex(1);
    QTRY_VERIFY(!window->Counting());
    QCOMPARE(window->Figures().records, 1);
    QCOMPARE(window->tabPages->tabText(0), QStringLiteral("Records"));
    QCOMPARE(window->tabPages->tabText(1), QStringLiteral("Statistics"));
    const QStringList statistics = Problems(window.get());
    QVERIFY2(statistics.isEmpty(), qPrintable(statistics.join(QLatin1Char('\n'))));
    QVERIFY2(!HasChinese(window->chrDays->title()), qPrintable(window->chrDays->title()));
    for (QAbstractSeries* series : window->chrDays->series())
        for (QBarSet* set : static_cast<QAbstractBarSeries*>(series)->barSets())
            QVERIFY2(!HasChinese(set->label()), qPrintable(set->label()));
    QCOMPARE(window->grdFailures->item(0, 0)->text(), QStringLiteral("zero"));
    window->close();
}

// With AskOperator=1 and no operator set, the first connect of the day asks,
// without waiting (the link goes on); the name goes into every new record and
// the settings file. A connect after that, or once a name is set, asks nothing.
void TestRecordsInWindows::operatorIsAskedAtTheFirstConnectOfTheDayAndKept() {
    QVERIFY(UseLanguage(UiLanguage::Chinese));
    Harness h;
    frmMain& w = *h.window;
    CalibrationRecords* records = h.program->Records();
    QVERIFY(records != nullptr);
    QVERIFY(w.mnuOperator->isVisible());
    QCOMPARE(w.mnuOperator->text(), QStringLiteral("操作员(&O)"));
    QVERIFY(records->Keeper().Operator().empty());
    // Without AskOperator=1 a connect is as it always was: nothing is asked.
    QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
    QVERIFY(h.program->CommPort().PortOpen);
    QCoreApplication::processEvents();
    QVERIFY(w.findChild<frmOperator*>() == nullptr);
    QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
    QVERIFY(WriteValues(h.program->Settings().File(), {Value(Key::RecordsAskOperator, true)}));
    QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
    QVERIFY(h.program->CommPort().PortOpen);
    frmOperator* dialog = nullptr;
    QTRY_VERIFY((dialog = w.findChild<frmOperator*>()) != nullptr && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("操作员"));
    dialog->txtOperator->setText(QStringLiteral("  王工\t ")); // blanks and a tab are not kept
    QTest::mouseClick(dialog->cmOk, Qt::LeftButton);
    QCOMPARE(records->Keeper().Operator(), std::string("王工"));
    QCOMPARE(ReadText(h.program->Settings().File(), Key::RecordsOperator), std::string("王工"));
    QTRY_VERIFY(w.findChild<frmOperator*>() == nullptr);

    // Connected again the same day: nothing is asked.
    QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
    QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
    QVERIFY(h.program->CommPort().PortOpen);
    QCoreApplication::processEvents();
    QVERIFY(w.findChild<frmOperator*>() == nullptr);

    // The menu item changes it, any time; a cancel changes nothing.
    w.mnuOperator->trigger();
    QTRY_VERIFY((dialog = w.findChild<frmOperator*>()) != nullptr);
    QCOMPARE(dialog->txtOperator->text(), QStringLiteral("王工"));
    dialog->txtOperator->setText(QStringLiteral("李四"));
    QTest::mouseClick(dialog->cmCancel, Qt::LeftButton);
    QCOMPARE(records->Keeper().Operator(), std::string("王工"));
}

void TestRecordsInWindows::operatorDialogIsInEnglish() {
    QVERIFY(UseLanguage(UiLanguage::English));
    Harness h;
    frmMain& w = *h.window;
    QCOMPARE(w.mnuOperator->text(), QStringLiteral("&Operator"));
    w.mnuOperator->trigger();
    frmOperator* dialog = nullptr;
    QTRY_VERIFY((dialog = w.findChild<frmOperator*>()) != nullptr && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Operator"));
    const QStringList problems = Problems(dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    dialog->reject();
    QVERIFY(UseLanguage(UiLanguage::Chinese));
}
QTEST_MAIN(TestRecordsInWindows)
#include "test_records_in_windows.moc"
