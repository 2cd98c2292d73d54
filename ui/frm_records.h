#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "records/calibration_record.h"
#include "records/record_store.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// "校准记录(&H)": the calibration records, newest first, with a filter by
// date range, DeviceId or serial text and result, every attempt of the
// selected record, and "导出 CSV". Modeless: the link goes on polling behind
// it. Deletes itself when closed; the store must outlive it.
class frmRecords : public QWidget {
    Q_OBJECT
public:
    frmRecords(QWidget* owner, RecordStore& store);

    bool IsLoaded() const { return m_loaded; }

    // The filter as the controls say it.
    RecordFilter Filter() const;
    // Reads the records the filter selects and shows them; false (with the
    // store's reason in the window) when the store cannot be read.
    bool Requery();
    // The records shown, as CSV (UTF-8 with a byte-order mark); false when the
    // file cannot be written.
    bool ExportTo(const QString& path);
    const std::vector<CalibrationRecord>& Shown() const { return m_records; }

    QCheckBox* chkDates = nullptr;
    QDateEdit* dtFrom = nullptr;
    QDateEdit* dtTo = nullptr;
    QLineEdit* txtFind = nullptr;
    QComboBox* cboResult = nullptr;
    QPushButton* cmQuery = nullptr;
    QPushButton* cmExport = nullptr;
    QTableWidget* grdRecords = nullptr;
    QPlainTextEdit* txtDetail = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowDetail(int row);
    void onExport();

    RecordStore& m_store;
    std::vector<CalibrationRecord> m_records;
    bool m_loaded = true;
};

// The text of the detail pane: the header, then one line per attempt.
QString RecordDetailText(const CalibrationRecord& record);
