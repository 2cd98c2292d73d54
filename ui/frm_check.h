#pragma once

#include <QString>
#include <QWidget>

class Program;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTableWidget;
class QTimer;
class QValueAxis;

// "校验(&K)": the as-left check of the program (Program::Check()). The plan
// (points, tolerance, settling time), a table of the points (point %, the
// nominal pressure when the full scale is known, ideal output, reading, error
// in % of the span, verdict), a chart of each point's error with the ± tolerance
// bands, the guidance or the verdict, and the buttons "开始校验", "读取" (Enter
// too) and "停止". Modeless and sizable; the program goes on polling and
// ticking the check behind it, and the window redraws what changed
// RedrawIntervalMs apart. Deletes itself when closed.
//
// Geometry comes from "[CheckView]" of the settings file and goes back there
// when the window unloads, as the trend window does with "[Trend]".
class frmCheck : public QWidget {
    Q_OBJECT
public:
    static constexpr int RedrawIntervalMs = 250;
    // The table's columns.
    enum Column { ColPercent, ColPressure, ColIdeal, ColReading, ColError, ColVerdict, ColumnCount };

    frmCheck(QWidget* owner, Program& program);
    ~frmCheck() override;

    bool IsLoaded() const { return !m_unloaded; }

    // One redraw: the plan, the table, the chart, the guidance or verdict, the buttons.
    void OnRedrawTick();

    QLabel* lblPlan = nullptr;
    QLabel* lblGuidance = nullptr;
    QTableWidget* tblPoints = nullptr;
    QChartView* chartView = nullptr;
    QChart* chart = nullptr;
    QScatterSeries* errors = nullptr;
    QLineSeries* upperBand = nullptr;
    QLineSeries* lowerBand = nullptr;
    QValueAxis* axisPercent = nullptr;
    QValueAxis* axisError = nullptr;
    QPushButton* cmStart = nullptr;
    QPushButton* cmRead = nullptr;
    QPushButton* cmStop = nullptr;
    QTimer* tmRedraw = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void StartClicked();
    void ReadClicked();
    void StopClicked();
    void ShowPlan();
    void ShowTable();
    void ShowChart();
    void ShowGuidance();
    void Unload();

    Program& m_program;
    // Why the last start did not happen, until the next start or reading.
    QString m_refusal;
    QString m_shownPlan;
    bool m_unloaded = false;
};
