/*
 * Shows the stored calibration records a page at a time, with the selected record's text and check
 * points below, and adds a statistics page, a CSV export and a PDF certificate. Each question to
 * the store goes through Ask as two functions: one that works on the store and one that later
 * hands its answer to the window. Waiting runs a short timer while an answer is outstanding. List
 * and statistics questions are numbered, so a late answer to an older one is dropped. The answer
 * functions hold a QPointer, because the window can be closed and deleted before the answer comes.
 */
#include "ui/frm_records.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <iterator>

#include "records/records_csv.h"
#include "ui/translation.h"
#include "workflow/number_format.h"

namespace {

// The result list: "全部" first, then the results by their words.
constexpr RecordResult ResultChoices[] = {RecordResult::Passed, RecordResult::Failed, RecordResult::Abandoned,
                                          RecordResult::Open};

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The words of a step, an attempt's outcome and a record's result, in the
// window's language (the records themselves keep the core's English names).
QString StepWord(CalibrationStep step) {
    // The switch has no default: a value outside the four steps falls through to the core's
    // English name instead of an empty cell.
    switch (step) {
    case CalibrationStep::Zero:
        return frmRecords::tr("零位");
    case CalibrationStep::Span:
        return frmRecords::tr("满度");
    case CalibrationStep::Correction:
        return frmRecords::tr("修正");
    case CalibrationStep::Otp:
        return frmRecords::tr("写入");
    }
    return QLatin1String(StepName(step));
}

QString OutcomeWord(AttemptOutcome outcome) {
    switch (outcome) {
    case AttemptOutcome::Done:
        return frmRecords::tr("完成");
    case AttemptOutcome::Failed:
        return frmRecords::tr("失败");
    case AttemptOutcome::Abandoned:
        return frmRecords::tr("放弃");
    }
    return QLatin1String(OutcomeName(outcome));
}

// The verdict arrives as a stored word, not an enum. "pending" gives an empty cell, and a word not
// listed here is shown as it stands, so nothing stored is hidden.
QString CheckPointWord(const std::string& verdict) {
    if (verdict == "passed")
        return frmRecords::tr("通过");
    if (verdict == "failed")
        return frmRecords::tr("未通过");
    if (verdict == "unstable")
        return frmRecords::tr("不稳定");
    if (verdict == "pending")
        return QString();
    return QString::fromStdString(verdict);
}

// Upper-cases the digits but not the prefix, and pads with zeros to four places: 26 gives
// "0x001A". A value above 0xFFFF gets more digits; it is not cut.
QString Hex4(int value) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// One wording serves the result column, the detail text, the entries of the filter list and the
// legend of the day chart, so a change here shows in all of them.
QString ResultWord(RecordResult result) {
    switch (result) {
    case RecordResult::Passed:
        return frmRecords::tr("通过");
    case RecordResult::Failed:
        return frmRecords::tr("失败");
    case RecordResult::Abandoned:
        return frmRecords::tr("放弃");
    case RecordResult::Open:
        return frmRecords::tr("进行中");
    }
    return QLatin1String(ResultName(result));
}

// A failed check reads "未通过", while a failed record reads "失败". None gives an empty string, and
// RecordDetailText leaves the whole line out in that case.
QString CheckResultWord(CheckResult result) {
    switch (result) {
    case CheckResult::Passed:
        return frmRecords::tr("通过");
    case CheckResult::Failed:
        return frmRecords::tr("未通过");
    case CheckResult::Stopped:
        return frmRecords::tr("已停止");
    case CheckResult::None:
        break;
    }
    return {};
}

// The title is built from the base caption each time, so a second call replaces the earlier note
// and does not add to it.
void frmRecords::SetCaptionNote(const QString& note) {
    setWindowTitle(tr("校准记录") + note);
}

// Builds the text of the detail pane: the header lines, a blank line, then one line per attempt in
// the order the record holds them. It reads nothing but the record, so it needs no window.
QString RecordDetailText(const CalibrationRecord& record) {
    const RecordHeader& h = record.header;
    QString text;
    text += frmRecords::tr("序号: %1\n").arg(h.productionSerial);
    text += frmRecords::tr("设备ID号: %1\n").arg(Text(h.identity.deviceId));
    text += frmRecords::tr("SN: %1  固件: %2  版本代码: %3\n")
                .arg(h.identity.boardSerialNumber)
                .arg(h.identity.firmwareVersion)
                .arg(h.identity.editionCode);
    // The three names go in with a single arg call that fills %1 to %3. Each later arg fills the
    // lowest number left, so the zero value lands in %4 and the span in %5; the order of the calls
    // is part of the format.
    text += frmRecords::tr("类型: %1 / %2 / %3  零点 %4  满度 %5\n")
                .arg(CoreText(h.selection.deviceTypeName), CoreText(h.selection.outputTypeName),
                     CoreText(h.selection.rangeName))
                .arg(h.selection.zeroSetValue)
                .arg(h.selection.spanSetValue);
    text += frmRecords::tr("工位: %1  程序: %2\n").arg(Text(h.benchHost), Text(h.programVersion));
    // Records without an operator get no line at all, not an empty one.
    if (!h.operatorName.empty())
        text += frmRecords::tr("操作员: %1\n").arg(Text(h.operatorName));
    text += frmRecords::tr("开始: %1  结束: %2  结果: %3\n")
                .arg(Text(h.started.local), Text(record.ended.local), ResultWord(record.result));
    if (record.checkResult != CheckResult::None)
        text += frmRecords::tr("校验: %1  最大误差 %2%\n")
                    .arg(CheckResultWord(record.checkResult))
                    .arg(record.checkMaxError.value_or(0), 0, 'f', 2);
    text += QLatin1Char('\n');
    for (const StepAttempt& a : record.attempts) {
        // A failed attempt carries its error code after the word, for example "失败 0x001A"; the
        // other outcomes show the word alone.
        QString outcome = OutcomeWord(a.outcome);
        if (a.outcome == AttemptOutcome::Failed)
            outcome += QLatin1Char(' ') + Hex4(a.errorCode);
        // The places are filled from the lowest number up: the sequence takes %1, the four strings
        // together %2 to %5, then the value, its unit and the two Vin readouts %6 to %9. A new
        // field in the middle means renumbering the format and moving its arg call to match.
        text += QStringLiteral("%1. %2 %3  %4 .. %5  %6 %7  VinZero %8  VinSpan %9")
                    .arg(a.seq)
                    .arg(StepWord(a.step), outcome, Text(a.sent.local), Text(a.ended.local))
                    .arg(a.readouts.measuredValue, 0, 'f', 3)
                    .arg(Text(a.readouts.unit))
                    .arg(a.readouts.vinZero, 0, 'g', 7)
                    .arg(a.readouts.vinSpan, 0, 'g', 7);
        text += QStringLiteral("  Scale %1").arg(a.readouts.scaleFactor, 0, 'g', 7);
        // The stability verdict is optional; an attempt without one ends after the scale factor.
        if (a.stability)
            text += QStringLiteral("  %1 %2")
                        .arg(a.stability->stable ? frmRecords::tr("稳定") : frmRecords::tr("不稳定"))
                        .arg(a.stability->peakToPeak, 0, 'f', 3);
        text += QLatin1Char('\n');
    }
    return text;
}

// Builds the widgets, connects them and asks for the first page at once. The store is kept by
// reference and must outlive the window. Qt::Window makes this a window of its own even though it
// has an owner.
frmRecords::frmRecords(QWidget* owner, QueuedRecordStore& store)
    : QWidget(owner, Qt::Window), m_store(store) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmRecords"));
    setWindowTitle(tr("校准记录"));

