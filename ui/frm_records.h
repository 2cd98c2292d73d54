#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "records/calibration_record.h"
#include "records/queued_record_store.h"
#include "records/record_store.h"
#include "ui/certificate.h"

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

// "校准记录(&H)": the calibration records, newest first, a page of PageSize at
// a time, with a filter by date range, DeviceId or serial text and result,
// every attempt of the selected record, and "导出 CSV". Modeless: the link
// goes on polling behind it. Every query and the export run on the records'
// own thread; the window asks, and shows the answer when it comes (it
// delivers the store's answers itself while it waits). Deletes itself when
// closed; the store must outlive it.
class frmRecords : public QWidget {
    Q_OBJECT
public:
    static constexpr int PageSize = 200;

    frmRecords(QWidget* owner, QueuedRecordStore& store);

    bool IsLoaded() const { return m_loaded; }

    // The filter as the controls say it (without its page).
    RecordFilter Filter() const;
    // Asks for the first page of the records the filter selects; the table
    // shows them when they come (the store's reason in the detail pane when
    // the store cannot be read).
    void Requery();
    // The page before or after the one shown, when there is one.
    void ShowPage(int page);
    int Page() const { return m_page; }
    // A query is on its way.
    bool Querying() const { return m_querying; }
    // Writes every record the filter selects (not only the page shown) as
    // CSV to `path`, oldest first, on the records' thread; a message box
    // tells a failure when the export was the operator's.
    void ExportTo(const QString& path);
    bool Exporting() const { return m_exporting; }
    // Why the last export failed; empty after one that succeeded.
    const QString& ExportError() const { return m_exportError; }
    // Writes the calibration certificate of the selected record to `path`
    // (an A4 PDF; see certificate.h); false, with the reason in
    // CertificateError(), when no record is selected or the file cannot be
    // written. A message box tells a failure when it was the operator's.
    bool CertificateTo(const QString& path);
    const QString& CertificateError() const { return m_certificateError; }
    // What heads each certificate ([Certificate] of the settings file).
    void SetCertificateHead(CertificateHead head) { m_certificateHead = std::move(head); }
    // Files the export must never write over (the program's own).
    void KeepFiles(std::vector<std::string> files) { m_keep = std::move(files); }
    // Text the caption carries after its own, as the main window's (a demo says so there).
    void SetCaptionNote(const QString& note);
    const std::vector<CalibrationRecord>& Shown() const { return m_records; }

    // "统计": the figures of the dates, bench and operator its controls name,
    // counted by the database on the records' thread; shown when they come.
    StatisticsFilter StatisticsChoice() const;
    void RequestStatistics();
    bool Counting() const { return m_counting; }
    // The figures shown last (empty before the first answer).
    const RecordStatistics& Figures() const { return m_figures; }

    QCheckBox* chkDates = nullptr;
    QDateEdit* dtFrom = nullptr;
    QDateEdit* dtTo = nullptr;
    QLineEdit* txtFind = nullptr;
    QComboBox* cboResult = nullptr;
    QLineEdit* txtOperator = nullptr;
    QPushButton* cmQuery = nullptr;
    QPushButton* cmExport = nullptr;
    QPushButton* cmCertificate = nullptr;
    QPushButton* cmPrevPage = nullptr;
    QPushButton* cmNextPage = nullptr;
    QLabel* lblPage = nullptr;
    QTableWidget* grdRecords = nullptr;
    QPlainTextEdit* txtDetail = nullptr;
    // The selected record's check points, under its attempts: one row per
    // point of each check; hidden for a record without a check.
    QTableWidget* grdCheckPoints = nullptr;

    QTabWidget* tabPages = nullptr;
    QDateEdit* dtStatFrom = nullptr;
    QDateEdit* dtStatTo = nullptr;
    QLineEdit* txtStatBench = nullptr;
    QLineEdit* txtStatOperator = nullptr;
    QPushButton* cmStatistics = nullptr;
    QLabel* lblStatState = nullptr;
    QTableWidget* grdFigures = nullptr;
    QTableWidget* grdFailures = nullptr;
    QChart* chrDays = nullptr;
    QChartView* chvDays = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Answer {
        bool read = false;
        std::vector<CalibrationRecord> records;
        std::string error;
    };
    struct Counted {
        bool read = false;
        RecordStatistics figures;
        std::string error;
    };
    QWidget* MakeStatisticsPage();
    void ShowFigures(std::uint64_t asked, Counted counted);
    void ShowAnswer(std::uint64_t asked, Answer answer);
    void ExportDone(const QString& path, const std::string& error);
    void ShowDetail(int row);
    void onExport();
    void onCertificate();
    const CalibrationRecord* Selected() const;
    void Waiting();

    QueuedRecordStore& m_store;
    QTimer* m_deliver = nullptr;
    RecordFilter m_filter;
    std::vector<CalibrationRecord> m_records;
    std::vector<std::string> m_keep;
    std::uint64_t m_asked = 0;
    int m_page = 0;
    bool m_more = false;
    bool m_querying = false;
    bool m_counting = false;
    std::uint64_t m_countAsked = 0;
    RecordStatistics m_figures;
    bool m_exporting = false;
    bool m_exportByOperator = false;
    QString m_exportError;
    CertificateHead m_certificateHead;
    QString m_certificateError;
    bool m_loaded = true;
};

// The text of the detail pane: the header, then one line per attempt; after
// the header, for a record with a check, its result and largest error.
QString RecordDetailText(const CalibrationRecord& record);
// A record's result as the window shows it, in the window's language.
QString ResultWord(RecordResult result);
// A record's check result as the window shows it; "" without a check.
QString CheckResultWord(CheckResult result);
