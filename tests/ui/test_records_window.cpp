/*
 * Drives the records window against a real SQLite file in a temporary folder that is made anew for
 * each test. The tests write through one store, while the window reads the same file through a
 * queue with a store of its own, so what is shown has really been through the file. Queries,
 * exports and counts are answered later: a test starts one, lets the event loop run until the
 * window reports that it is done, and only then reads the widgets. Records added after the window
 * has opened are looked at by opening it again.
 */
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QValueAxis>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "records/queued_record_store.h"
#include "records/sqlite_record_store.h"
#include "support/record_samples.h"
#include "ui/frm_records.h"

// The records window on a records file with three transmitters: two on one
// day (one passed, one abandoned), one passed on the next.
class TestRecordsWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filters_data();
    void filters();
    void detailShowsEveryAttempt();
    void detailShowsTheChecksPoints();
    void exportsTheShownRecordsWithAByteOrderMark();
    void exportToAFolderThatIsNotThereFails();
    void exportRefusesTheRecordsFileItself();
    void pages_data();
    void pages();
    void certificateOfTheSelectedRecord();
    void statisticsOfTheChosenDays();

private:
    void Add(const std::string& uuid, const std::string& deviceId, const std::string& started,
             std::int64_t serial, RecordResult result, int attempts);
    QStringList Column(int column) const;

    // Opens the window on the records file through the records' own thread
    // and waits for its first page.
    void OpenWindow();

    // Holds the records file and everything the tests write. It has to outlive both stores, which
    // keep the file open.
    std::unique_ptr<TempFolder> m_folder;
    // The tests' own way to the file, for adding records and for checking afterwards what is in
    // it.
    std::unique_ptr<SqliteRecordStore> m_store;
    // Owns a second store on the same file. The window is given this queue by reference, so the
    // window has to be deleted before the queue is replaced or reset.
    std::unique_ptr<QueuedRecordStore> m_queue;
    // Owned by the fixture and deleted by hand. It is set to null wherever it is deleted without
    // being replaced at once, so that a later delete does nothing.
    frmRecords* m_window = nullptr;
};

// Writes one finished record. The first attempt always fails with 0xA5 and the later ones succeed:
// with attempts = 1 the record holds nothing but the failure, with 3 it holds one failure and two
// successes.
void TestRecordsWindow::Add(const std::string& uuid, const std::string& deviceId, const std::string& started,
                            std::int64_t serial, RecordResult result, int attempts) {
    QVERIFY(m_store->OpenRecord(SampleHeader(uuid, deviceId, started, serial)));
    for (int seq = 1; seq <= attempts; ++seq) {
        const auto outcome = seq == 1 ? AttemptOutcome::Failed : AttemptOutcome::Done;
        QVERIFY(m_store->AppendAttempt(
            uuid, SampleAttempt(seq, CalibrationStep::Zero, outcome, seq == 1 ? 0xA5 : 0)));
    }
    // Every record ends at the same moment, 18:00 on the 17th, whatever its start. The durations
    // in the statistics test follow from this: 33 hours for a start at 09:00 on the 16th.
    QVERIFY(m_store->CloseRecord(uuid, result, {"2026-12-17T10:00:00.000Z", "2026-12-17 18:00:00"}));
}

// The cells of one column from top to bottom, so a comparison checks the order of the rows as well
// as their contents.
QStringList TestRecordsWindow::Column(int column) const {
    QStringList cells;
    for (int row = 0; row < m_window->grdRecords->rowCount(); ++row)
        cells << m_window->grdRecords->item(row, column)->text();
    return cells;
}

void TestRecordsWindow::init() {
    m_folder = std::make_unique<TempFolder>();
    m_store = std::make_unique<SqliteRecordStore>(m_folder->File("DVK3E.db"));
    // The three differ in device, serial, start and result, so that each filter can pick out a
    // different set. The number of attempts, last in the call, is what the detail test lists.
    Add("u1", "AAAA00000000000000000001", "2026-12-16 09:00:00", 461220001, RecordResult::Passed, 2);
    Add("u2", "BBBB00000000000000000002", "2026-12-16 10:00:00", 461220002, RecordResult::Abandoned, 1);
    Add("u3", "CCCC00000000000000000003", "2026-12-17 08:00:00", 461230001, RecordResult::Passed, 3);
    // Opened only after the records are written, since the window asks for its first page as it
    // opens.
    OpenWindow();
}