    chkDates = new QCheckBox(tr("日期"), this);
    chkDates->setObjectName(QStringLiteral("chkDates"));
    dtFrom = new QDateEdit(QDate::currentDate(), this);
    dtFrom->setObjectName(QStringLiteral("dtFrom"));
    dtTo = new QDateEdit(QDate::currentDate(), this);
    dtTo->setObjectName(QStringLiteral("dtTo"));
    for (QDateEdit* date : {dtFrom, dtTo}) {
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
        // The dates stay disabled until chkDates is ticked, which matches Filter: it ignores both
        // of them while the box is clear.
        date->setEnabled(false);
    }
    connect(chkDates, &QCheckBox::toggled, dtFrom, &QWidget::setEnabled);
    connect(chkDates, &QCheckBox::toggled, dtTo, &QWidget::setEnabled);
    txtFind = new QLineEdit(this);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setPlaceholderText(tr("设备ID号 / 序号"));
    txtOperator = new QLineEdit(this);
    txtOperator->setObjectName(QStringLiteral("txtOperator"));
    txtOperator->setPlaceholderText(tr("操作员"));
    txtOperator->setMaximumWidth(110);
    // Entry 0 means no restriction and entry n stands for ResultChoices[n - 1]. Filter relies on
    // this offset, so entries must be added in the order of that array.
    cboResult = new QComboBox(this);
    cboResult->setObjectName(QStringLiteral("cboResult"));
    cboResult->addItem(tr("全部"));
    for (RecordResult result : ResultChoices)
        cboResult->addItem(ResultWord(result));
    cmQuery = new QPushButton(tr("查询"), this);
    cmQuery->setObjectName(QStringLiteral("cmQuery"));
    cmExport = new QPushButton(tr("导出 CSV"), this);
    cmExport->setObjectName(QStringLiteral("cmExport"));
    cmPrevPage = new QPushButton(tr("上一页"), this);
    cmPrevPage->setObjectName(QStringLiteral("cmPrevPage"));
    cmNextPage = new QPushButton(tr("下一页"), this);
    cmNextPage->setObjectName(QStringLiteral("cmNextPage"));
    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    cmCertificate = new QPushButton(tr("生成证书"), this);
    cmCertificate->setObjectName(QStringLiteral("cmCertificate"));
    cmCertificate->setEnabled(false);
    cmPrevPage->setEnabled(false);
    cmNextPage->setEnabled(false);
    // The store's answers while one is awaited; the refresh pass delivers them too.
    m_deliver = new QTimer(this);
    // The timer is set up here but not started; Waiting starts it with the first question and
    // stops it when no answer is due.
    m_deliver->setInterval(20);
    connect(m_deliver, &QTimer::timeout, this, [this] { m_store.Deliver(); });

