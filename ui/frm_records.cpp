#include "ui/frm_records.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <iterator>

#include "records/records_csv.h"

namespace {

// The result list: "全部" first, then the results by their words.
constexpr RecordResult ResultChoices[] = {RecordResult::Passed, RecordResult::Failed, RecordResult::Abandoned,
                                          RecordResult::Open};

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString Hex4(int value) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString RecordDetailText(const CalibrationRecord& record) {
    const RecordHeader& h = record.header;
    QString text;
    text += QStringLiteral("序号: %1\n").arg(h.productionSerial);
    text += QStringLiteral("设备ID号: %1\n").arg(Text(h.identity.deviceId));
    text += QStringLiteral("SN: %1  固件: %2  版本代码: %3\n")
                .arg(h.identity.boardSerialNumber)
                .arg(h.identity.firmwareVersion)
                .arg(h.identity.editionCode);
    text += QStringLiteral("类型: %1 / %2 / %3  零点 %4  满度 %5\n")
                .arg(Text(h.selection.deviceTypeName), Text(h.selection.outputTypeName),
                     Text(h.selection.rangeName))
                .arg(h.selection.zeroSetValue)
                .arg(h.selection.spanSetValue);
    text += QStringLiteral("工位: %1  程序: %2\n").arg(Text(h.benchHost), Text(h.programVersion));
    text +=
        QStringLiteral("开始: %1  结束: %2  结果: %3\n\n")
            .arg(Text(h.started.local), Text(record.ended.local), QLatin1String(ResultName(record.result)));
    for (const StepAttempt& a : record.attempts) {
        QString outcome = QLatin1String(OutcomeName(a.outcome));
        if (a.outcome == AttemptOutcome::Failed)
            outcome += QLatin1Char(' ') + Hex4(a.errorCode);
        text += QStringLiteral("%1. %2 %3  %4 .. %5  %6 %7  VinZero %8  VinSpan %9")
                    .arg(a.seq)
                    .arg(QLatin1String(StepName(a.step)), outcome, Text(a.sent.local), Text(a.ended.local))
                    .arg(a.readouts.measuredValue, 0, 'f', 3)
                    .arg(Text(a.readouts.unit))
                    .arg(a.readouts.vinZero, 0, 'g', 7)
                    .arg(a.readouts.vinSpan, 0, 'g', 7);
        text += QStringLiteral("  Scale %1").arg(a.readouts.scaleFactor, 0, 'g', 7);
        if (a.stability)
            text += QStringLiteral("  %1 %2")
                        .arg(a.stability->stable ? QStringLiteral("稳定") : QStringLiteral("不稳定"))
                        .arg(a.stability->peakToPeak, 0, 'f', 3);
        text += QLatin1Char('\n');
    }
    return text;
}

frmRecords::frmRecords(QWidget* owner, RecordStore& store) : QWidget(owner, Qt::Window), m_store(store) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmRecords"));
    setWindowTitle(QStringLiteral("校准记录"));

    chkDates = new QCheckBox(QStringLiteral("日期"), this);
    chkDates->setObjectName(QStringLiteral("chkDates"));
    dtFrom = new QDateEdit(QDate::currentDate(), this);
    dtFrom->setObjectName(QStringLiteral("dtFrom"));
    dtTo = new QDateEdit(QDate::currentDate(), this);
    dtTo->setObjectName(QStringLiteral("dtTo"));
    for (QDateEdit* date : {dtFrom, dtTo}) {
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
        date->setEnabled(false);
    }
    connect(chkDates, &QCheckBox::toggled, dtFrom, &QWidget::setEnabled);
    connect(chkDates, &QCheckBox::toggled, dtTo, &QWidget::setEnabled);
    txtFind = new QLineEdit(this);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setPlaceholderText(QStringLiteral("设备ID号 / 序号"));
    cboResult = new QComboBox(this);
    cboResult->setObjectName(QStringLiteral("cboResult"));
    cboResult->addItem(QStringLiteral("全部"));
    for (RecordResult result : ResultChoices)
        cboResult->addItem(QLatin1String(ResultName(result)));
    cmQuery = new QPushButton(QStringLiteral("查询"), this);
    cmQuery->setObjectName(QStringLiteral("cmQuery"));
    cmExport = new QPushButton(QStringLiteral("导出 CSV"), this);
    cmExport->setObjectName(QStringLiteral("cmExport"));