void TestRecordsWindow::OpenWindow() {
    // The old window goes first, because the assignment below destroys the queue it was using.
    delete m_window;
    m_queue =
        std::make_unique<QueuedRecordStore>(std::make_unique<SqliteRecordStore>(m_folder->File("DVK3E.db")));
    m_window = new frmRecords(nullptr, *m_queue);
    m_window->show();
    // The answer is delivered through the event loop, which this wait keeps running. Clicking or
    // reading cells earlier would meet a window that is still empty.
    QTRY_VERIFY(!m_window->Querying());
}

// Runs after every test, a failed one too. It takes things down from the user to the used: window,
// queue, store, folder. The folder comes last, so that the file is closed before it is removed.
void TestRecordsWindow::cleanup() {
    delete m_window;
    // The next init calls OpenWindow, which deletes this pointer again; left as it was, it would
    // be deleted twice.
    m_window = nullptr;
    m_queue.reset();
    m_store.reset();
    m_folder.reset();
}

void TestRecordsWindow::filters_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("serials");
    // In order of start: 08:00 on the 17th, then 10:00 and 09:00 on the 16th.
    const QStringList all{"461230001", "461220002", "461220001"};
    QTest::newRow("nothing set, newest first") << ""
                                               << ""
                                               << ""
                                               << "全部" << all;
    // Both ends belong to the range: from the 16th to the 16th finds the two records of that day.
    QTest::newRow("one day") << "2026-12-16"
                             << "2026-12-16"
                             << ""
                             << "全部" << QStringList{"461220002", "461220001"};
    QTest::newRow("DeviceId part, any case") << ""
                                             << ""
                                             << "bbbb"
                                             << "全部" << QStringList{"461220002"};
    // The same field looks in the serial numbers too: 46123 is the beginning of 461230001, while
    // the other two begin with 46122.
    QTest::newRow("serial part") << ""
                                 << ""
                                 << "46123"
                                 << "全部" << QStringList{"461230001"};
    QTest::newRow("result") << ""
                            << ""
                            << ""
                            << "通过" << QStringList{"461230001", "461220001"};
    // The filters are joined by "and": the record of the 17th has passed and lies in the range,
    // but its device does not contain AAAA.
    QTest::newRow("all together") << "2026-12-16"
                                  << "2026-12-17"
                                  << "AAAA"
                                  << "通过" << QStringList{"461220001"};
    QTest::newRow("nothing matches") << "2026-12-18"
                                     << "2026-12-19"
                                     << ""
                                     << "全部" << QStringList{};
}

void TestRecordsWindow::filters() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(QStringList, serials);
    // The dates count only while the box is ticked. A row with an empty "from" leaves it off, and
    // then its "to" is not used either.
    m_window->chkDates->setChecked(!from.isEmpty());
    if (!from.isEmpty()) {
        m_window->dtFrom->setDate(QDate::fromString(from, Qt::ISODate));
        m_window->dtTo->setDate(QDate::fromString(to, Qt::ISODate));
    }
    m_window->txtFind->setText(text);
    m_window->cboResult->setCurrentText(result);
    QTest::mouseClick(m_window->cmQuery, Qt::LeftButton);
    // Asked of the records' thread: the answer comes while the window goes on.
    QVERIFY(m_window->Querying());
    QTRY_VERIFY(!m_window->Querying());
    // Column 1 holds the serial numbers. For the row that matches nothing, both lists are empty.
    QCOMPARE(Column(1), serials);
}

