#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class Program;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;

// "趋势图(&T)": the measured value in the output's unit against time, over the
// last 10 s, 60 s or 5 min, with the range's zero and span set values as
// reference lines once a range is chosen, the step marks on the time axis and
// the stability verdict. Modeless and sizable; deletes itself when closed.
//
// Every point is the program's trend point, stamped when its reply was
// accepted. The chart is brought up to date RedrawIntervalMs apart (twice a second): new points
// are appended, points that left the window removed, the axes moved; nothing
// is rebuilt unless the operator changes the time window.
//
// Geometry comes from "[Trend]" of the settings file and goes back there when
// the window unloads, as the big value window does with "[BigView]".
class frmTrend : public QWidget {
    Q_OBJECT
public:
    static constexpr int RedrawIntervalMs = 500;
    // The choices of cboWindow, in seconds; the second is the default.
    static constexpr int WindowChoices[] = {10, 60, 300};

    frmTrend(QWidget* owner, Program& program);
    ~frmTrend() override;

    bool IsLoaded() const { return !m_unloaded; }

    // One redraw: the new points, the window, the reference lines, the marks,
    // the verdict. Nothing while the window is minimised.
    void OnRedrawTick();
    // The chart as PNG; false when it could not be written.
    bool SavePicture(const QString& path);
    // The points of the chosen window as CSV (time, value, unit); false when it could not be written.
    bool ExportData(const QString& path);
    // The time window in seconds of the current choice.
    int WindowSeconds() const;

    QChartView* chartView = nullptr;
    QChart* chart = nullptr;
    QLineSeries* values = nullptr;
    QLineSeries* zeroLine = nullptr;
    QLineSeries* spanLine = nullptr;
    QDateTimeAxis* axisTime = nullptr;
    QValueAxis* axisValue = nullptr;
    QComboBox* cboWindow = nullptr;
    QLabel* lblVerdict = nullptr;
    QPushButton* cmSavePicture = nullptr;
    QPushButton* cmExportData = nullptr;
    QTimer* tmRedraw = nullptr;
    // One vertical line per step mark inside the window, labelled at the time axis.
    std::vector<QLineSeries*> markerLines;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The chart's time of a trend point (milliseconds since the epoch, as QDateTimeAxis takes them).
    double ChartTime(std::int64_t ms) const;
    void RebuildValues();
    void DropOldValues(double from);
    void UpdateReferenceLines(double from);
    void UpdateMarkers(double from);
    void FitValueAxis();
    void ShowVerdict();
    void AskSavePicture();
    void AskExportData();
    void Unload();

    Program& m_program;
    std::int64_t m_epochOffsetMs = 0;
    std::uint64_t m_shownSerial = 0;
    std::uint64_t m_shownMarkerSerial = 0;
    double m_shownMarkerFrom = 0;
    int m_shownZero = 0;
    int m_shownSpan = 0;
    bool m_shownReference = false;
    double m_low = 0;
    double m_high = 0;
    QString m_shownVerdict;
    QString m_shownUnit;
    bool m_unloaded = false;
};
