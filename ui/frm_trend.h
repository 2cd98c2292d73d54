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
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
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
    // What the monotonic clock is added to for the time axis (the wall clock
    // when the window opened). Two windows set alike draw alike.
    std::int64_t EpochOffsetMs() const { return m_epochOffsetMs; }
    void SetEpochOffsetMs(std::int64_t offset);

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
    // One step mark inside the window: a vertical line across the plot area and
    // its label near the time axis, both items of the chart's own scene, so the
    // view repaints exactly where they were and are. Labels close in time stack
    // in rows; one with no room left is left out (label null) and its line says
    // it as a tooltip, as the label does too.
    struct Mark {
        double time = 0; // as the time axis counts
        QString text;
        QGraphicsLineItem* line = nullptr;
        QGraphicsSimpleTextItem* label = nullptr;
        int row = -1; // -1: left out
    };
    std::vector<Mark> marks;
    // How many rows of labels the marks may stack in.
    static constexpr int MarkLabelRows = 4;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The chart's time of a trend point (milliseconds since the epoch, as QDateTimeAxis takes them).
    double ChartTime(std::int64_t ms) const;
    void RebuildValues();
    // The unit of the newest point in the series' name and the value axis' title.
    void ShowUnit();
    void DropOldValues(double from);
    void UpdateReferenceLines(double from);
    void UpdateMarkers(double from);
    // Lines and labels to where the time and value axes now put them; after
    // every redraw and whenever the plot area moves or resizes.
    void PlaceMarks();
    void ClearMarks();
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
    double m_firstMarkTime = 0;
    int m_shownZero = 0;
    int m_shownSpan = 0;
    bool m_shownReference = false;
    double m_low = 0;
    double m_high = 0;
    QString m_shownVerdict;
    QString m_shownUnit;
    bool m_unloaded = false;
};