void TestRecordsWindow::detailShowsEveryAttempt() {
    // The newest is selected at once; its three attempts are listed.
    const QString detail = m_window->txtDetail->toPlainText();
    QVERIFY2(detail.contains(QStringLiteral("CCCC00000000000000000003")), qPrintable(detail));
    // Steps, outcomes and results in the window's language; the records keep
    // the core's English names (the export below).
    QVERIFY(detail.contains(QStringLiteral("1. 零位 失败 0x00A5")));
    QVERIFY(detail.contains(QStringLiteral("2. 零位 完成")));
    QVERIFY(detail.contains(QStringLiteral("3. 零位 完成")));
    QVERIFY(detail.contains(QStringLiteral("结果: 通过")));
    // Column 4 is the result, newest record first: the abandoned one stands in the middle.
    QCOMPARE(Column(4), (QStringList{"通过", "放弃", "通过"}));
    // Row 1 is the abandoned record of the 16th. The detail is read straight after the selection,
    // without a wait, so it has to change at once.
    m_window->grdRecords->setCurrentCell(1, 0);
    QVERIFY(m_window->txtDetail->toPlainText().contains(QStringLiteral("BBBB00000000000000000002")));
    QVERIFY(m_window->txtDetail->toPlainText().contains(QStringLiteral("结果: 放弃")));
}

void TestRecordsWindow::detailShowsTheChecksPoints() {
    // Records without a check show none.
    QVERIFY(m_window->grdCheckPoints->isHidden());
    QVERIFY(!m_window->txtDetail->toPlainText().contains(QStringLiteral("校验")));
    // Two checks on the abandoned record, the first with a deviation of 0.5 and the second with
    // 0.1.
    QVERIFY(m_store->AppendCheck("u2", SampleCheck(1, 0.5)));
    QVERIFY(m_store->AppendCheck("u2", SampleCheck(2, 0.1)));
    // The open window has already read its page and would not show the checks just added.
    OpenWindow();
    m_window->grdRecords->setCurrentCell(1, 0);
    const QString detail = m_window->txtDetail->toPlainText();
    // The summary speaks for the later check: passed with 0.13 %, although the first one failed
    // with 0.50 %.
    QVERIFY2(detail.contains(QStringLiteral("校验: 通过  最大误差 0.13%")), qPrintable(detail));
    // The attempts keep their lines.
    QVERIFY(detail.contains(QStringLiteral("1. 零位 失败 0x00A5")));
    QTableWidget* points = m_window->grdCheckPoints;
    // Asks whether the table is shown within its window, which does not depend on the window
    // itself being on the screen.
    QVERIFY(points->isVisibleTo(m_window));
    // Three points for each of the two checks: rows 0 to 2 belong to the first, rows 3 to 5 to the
    // second.
    QCOMPARE(points->rowCount(), 6);
    const auto cell = [points](int row, int column) { return points->item(row, column)->text(); };
    QCOMPARE(points->horizontalHeaderItem(5)->text(), QStringLiteral("结论"));
    // The first check: 100 % half a percent high, failed.
    QCOMPARE(cell(2, 0), QStringLiteral("1"));
    QCOMPARE(cell(2, 1), QStringLiteral("100"));
    QCOMPARE(cell(2, 2), QStringLiteral("20.000"));
    QCOMPARE(cell(2, 3), QStringLiteral("20.080"));
    // The error is relative to the span: 20.080 is 0.080 above 20.000, and over the 16 between 4
    // and 20 that makes 0.50 %.
    QCOMPARE(cell(2, 4), QStringLiteral("0.50"));
    QCOMPARE(cell(2, 5), QStringLiteral("未通过"));
    // The operator's reading at 50 %.
    QCOMPARE(cell(4, 0), QStringLiteral("2"));
    QCOMPARE(cell(4, 5), QStringLiteral("通过"));
    QCOMPARE(cell(4, 6), QStringLiteral("是"));
    // A point that the operator did not read has an empty cell, not a "no".
    QCOMPARE(cell(3, 6), QString());
    // Another record without a check hides the table again.
    m_window->grdRecords->setCurrentCell(0, 0);
    QVERIFY(points->isHidden());
}