    grdRecords = new QTableWidget(0, 6, this);
    grdRecords->setObjectName(QStringLiteral("grdRecords"));
    // The headings must keep the order of the cells array in ShowAnswer, which fills the columns
    // by position.
    grdRecords->setHorizontalHeaderLabels(
        {tr("开始"), tr("序号"), tr("设备ID号"), tr("量程"), tr("结果"), tr("工位")});
    grdRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRecords->setSelectionMode(QAbstractItemView::SingleSelection);
    grdRecords->verticalHeader()->hide();
    grdRecords->horizontalHeader()->setStretchLastSection(true);
    txtDetail = new QPlainTextEdit(this);
    txtDetail->setObjectName(QStringLiteral("txtDetail"));
    txtDetail->setReadOnly(true);
    grdCheckPoints = new QTableWidget(0, 7, this);
    grdCheckPoints->setObjectName(QStringLiteral("grdCheckPoints"));
    // These seven headings pair by position with the cells ShowDetail writes.
    grdCheckPoints->setHorizontalHeaderLabels({tr("校验"), tr("校验点 (%)"), tr("理想输出"), tr("读数"),
                                               tr("误差 (%)"), tr("结论"), tr("手动读取")});
    grdCheckPoints->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdCheckPoints->setSelectionMode(QAbstractItemView::NoSelection);
    grdCheckPoints->verticalHeader()->hide();
    grdCheckPoints->horizontalHeader()->setStretchLastSection(true);
    // Hidden until ShowDetail meets a record that has checks.
    grdCheckPoints->hide();

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(chkDates);
    filterRow->addWidget(dtFrom);
    filterRow->addWidget(new QLabel(tr("至"), this));
    filterRow->addWidget(dtTo);
    filterRow->addWidget(txtFind, 1);
    filterRow->addWidget(txtOperator);
    filterRow->addWidget(cboResult);
    filterRow->addWidget(cmQuery);
    filterRow->addWidget(cmExport);
    auto* pageRow = new QHBoxLayout;
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->addWidget(cmPrevPage);
    pageRow->addWidget(lblPage);
    pageRow->addWidget(cmNextPage);
    pageRow->addStretch(1);
    pageRow->addWidget(cmCertificate);
    auto* tablePane = new QWidget(this);
    auto* tableColumn = new QVBoxLayout(tablePane);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->addWidget(grdRecords, 1);
    tableColumn->addLayout(pageRow);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(tablePane);
    split->addWidget(txtDetail);
    split->addWidget(grdCheckPoints);
    // The list as it always was, on the first page; the statistics on the second.
    auto* listPage = new QWidget(this);
    listPage->setObjectName(QStringLiteral("pgList"));
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->addLayout(filterRow);
    listLayout->addWidget(split, 1);
    tabPages = new QTabWidget(this);
    tabPages->setObjectName(QStringLiteral("tabPages"));
    tabPages->addTab(listPage, tr("记录列表"));
    tabPages->addTab(MakeStatisticsPage(), tr("统计"));
    // Counted the first time the page is shown, then when asked.
    connect(tabPages, &QTabWidget::currentChanged, this, [this](int index) {
        // Index 1 is the statistics page because it is added second. m_countAsked is 0 until the
        // first request, so coming back to the page later does not count again.
        if (index == 1 && m_countAsked == 0)
            RequestStatistics();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tabPages, 1);
    resize(900, 560);

    connect(cmQuery, &QPushButton::clicked, this, [this] { Requery(); });
    connect(txtFind, &QLineEdit::returnPressed, this, [this] { Requery(); });
    connect(txtOperator, &QLineEdit::returnPressed, this, [this] { Requery(); });
    connect(cmExport, &QPushButton::clicked, this, [this] { onExport(); });
    connect(cmCertificate, &QPushButton::clicked, this, [this] { onCertificate(); });
    // ShowPage ignores a negative page, and the buttons are enabled by ShowAnswer just where there
    // is a page to go to.
    connect(cmPrevPage, &QPushButton::clicked, this, [this] { ShowPage(m_page - 1); });
    connect(cmNextPage, &QPushButton::clicked, this, [this] { ShowPage(m_page + 1); });
    // Mouse, keyboard and the setCurrentCell call in ShowAnswer all arrive here, so the detail
    // pane follows the current row without further calls.
    connect(grdRecords, &QTableWidget::currentCellChanged, this, [this](int row) { ShowDetail(row); });
    // This comes last because it reads the filter widgets and sets the page buttons and label, all
    // of which must exist by then.
    Requery();
}

// Reads the filter from the widgets as they stand now. A field that is blank after trimming sets
// no condition, so leaving everything alone asks for all records.
RecordFilter frmRecords::Filter() const {
    RecordFilter filter;
    if (chkDates->isChecked()) {
        filter.fromDate = dtFrom->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        filter.toDate = dtTo->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    }
    const QString text = txtFind->text().trimmed();
    if (!text.isEmpty())
        filter.text = text.toStdString();
    const QString name = txtOperator->text().trimmed();
    if (!name.isEmpty())
        filter.operatorName = name.toStdString();
    const int result = cboResult->currentIndex();
    // Index 0 ("全部") and -1 (nothing chosen) set no result. Index 2 takes ResultChoices[1], which
    // is Failed.
    if (result > 0 && result <= static_cast<int>(std::size(ResultChoices)))
        filter.result = ResultChoices[result - 1];
    return filter;
}

// Keeps a copy of the filter in m_filter. The page buttons reuse that copy, so text typed after
// the query does not change what the next page belongs to until the operator queries again.
void frmRecords::Requery() {
    m_filter = Filter();
    ShowPage(0);
}

// Asks for one page, counted from 0, and returns before the answer is there; ShowAnswer fills the
// table later. Until then the old rows stay, the page buttons are off and the label ends in an
// ellipsis.
void frmRecords::ShowPage(int page) {
    if (page < 0)
        return;
    m_page = page;
    // A copy, so that the limit and offset of this page do not stay behind in m_filter.
    RecordFilter filter = m_filter;
    // One more than a page: whether there is a next one.
    filter.limit = PageSize + 1;
    // Page 0 starts at record 0 and page 2 at 2 * PageSize. The step is PageSize, not the limit,
    // so the extra record fetched for one page is the first of the next. The cast comes first so
    // that the product is worked out as size_t.
    filter.offset = static_cast<std::size_t>(page) * PageSize;
    // The number travels with the question and comes back with its answer, where ShowAnswer
    // compares it with the latest one.
    const std::uint64_t asked = ++m_asked;
    m_querying = true;
    cmPrevPage->setEnabled(false);
    cmNextPage->setEnabled(false);
    lblPage->setText(tr("第 %1 页 …").arg(page + 1));
    QPointer<frmRecords> self(this);
    // The first function works on the store with its own copy of the filter and touches no widget.
    // It reads LastError in the same task as the failed query, so the text belongs to that query.
    // The second one checks that the window still exists before it hands the answer over.
    m_store.Ask<Answer>(
        [filter](RecordStore& store) {
            Answer answer;
            answer.read = store.Query(filter, answer.records);
            if (!answer.read)
                answer.error = store.LastError();
            return answer;
        },
        [self, asked](Answer answer) {
            if (self)
                self->ShowAnswer(asked, std::move(answer));
        });
    Waiting();
}

// Must be called after each change of the three flags. The timer keeps running while at least one
// kind of answer is due: an export that ends during a count leaves it on. start() on a running
// timer begins its interval anew.
void frmRecords::Waiting() {
    if (m_querying || m_exporting || m_counting)
        m_deliver->start();
    else
        m_deliver->stop();
}

// Puts a page into the table. If questions 4 and 5 are both on their way, answer 4 is dropped and
// m_querying stays set, because answer 5 is still to come.
void frmRecords::ShowAnswer(std::uint64_t asked, Answer answer) {
    // An answer to a question asked before the last one is not shown.
    if (asked != m_asked)
        return;
    m_querying = false;
    Waiting();
    // Has to be worked out before the cut below: PageSize + 1 records mean there is a next page,
    // and the extra one is then removed. Exactly PageSize records mean this is the last page.
    m_more = answer.records.size() > static_cast<std::size_t>(PageSize);
    if (m_more)
        answer.records.resize(PageSize);
    // A failed read leaves the list empty. m_records is replaced before the rows are, because row
    // n of the table stands for m_records[n] and selecting a row reads it.
    m_records = answer.read ? std::move(answer.records) : std::vector<CalibrationRecord>{};
    // Repainting is held back while the rows are rebuilt, and must be switched on again below or
    // the table would stay frozen.
    grdRecords->setUpdatesEnabled(false);
    // Going through 0 deletes the old items before the new rows are made.
    grdRecords->setRowCount(0);
    grdRecords->setRowCount(static_cast<int>(m_records.size()));
    for (int row = 0; row < grdRecords->rowCount(); ++row) {
        const CalibrationRecord& r = m_records[static_cast<std::size_t>(row)];
        const QString cells[] = {Text(r.header.started.local),
                                 QString::number(r.header.productionSerial),
                                 Text(r.header.identity.deviceId),
                                 CoreText(r.header.selection.rangeName),
                                 ResultWord(r.result),
                                 Text(r.header.benchHost)};
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column)
            grdRecords->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    grdRecords->resizeColumnsToContents();
    grdRecords->setUpdatesEnabled(true);
    lblPage->setText(tr("第 %1 页").arg(m_page + 1));
    cmPrevPage->setEnabled(m_page > 0);
    cmNextPage->setEnabled(m_more);
    cmCertificate->setEnabled(!m_records.empty());
    // Three endings: the store's error goes into the detail pane, an empty page clears the pane,
    // and otherwise the first row is selected, which fills the pane through ShowDetail.
    if (!answer.read)
        txtDetail->setPlainText(tr("记录无法读取: ") + Text(answer.error));
    else if (m_records.empty())
        txtDetail->clear();
    else
        grdRecords->setCurrentCell(0, 0);
}

// Table row numbers are indexes into m_records. The row is -1 when the table has no current cell,
// as after it was emptied, and then the pane is left as it is.
void frmRecords::ShowDetail(int row) {
    if (row < 0 || row >= static_cast<int>(m_records.size()))
        return;
    const CalibrationRecord& record = m_records[static_cast<std::size_t>(row)];
    txtDetail->setPlainText(RecordDetailText(record));
    grdCheckPoints->setRowCount(0);
    // The points of all the record's checks go into one table, one after the other; the first
    // column holds the check's number and tells them apart.
    for (const CheckRecord& check : record.checks) {
        for (const CheckPointRecord& p : check.points) {
            const int at = grdCheckPoints->rowCount();
            grdCheckPoints->insertRow(at);
            // A point without a reading leaves the reading and error cells blank, so a missing
            // value cannot be taken for 0. The last column is filled just for points the operator
            // read by hand.
            const QString cells[] = {
                QString::number(check.seq),
                QString::number(p.percent, 'g', 6),
                QString::number(p.ideal, 'f', 3),
                p.reading ? QString::number(*p.reading, 'f', 3) : QString(),
                // Rounded as the check window rounds it: no "-0.00".
                p.reading ? QString::fromStdString(FormatFixed(p.errorPercent, 2)) : QString(),
                CheckPointWord(p.verdict),
                p.takenByOperator ? tr("是") : QString(),
            };
            for (int column = 0; column < 7; ++column)
                grdCheckPoints->setItem(at, column, new QTableWidgetItem(cells[column]));
        }
    }
    grdCheckPoints->setVisible(!record.checks.empty());
}

// Queues the export and returns before the file is written; m_exportError holds the outcome once
// ExportDone has run. The filter is taken from the fields at the moment of the call, not from
// m_filter, and carries no page limit or offset set by the window.
void frmRecords::ExportTo(const QString& path) {
    m_exporting = true;
    m_exportError.clear();
    QPointer<frmRecords> self(this);
    m_store.Ask<std::string>(
        [filter = Filter(), target = path.toStdString(), keep = m_keep](RecordStore& store) {
            std::string error;
            // An empty string stands for success, which is how ExportDone tells the two outcomes
            // apart.
            return ExportRecordsCsv(store, target, filter, keep, error) ? std::string() : error;
        },
        [self, path](std::string error) {
            // If the window has gone by now, the outcome is dropped without a message.
            if (frmRecords* window = self.data())
                window->ExportDone(path, error);
        });
    Waiting();
}

void frmRecords::ExportDone(const QString& path, const std::string& error) {
    m_exporting = false;
    m_exportError = Text(error);
    Waiting();
    // Shown without a loop of its own: this runs inside the refresh pass.
    if (!error.empty() && m_exportByOperator) {
        // Shown just for an export started from the button; a direct call of ExportTo leaves its
        // error in m_exportError and opens no box.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("导出 CSV"),
                                    tr("文件无法写入: ") + path + QLatin1Char('\n') + Text(error),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once and the box deletes itself when dismissed, so no pointer to it is
        // kept.
        box->open();
    }
    // Cleared after success and failure alike, so that the next direct ExportTo does not inherit
    // the operator's message box.
    m_exportByOperator = false;
}

void frmRecords::onExport() {
    const QString path = QFileDialog::getSaveFileName(this, tr("导出 CSV"), QStringLiteral("records.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    // The path is empty when the operator cancels the file dialog.
    if (path.isEmpty())
        return;
    // Set before the export is queued, because ExportDone reads it when the answer arrives.
    m_exportByOperator = true;
    ExportTo(path);
}

// Builds the second tab and connects it but asks the store nothing; the first count waits until
// the tab is shown. The constructor calls it while it assembles the tabs.
QWidget* frmRecords::MakeStatisticsPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("pgStatistics"));
    const QDate today = QDate::currentDate();
    // The span starts as the current month so far: opened on the 17th, it runs from the 1st to the
    // 17th.
    dtStatFrom = new QDateEdit(QDate(today.year(), today.month(), 1), page);
    dtStatFrom->setObjectName(QStringLiteral("dtStatFrom"));
    dtStatTo = new QDateEdit(today, page);
    dtStatTo->setObjectName(QStringLiteral("dtStatTo"));
    for (QDateEdit* date : {dtStatFrom, dtStatTo}) {
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
    }
    txtStatBench = new QLineEdit(page);
    txtStatBench->setObjectName(QStringLiteral("txtStatBench"));
    txtStatBench->setPlaceholderText(tr("全部工位"));
    txtStatOperator = new QLineEdit(page);
    txtStatOperator->setObjectName(QStringLiteral("txtStatOperator"));
    txtStatOperator->setPlaceholderText(tr("全部操作员"));
    cmStatistics = new QPushButton(tr("统计"), page);
    cmStatistics->setObjectName(QStringLiteral("cmStatistics"));
    lblStatState = new QLabel(page);
    lblStatState->setObjectName(QStringLiteral("lblStatState"));

    grdFigures = new QTableWidget(0, 2, page);
    grdFigures->setObjectName(QStringLiteral("grdFigures"));
    grdFigures->setHorizontalHeaderLabels({tr("项目"), tr("数值")});
    grdFailures = new QTableWidget(0, 3, page);
    grdFailures->setObjectName(QStringLiteral("grdFailures"));
    grdFailures->setHorizontalHeaderLabels({tr("失败步骤"), tr("错误代码"), tr("次数")});
    for (QTableWidget* table : {grdFigures, grdFailures}) {
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
    }
    chrDays = new QChart;
    chrDays->setAnimationOptions(QChart::NoAnimation);
    chrDays->setTitle(tr("每日记录"));
    // The view takes ownership of the chart, so the chart goes when the page does.
    chvDays = new QChartView(chrDays, page);
    chvDays->setObjectName(QStringLiteral("chvDays"));
    chvDays->setRenderHint(QPainter::Antialiasing);

    auto* choiceRow = new QHBoxLayout;
    choiceRow->addWidget(new QLabel(tr("日期"), page));
    choiceRow->addWidget(dtStatFrom);
    choiceRow->addWidget(new QLabel(tr("至"), page));
    choiceRow->addWidget(dtStatTo);
    choiceRow->addWidget(new QLabel(tr("工位"), page));
    choiceRow->addWidget(txtStatBench, 1);
    choiceRow->addWidget(new QLabel(tr("操作员"), page));
    choiceRow->addWidget(txtStatOperator, 1);
    choiceRow->addWidget(cmStatistics);
    auto* tablesColumn = new QVBoxLayout;
    tablesColumn->addWidget(grdFigures, 3);
    tablesColumn->addWidget(grdFailures, 2);
    auto* resultRow = new QHBoxLayout;
    resultRow->addLayout(tablesColumn, 2);
    resultRow->addWidget(chvDays, 3);
    auto* column = new QVBoxLayout(page);
    column->addLayout(choiceRow);
    column->addWidget(lblStatState);
    column->addLayout(resultRow, 1);

    connect(cmStatistics, &QPushButton::clicked, this, [this] { RequestStatistics(); });
    connect(txtStatBench, &QLineEdit::returnPressed, this, [this] { RequestStatistics(); });
    connect(txtStatOperator, &QLineEdit::returnPressed, this, [this] { RequestStatistics(); });
    return page;
}

// Unlike the list's filter, this one sets both dates every time, so a count is bounded by the two
// date fields. Bench and operator set a condition when they are not blank.
StatisticsFilter frmRecords::StatisticsChoice() const {
    StatisticsFilter filter;
    filter.fromDate = dtStatFrom->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    filter.toDate = dtStatTo->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const QString bench = txtStatBench->text().trimmed();
    if (!bench.isEmpty())
        filter.bench = bench.toStdString();
    const QString name = txtStatOperator->text().trimmed();
    if (!name.isEmpty())
        filter.operatorName = name.toStdString();
    return filter;
}

// Follows the same pattern as ShowPage but with a counter and flag of its own, so a new list query
// does not make a pending count look out of date, or the other way round.
void frmRecords::RequestStatistics() {
    const std::uint64_t asked = ++m_countAsked;
    m_counting = true;
    lblStatState->setText(tr("统计中 …"));
    QPointer<frmRecords> self(this);
    m_store.Ask<Counted>(
        [filter = StatisticsChoice()](RecordStore& store) {
            Counted counted;
            counted.read = store.Statistics(filter, counted.figures);
            if (!counted.read)
                counted.error = store.LastError();
            return counted;
        },
        [self, asked](Counted counted) {
            if (self)
                self->ShowFigures(asked, std::move(counted));
        });
    Waiting();
}

// Fills the figures, the failure table and the day chart from one answer. An answer older than the
// latest request is dropped and m_counting stays set for the newer one.
void frmRecords::ShowFigures(std::uint64_t asked, Counted counted) {
    if (asked != m_countAsked)
        return;
    m_counting = false;
    Waiting();
    // On a failed read the label alone changes; the tables and the chart keep the last figures
    // that were read.
    if (!counted.read) {
        lblStatState->setText(tr("记录无法读取: ") + Text(counted.error));
        return;
    }
    m_figures = std::move(counted.figures);
    const RecordStatistics& f = m_figures;
    lblStatState->setText(tr("%1 至 %2")
                              .arg(dtStatFrom->date().toString(QStringLiteral("yyyy-MM-dd")),
                                   dtStatTo->date().toString(QStringLiteral("yyyy-MM-dd"))));
    // Whole seconds: the databases count in fractions of a day or of an epoch.
    const qint64 seconds = f.medianSeconds ? qRound64(*f.medianSeconds) : 0;
    // A median of 125.4 s is rounded to 125 and shown as "2 分 05 秒"; the seconds are padded to two
    // digits. Without a median a dash is shown instead of zero minutes.
    const QString median =
        f.medianSeconds ? tr("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'))
                        : QStringLiteral("—");
    // The table takes its row count from this array, so a new figure needs just a new entry. The
    // yield is a fraction here: 0.875 becomes "87.5%".
    const std::pair<QString, QString> rows[] = {
        {tr("记录数"), QString::number(f.records)},
        {tr("通过"), QString::number(f.passed)},
        {tr("失败"), QString::number(f.failed)},
        {tr("放弃"), QString::number(f.abandoned)},
        {tr("进行中"), QString::number(f.open)},
        {tr("一次通过率"), QString::number(f.FirstPassYield() * 100.0, 'f', 1) + QLatin1Char('%')},
        {tr("每台用时中位数"), median},
        {tr("每小时通过台数"), QString::number(f.PassedPerHour(), 'f', 1)},
    };
    grdFigures->setRowCount(0);
    grdFigures->setRowCount(static_cast<int>(std::size(rows)));
    for (int row = 0; row < static_cast<int>(std::size(rows)); ++row) {
        grdFigures->setItem(row, 0, new QTableWidgetItem(rows[row].first));
        grdFigures->setItem(row, 1, new QTableWidgetItem(rows[row].second));
    }
    grdFigures->resizeColumnsToContents();
    grdFailures->setRowCount(0);
    grdFailures->setRowCount(static_cast<int>(f.failures.size()));
    for (int row = 0; row < grdFailures->rowCount(); ++row) {
        const RecordStatistics::Failures& failure = f.failures[static_cast<std::size_t>(row)];
        grdFailures->setItem(row, 0, new QTableWidgetItem(StepWord(failure.step)));
        grdFailures->setItem(row, 1, new QTableWidgetItem(Hex4(failure.errorCode)));
        grdFailures->setItem(row, 2, new QTableWidgetItem(QString::number(failure.count)));
    }
    grdFailures->resizeColumnsToContents();

    // A bar per day, passed, failed and abandoned stacked.
    chrDays->removeAllSeries();
    for (QAbstractAxis* axis : chrDays->axes())
        chrDays->removeAxis(axis);
    // The series is rebuilt for each answer and passes to the chart with addSeries, as the bar
    // sets pass to the series with append.
    auto* series = new QStackedBarSeries;
    auto* passed = new QBarSet(ResultWord(RecordResult::Passed));
    auto* failed = new QBarSet(ResultWord(RecordResult::Failed));
    auto* abandoned = new QBarSet(ResultWord(RecordResult::Abandoned));
    passed->setColor(QColor(0, 150, 0));
    failed->setColor(QColor(200, 0, 0));
    abandoned->setColor(QColor(160, 160, 160));
    QStringList days;
    std::int64_t most = 0;
    for (const RecordStatistics::Day& day : f.days) {
        // Drops the first five characters, so a date written yyyy-MM-dd leaves month and day:
        // "2024-03-07" becomes "03-07". Each set gets one value per day, zero included, which
        // keeps the bars in step with the labels.
        days << Text(day.date).mid(5);
        *passed << static_cast<qreal>(day.passed);
        *failed << static_cast<qreal>(day.failed);
        *abandoned << static_cast<qreal>(day.abandoned);
        // The bars are stacked, so the axis must reach the day's sum, not its largest part: 5
        // passed, 2 failed and 1 abandoned need 8.
        most = std::max(most, day.passed + day.failed + day.abandoned);
    }
    series->append({passed, failed, abandoned});
    chrDays->addSeries(series);
    auto* dayAxis = new QBarCategoryAxis;
    dayAxis->append(days);
    auto* countAxis = new QValueAxis;
    // Marks at whole counts only: a range of 0..1 in five marks would label
    // 0.25 and 0.5 as "0".
    const CountAxis marks = CountAxisFor(most);
    countAxis->setRange(0, static_cast<qreal>(marks.top));
    // The tick count includes both ends of the range: a top of 4 with 5 marks puts them at 0, 1,
    // 2, 3 and 4.
    countAxis->setTickCount(marks.marks);
    countAxis->setMinorTickCount(0);
    countAxis->setLabelFormat(QStringLiteral("%d"));
    chrDays->addAxis(dayAxis, Qt::AlignBottom);
    chrDays->addAxis(countAxis, Qt::AlignLeft);
    // A series can be attached to an axis just after both have been added to the chart, so these
    // two calls have to stay last.
    series->attachAxis(dayAxis);
    series->attachAxis(countAxis);
}

// Returns the record of the current row, or nullptr if there is none. The pointer leads into
// m_records and holds until ShowAnswer replaces the list, so it must not be kept while events are
// processed.
const CalibrationRecord* frmRecords::Selected() const {
    const int row = grdRecords->currentRow();
    if (row < 0 || row >= static_cast<int>(m_records.size()))
        return nullptr;
    return &m_records[static_cast<std::size_t>(row)];
}

// Writes the certificate before it returns, unlike the export. On false the reason is in
// m_certificateError; success clears it.
bool frmRecords::CertificateTo(const QString& path) {
    const CalibrationRecord* record = Selected();
    if (record == nullptr) {
        m_certificateError = tr("未选择记录");
        return false;
    }
    std::string error;
    // A page of drawing, written beside the target and renamed: done here, at once.
    if (WriteCertificate(CertificateOf(*record, m_certificateHead), path.toStdString(), m_keep, error)) {
        m_certificateError.clear();
        return true;
    }
    m_certificateError = Text(error);
    return false;
}

// Opens the file dialog, then shows a warning if writing fails. The record serves just for the
// suggested name: answers can arrive while the dialog is open and replace the list, so
// CertificateTo looks the selection up again.
void frmRecords::onCertificate() {
    const CalibrationRecord* record = Selected();
    if (record == nullptr)
        return;
    // Serial number 1234 suggests "certificate-1234.pdf".
    const QString name = QStringLiteral("certificate-%1.pdf").arg(record->header.productionSerial);
    const QString path =
        QFileDialog::getSaveFileName(this, tr("生成证书"), name, QStringLiteral("PDF (*.pdf)"));
    // Cancelling stops before anything is written, and a certificate that was written needs no
    // message, so both end here.
    if (path.isEmpty() || CertificateTo(path))
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("生成证书"),
                                tr("文件无法写入: ") + path + QLatin1Char('\n') + m_certificateError,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Qt deletes the window later, from the event loop, because of WA_DeleteOnClose. m_loaded turns
// false at once and marks it as closed for the time between.
void frmRecords::closeEvent(QCloseEvent* event) {
    m_loaded = false;
    event->accept();
}