    grdRecords = new QTableWidget(0, 6, this);
    grdRecords->setObjectName(QStringLiteral("grdRecords"));
    grdRecords->setHorizontalHeaderLabels({QStringLiteral("开始"), QStringLiteral("序号"),
                                           QStringLiteral("设备ID号"), QStringLiteral("量程"),
                                           QStringLiteral("结果"), QStringLiteral("工位")});
    grdRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRecords->setSelectionMode(QAbstractItemView::SingleSelection);
    grdRecords->verticalHeader()->hide();
    grdRecords->horizontalHeader()->setStretchLastSection(true);
    txtDetail = new QPlainTextEdit(this);
    txtDetail->setObjectName(QStringLiteral("txtDetail"));
    txtDetail->setReadOnly(true);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(chkDates);
    filterRow->addWidget(dtFrom);
    filterRow->addWidget(new QLabel(QStringLiteral("至"), this));
    filterRow->addWidget(dtTo);
    filterRow->addWidget(txtFind, 1);
    filterRow->addWidget(cboResult);
    filterRow->addWidget(cmQuery);
    filterRow->addWidget(cmExport);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(grdRecords);
    split->addWidget(txtDetail);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(split, 1);
    resize(900, 560);

    connect(cmQuery, &QPushButton::clicked, this, [this] { Requery(); });
    connect(txtFind, &QLineEdit::returnPressed, this, [this] { Requery(); });
    connect(cmExport, &QPushButton::clicked, this, [this] { onExport(); });
    connect(grdRecords, &QTableWidget::currentCellChanged, this, [this](int row) { ShowDetail(row); });
    Requery();
}

RecordFilter frmRecords::Filter() const {
    RecordFilter filter;
    if (chkDates->isChecked()) {
        filter.fromDate = dtFrom->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        filter.toDate = dtTo->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    }
    const QString text = txtFind->text().trimmed();
    if (!text.isEmpty())
        filter.text = text.toStdString();
    const int result = cboResult->currentIndex();
    if (result > 0 && result <= static_cast<int>(std::size(ResultChoices)))
        filter.result = ResultChoices[result - 1];
    return filter;
}

bool frmRecords::Requery() {
    std::vector<CalibrationRecord> records;
    const bool read = m_store.Query(Filter(), records);
    m_records = read ? std::move(records) : std::vector<CalibrationRecord>{};
    grdRecords->setRowCount(0);
    grdRecords->setRowCount(static_cast<int>(m_records.size()));
    for (int row = 0; row < grdRecords->rowCount(); ++row) {
        const CalibrationRecord& r = m_records[static_cast<std::size_t>(row)];
        const QString cells[] = {
            Text(r.header.started.local),        QString::number(r.header.productionSerial),
            Text(r.header.identity.deviceId),    Text(r.header.selection.rangeName),
            QLatin1String(ResultName(r.result)), Text(r.header.benchHost)};
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column)
            grdRecords->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    grdRecords->resizeColumnsToContents();
    if (!read)
        txtDetail->setPlainText(QStringLiteral("记录无法读取: ") + Text(m_store.LastError()));
    else if (m_records.empty())
        txtDetail->clear();
    else
        grdRecords->setCurrentCell(0, 0);
    return read;
}

void frmRecords::ShowDetail(int row) {
    if (row < 0 || row >= static_cast<int>(m_records.size()))
        return;
    txtDetail->setPlainText(RecordDetailText(m_records[static_cast<std::size_t>(row)]));
}

bool frmRecords::ExportTo(const QString& path) {
    // The export is oldest first, as the command line's.
    std::vector<CalibrationRecord> oldestFirst(m_records.rbegin(), m_records.rend());
    const std::string csv = RecordsCsv(oldestFirst);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const auto size = static_cast<qint64>(csv.size());
    return file.write(csv.data(), size) == size && file.flush();
}

void frmRecords::onExport() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出 CSV"), QStringLiteral("records.csv"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    if (!ExportTo(path))
        QMessageBox::warning(this, QStringLiteral("导出 CSV"), QStringLiteral("文件无法写入: ") + path);
}

void frmRecords::closeEvent(QCloseEvent* event) {
    m_loaded = false;
    event->accept();
}