void TestRecordsWindow::exportsTheShownRecordsWithAByteOrderMark() {
    // The export follows the query on display, so the abandoned record must be missing from the
    // file.
    m_window->cboResult->setCurrentText(QStringLiteral("通过"));
    QTest::mouseClick(m_window->cmQuery, Qt::LeftButton);
    QTRY_VERIFY(!m_window->Querying());
    const QString path = QString::fromStdString(m_folder->File("out.csv"));
    m_window->ExportTo(path);
    QTRY_VERIFY(!m_window->Exporting());
    // Exporting ends after a failure as well; only the empty error text tells that the file was
    // written.
    QCOMPARE(m_window->ExportError(), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // The mark is three bytes long. Left in, it would become part of the first column's name.
    const auto rows = ParseCsv(bytes.mid(3).toStdString());
    // The header and the two records that passed.
    QCOMPARE(rows.size(), std::size_t{3});
    const auto& header = rows[0];
    // Finds a column by its name, so the test does not depend on the order of the columns. A
    // missing name gives header.size(), which is past the end of a row; therefore the two names
    // are checked before they are used as an index.
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    QVERIFY(column("device_id") < header.size());
    QVERIFY(column("result") < header.size());
    // Oldest first, as the command line writes them.
    QCOMPARE(rows[1][column("device_id")], std::string("AAAA00000000000000000001"));
    QCOMPARE(rows[2][column("device_id")], std::string("CCCC00000000000000000003"));
    // The file keeps the English name, where the window shows 通过 for the same result.
    QCOMPARE(rows[1][column("result")], std::string("passed"));
    // 压力变送器 in UTF-8.
    QVERIFY(bytes.contains(QStringLiteral("压力变送器").toUtf8()));
}

void TestRecordsWindow::exportToAFolderThatIsNotThereFails() {
    // The folder is not created on the way: the export has to end by itself and leave an error
    // text.
    m_window->ExportTo(QString::fromStdString(m_folder->File("no-such-folder/out.csv")));
    QTRY_VERIFY(!m_window->Exporting());
    QVERIFY(!m_window->ExportError().isEmpty());
}

void TestRecordsWindow::exportRefusesTheRecordsFileItself() {
    const std::string records = m_folder->File("DVK3E.db");
    // Names the files that the window must not write over.
    m_window->KeepFiles({records});
    // Another name for the same file.
    const std::string link = m_folder->File("records-link.csv");
    // A hard link is a second name for the same file. Comparing paths would not show this, so the
    // refusal has to recognise the file itself; writing to the link would overwrite the records.
    std::filesystem::create_hard_link(records, link);
    m_window->ExportTo(QString::fromStdString(link));
    QTRY_VERIFY(!m_window->Exporting());
    // The message names the protected file and not the link that was asked for.
    QVERIFY(m_window->ExportError().contains(QStringLiteral("DVK3E.db")));
    std::vector<CalibrationRecord> kept;
    // An empty filter asks for everything: all three records have to be readable after the refused
    // export.
    QVERIFY(m_store->Query({}, kept));
    QCOMPARE(kept.size(), std::size_t{3});
}

void TestRecordsWindow::pages_data() {
    QTest::addColumn<int>("count");
    // Rows of each page from the first, following "下一页" while it is enabled.
    QTest::addColumn<QList<int>>("rows");
    // Without records there is still one page, with no rows.
    QTest::newRow("none") << 0 << QList<int>{0};
    // A full page with nothing after it must not offer a further, empty one.
    QTest::newRow("exactly one page") << 200 << QList<int>{200};
    QTest::newRow("one more than a page") << 201 << QList<int>{200, 1};
    QTest::newRow("two pages and a half") << 450 << QList<int>{200, 200, 50};
}

void TestRecordsWindow::pages() {
    QFETCH(int, count);
    QFETCH(QList<int>, rows);
    delete m_window;
    // OpenWindow below deletes m_window again, which is harmless only because it is null.
    m_window = nullptr;
    m_queue.reset();
    m_store.reset();
    // The three records from init would spoil the counts, so the file is replaced. Both stores
    // were closed above before it is removed.
    std::filesystem::remove(m_folder->File("DVK3E.db"));
    m_store = std::make_unique<SqliteRecordStore>(m_folder->File("DVK3E.db"));
    // Serials rise with the start, one a minute from midnight.
    for (int i = 0; i < count; ++i) {
        char started[32];
        // Turns the index into a day, hour and minute: i = 75 gives 01:15 on the 10th, and i =
        // 1440 would be midnight on the 11th. Every start is different, so the order by start is
        // beyond doubt.
        std::snprintf(started, sizeof started, "2026-12-%02d %02d:%02d:00", 10 + i / 1440, i / 60 % 24,
                      i % 60);
        QVERIFY(m_store->OpenRecord(
            SampleHeader("p" + std::to_string(i), "AAAA00000000000000000001", started, 461200000 + i)));
    }
    OpenWindow();
    int seen = 0;
    for (int page = 0; page < rows.size(); ++page) {
        QCOMPARE(m_window->Page(), page);
        QCOMPARE(m_window->grdRecords->rowCount(), rows[page]);
        // Page counts from 0, the label from 1.
        QCOMPARE(m_window->lblPage->text(), QStringLiteral("第 %1 页").arg(page + 1));
        QCOMPARE(m_window->cmPrevPage->isEnabled(), page > 0);
        // "Next" is enabled only when more rows follow, which is what tells 200 records from 201.
        QCOMPARE(m_window->cmNextPage->isEnabled(), page + 1 < rows.size());
        // Newest first across the pages, none skipped, none twice.
        if (rows[page] > 0) {
            // With 201 records the first page runs from 461200200 down to 461200001, and the
            // second, with seen at 200, holds only 461200000. An empty page is left out, because
            // front and back need at least one cell.
            QCOMPARE(Column(1).front(), QString::number(461200000 + count - 1 - seen));
            QCOMPARE(Column(1).back(), QString::number(461200000 + count - seen - rows[page]));
        }
        seen += rows[page];
        if (page + 1 < rows.size()) {
            QTest::mouseClick(m_window->cmNextPage, Qt::LeftButton);
            QTRY_VERIFY(!m_window->Querying());
        }
    }
    QCOMPARE(seen, count);
    if (rows.size() > 1) {
        QTest::mouseClick(m_window->cmPrevPage, Qt::LeftButton);
        QTRY_VERIFY(!m_window->Querying());
        // One step back from the last page: with 450 records from page 2 to page 1.
        QCOMPARE(m_window->Page(), static_cast<int>(rows.size()) - 2);
    }
}

void TestRecordsWindow::certificateOfTheSelectedRecord() {
    // The newest record is selected as soon as the window has its first page, so there is
    // something to print from the start.
    QVERIFY(m_window->cmCertificate->isEnabled());
    m_window->grdRecords->setCurrentCell(1, 0);
    const QString path = QString::fromStdString(m_folder->File("certificate.pdf"));
    // Unlike the export, this returns when the file is written and gives the outcome directly, so
    // there is nothing to wait for.
    QVERIFY2(m_window->CertificateTo(path), qPrintable(m_window->CertificateError()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("%PDF-"));
    // The program's own files are refused, as the export refuses them; nothing is left beside them.
    m_window->KeepFiles({m_folder->File("DVK3E.db")});
    QVERIFY(!m_window->CertificateTo(QString::fromStdString(m_folder->File("DVK3E.db"))));
    QVERIFY2(m_window->CertificateError().contains(QStringLiteral("program's own")),
             qPrintable(m_window->CertificateError()));
    // Looks through the whole folder for a temporary file left behind by the certificate written
    // or by the one refused.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder->File("")))
        QVERIFY2(entry.path().filename().string().find(".tmp") == std::string::npos,
                 entry.path().string().c_str());
    // With nothing shown there is nothing to print.
    m_window->txtFind->setText(QStringLiteral("no such transmitter"));
    QTest::mouseClick(m_window->cmQuery, Qt::LeftButton);
    QTRY_VERIFY(!m_window->Querying());
    QVERIFY(!m_window->cmCertificate->isEnabled());
    // Calling the method directly goes round the disabled button; it has to refuse as well.
    QVERIFY(!m_window->CertificateTo(path + QStringLiteral(".2")));
}

void TestRecordsWindow::statisticsOfTheChosenDays() {
    // The list stays the first page; the statistics are counted when their page is first shown.
    QCOMPARE(m_window->tabPages->currentIndex(), 0);
    m_window->dtStatFrom->setDate(QDate(2026, 12, 16));
    m_window->dtStatTo->setDate(QDate(2026, 12, 17));
    // Showing the page for the first time starts the count, so the dates have to be set before.
    m_window->tabPages->setCurrentIndex(1);
    QVERIFY(m_window->Counting());
    QTRY_VERIFY(!m_window->Counting());
    // Each row as "name=value", so that one comparison covers names, values and order. The
    // expected median lies halfway between 33 and 10 hours: 21.5 hours, or 1290 minutes. The
    // first-pass rate is 0 because neither of the two that passed did so without a failure.
    const auto figures = [this] {
        QStringList cells;
        for (int row = 0; row < m_window->grdFigures->rowCount(); ++row)
            cells << m_window->grdFigures->item(row, 0)->text() + QLatin1Char('=') +
                         m_window->grdFigures->item(row, 1)->text();
        return cells;
    };
    // Both passed ones had a failed zero first; their start to end: 33 h and 10 h.
    QCOMPARE(figures(), (QStringList{"记录数=3", "通过=2", "失败=0", "放弃=1", "进行中=0", "一次通过率=0.0%",
                                     "每台用时中位数=1290 分 00 秒", "每小时通过台数=0.7"}));
    QCOMPARE(m_window->grdFailures->rowCount(), 1);
    QCOMPARE(m_window->grdFailures->item(0, 0)->text(), QStringLiteral("零位"));
    QCOMPARE(m_window->grdFailures->item(0, 1)->text(), QStringLiteral("0x00A5"));
    // Failures are grouped by step and code. All three records began with the same failed zero,
    // the abandoned one included, so they make one row with a count of 3.
    QCOMPARE(m_window->grdFailures->item(0, 2)->text(), QStringLiteral("3"));
    QCOMPARE(m_window->chrDays->series().size(), 1);
    QCOMPARE(m_window->Figures().days.size(), std::size_t{2});
    // The count axis reaches the fullest day and is marked at whole numbers.
    const auto counts = m_window->chrDays->axes(Qt::Vertical);
    QCOMPARE(counts.size(), 1);
    const auto* countAxis = qobject_cast<const QValueAxis*>(counts.front());
    QVERIFY(countAxis != nullptr);
    QCOMPARE(countAxis->min(), 0.0);
    // A day's height is the sum of its three outcomes: on the 16th one passed and one abandoned,
    // so the axis has to reach at least 2.
    for (const RecordStatistics::Day& day : m_window->Figures().days)
        QVERIFY(countAxis->max() >= static_cast<qreal>(day.passed + day.failed + day.abandoned));
    // The distance between two marks. Dividing the maximum by the number of gaps is right only
    // because the axis starts at 0, as checked above; a maximum of 4 with 5 marks gives 1.
    const qreal step = countAxis->max() / (countAxis->tickCount() - 1);
    QVERIFY2(step >= 1.0 && step == std::floor(step), qPrintable(QString::number(step)));

    // One day and a bench that has none.
    m_window->dtStatFrom->setDate(QDate(2026, 12, 17));
    m_window->txtStatBench->setText(QStringLiteral("bench-9"));
    // The page is already open, so this time the button has to start the count.
    QTest::mouseClick(m_window->cmStatistics, Qt::LeftButton);
    QTRY_VERIFY(!m_window->Counting());
    QCOMPARE(m_window->Figures().records, 0);
    // Entry 6 is the median. Without a finished transmitter there is none, and the dash says so
    // where a 0 would look like a measured time.
    QCOMPARE(figures().at(6), QStringLiteral("每台用时中位数=—"));
    QCOMPARE(m_window->grdFailures->rowCount(), 0);
    // The bench of the samples.
    m_window->txtStatBench->setText(QStringLiteral("bench-3"));
    QTest::mouseClick(m_window->cmStatistics, Qt::LeftButton);
    QTRY_VERIFY(!m_window->Counting());
    // The range is now only the 17th, so of the three records just the one started that day is
    // left, and it passed.
    QCOMPARE(m_window->Figures().records, 1);
    QCOMPARE(m_window->Figures().passed, 1);
}
QTEST_MAIN(TestRecordsWindow)
#include "test_records_window.moc"
