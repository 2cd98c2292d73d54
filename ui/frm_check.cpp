/*
 * Shows a check of the output against its ideal at the plan's points of the pressure range, and
 * lets the operator start it, take a reading or stop it. The CheckSession reached through
 * m_program supplies the plan, the run and the results; the window passes clicks on and reads
 * back. OnRedrawTick, called by a timer and after a click has been passed on, redraws plan, table,
 * chart and guidance in turn. Texts, colours and chart points are set only where they differ from
 * what is shown. Unload writes the window's geometry to the settings once.
 */
#include "ui/frm_check.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <string>

#include "app/program.h"
#include "settings/settings_values.h"
#include "ui/translation.h"
#include "ui/window_geometry.h"

namespace {

const QColor PassedColour(0, 128, 0);
const QColor FailedColour(192, 0, 0);
const QColor PendingColour(96, 96, 96);

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A value in the output's unit with three decimals, as the main window shows it.
QString Output(double value) {
    return QString::number(value, 'f', 3);
}

// A pressure with up to three decimals, at least one, as the guidance names it.
QString Pressure(double value) {
    QString text = QString::number(value, 'f', 3);
    // Drops zeros one at a time but keeps one after the point: 12.500 becomes 12.5, while 10.000
    // goes through 10.00 to 10.0 and stays there. QString::number writes a point in every locale,
    // which this test relies on.
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QStringLiteral(".0")))
        text.chop(1);
    return text;
}

// An unstable point is coloured like a failed one. A verdict outside the listed cases also leaves
// the switch and gets the pending colour.
QColor VerdictColour(CheckPointVerdict verdict) {
    switch (verdict) {
    case CheckPointVerdict::Passed:
        return PassedColour;
    case CheckPointVerdict::Failed:
    case CheckPointVerdict::Unstable:
        return FailedColour;
    case CheckPointVerdict::Pending:
        break;
    }
    return PendingColour;
}

// Creates the item on first use, as a new row has none, and hands it to the table, which owns it
// from then on. Text and colour are compared first, so a redraw with the same data does not make
// the table repaint. Leaving out the colour gives an empty brush, which means the normal text
// colour and also clears a colour set earlier.
void SetCell(QTableWidget* table, int row, int column, const QString& text, const QColor& colour = QColor()) {
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, column, item);
    }
    if (item->text() != text)
        item->setText(text);
    const QBrush brush = colour.isValid() ? QBrush(colour) : QBrush();
    if (item->foreground() != brush)
        item->setForeground(brush);
}

// The two points at zero only give the line its ends at 0 and 100 %; ShowChart replaces them with
// the tolerance, above or below zero. The series has no parent here and is owned by the chart once
// addSeries has taken it.
QLineSeries* BandSeries(const QString& name) {
    auto* series = new QLineSeries;
    QPen pen(FailedColour);
    pen.setStyle(Qt::DashLine);
    pen.setWidth(1);
    series->setPen(pen);
    series->setName(name);
    series->append(0, 0);
    series->append(100, 0);
    return series;
}

} // namespace

frmCheck::frmCheck(QWidget* owner, Program& program)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_program(program) {
    setObjectName(QStringLiteral("frmCheck"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("校验"));

    lblPlan = new QLabel(this);
    lblPlan->setObjectName(QStringLiteral("lblPlan"));
    lblPlan->setTextFormat(Qt::PlainText);
    lblPlan->setWordWrap(true);
    lblGuidance = new QLabel(this);
    lblGuidance->setObjectName(QStringLiteral("lblGuidance"));
    lblGuidance->setTextFormat(Qt::PlainText);
    lblGuidance->setWordWrap(true);
    QFont guidanceFont = lblGuidance->font();
    guidanceFont.setBold(true);
    guidanceFont.setPointSizeF(guidanceFont.pointSizeF() * 1.3);
    lblGuidance->setFont(guidanceFont);

    tblPoints = new QTableWidget(0, ColumnCount, this);
    tblPoints->setObjectName(QStringLiteral("tblPoints"));
    // The labels go in column order, so they must stay in step with the Col constants that
    // ShowTable writes by.
    tblPoints->setHorizontalHeaderLabels(
        {tr("校验点 (%)"), tr("压力"), tr("理想输出"), tr("读数"), tr("误差 (%)"), tr("结论")});
    tblPoints->verticalHeader()->hide();
    tblPoints->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblPoints->setSelectionMode(QAbstractItemView::NoSelection);
    tblPoints->setFocusPolicy(Qt::NoFocus);
    tblPoints->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblPoints->horizontalHeader()->setStretchLastSection(true);
    tblPoints->verticalHeader()->setDefaultSectionSize(tblPoints->fontMetrics().height() + 8);

    chart = new QChart;
    chart->setObjectName(QStringLiteral("chart"));
    // ShowChart may replace points on a redraw tick; an animation would keep markers moving
    // between readings.
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setMargins(QMargins(4, 4, 4, 4));
    errors = new QScatterSeries;
    errors->setObjectName(QStringLiteral("errors"));
    errors->setName(tr("误差"));
    errors->setMarkerSize(9);
    errors->setColor(QColor(0, 0, 255));
    upperBand = BandSeries(tr("+允差"));
    upperBand->setObjectName(QStringLiteral("upperBand"));
    lowerBand = BandSeries(tr("-允差"));
    lowerBand->setObjectName(QStringLiteral("lowerBand"));
    axisPercent = new QValueAxis;
    axisPercent->setRange(0, 100);
    axisPercent->setTickCount(5);
    axisPercent->setLabelFormat(QStringLiteral("%.0f"));
    axisPercent->setTitleText(tr("压力 (% 量程)"));
    axisError = new QValueAxis;
    axisError->setLabelFormat(QStringLiteral("%.2f"));
    axisError->setTitleText(tr("误差 (% 输出量程)"));
    chart->addAxis(axisPercent, Qt::AlignBottom);
    chart->addAxis(axisError, Qt::AlignLeft);
    // An axis can be attached only when both it and the series already belong to the chart, so the
    // axes are added above and addSeries comes before attachAxis. All three series share the two
    // axes, which puts errors and tolerance lines on one scale.
    for (QXYSeries* series : std::initializer_list<QXYSeries*>{upperBand, lowerBand, errors}) {
        chart->addSeries(series);
        series->attachAxis(axisPercent);
        series->attachAxis(axisError);
    }
    // The view takes ownership of the chart, and with it of the series and axes added above.
    chartView = new QChartView(chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setMinimumHeight(160);

    cmStart = new QPushButton(tr("开始校验"), this);
    cmStart->setObjectName(QStringLiteral("cmStart"));
    cmRead = new QPushButton(tr("读取"), this);
    cmRead->setObjectName(QStringLiteral("cmRead"));
    cmStop = new QPushButton(tr("停止"), this);
    cmStop->setObjectName(QStringLiteral("cmStop"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmStart);
    buttons->addWidget(cmRead);
    buttons->addWidget(cmStop);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(lblPlan);
    layout->addWidget(lblGuidance);
    layout->addWidget(tblPoints, 1);
    layout->addWidget(chartView, 2);
    layout->addLayout(buttons);

    const SettingsFile& settings = m_program.Settings().File();
    const auto twips = [&settings](const IntKey& key) { return static_cast<int>(ReadInt(settings, key)); };
    PlaceWindowOnScreen(this, twips(Key::CheckViewLeft), twips(Key::CheckViewTop), twips(Key::CheckViewWidth),
                        twips(Key::CheckViewHeight), SizableFrame);

    connect(cmStart, &QPushButton::clicked, this, &frmCheck::StartClicked);
    connect(cmRead, &QPushButton::clicked, this, &frmCheck::ReadClicked);
    connect(cmStop, &QPushButton::clicked, this, &frmCheck::StopClicked);
    // Enter takes the reading, wherever the focus is in the window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys to Qt, so each gets its own shortcut.
        // They stay active when cmRead is disabled, which is why ReadClicked tests for a run
        // itself.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, &frmCheck::ReadClicked);
    }

    tmRedraw = new QTimer(this);
    tmRedraw->setObjectName(QStringLiteral("tmRedraw"));
    tmRedraw->setInterval(RedrawIntervalMs);
    connect(tmRedraw, &QTimer::timeout, this, &frmCheck::OnRedrawTick);
    tmRedraw->start();
    // Fills the window at once, without waiting for the first timer interval.
    OnRedrawTick();
}

// Covers a window destroyed with its owner without being closed. The timer and the widget's
// geometry still exist while this body runs, as the base class destructor deletes the children
// later. The settings are reached through m_program, so the program must outlive the window.
frmCheck::~frmCheck() {
    Unload();
}

void frmCheck::StartClicked() {
    const CheckStart start = m_program.Check().Start();
    // Stored whatever the result: an empty text clears an earlier refusal, and ShowGuidance puts a
    // running check ahead of this text.
    m_refusal = CoreText(CheckStartText(start));
    OnRedrawTick();
}

void frmCheck::ReadClicked() {
    if (!m_program.Check().Running())
        return;
    // A reading belongs to a run in progress, so an older start message must not reappear when
    // that run ends.
    m_refusal.clear();
    m_program.Check().TakeReadingNow();
    OnRedrawTick();
}

void frmCheck::StopClicked() {
    m_program.Check().Stop();
    OnRedrawTick();
}

void frmCheck::OnRedrawTick() {
    // Nothing is lost by skipping ticks while minimized: the Show methods read the full state each
    // time, so the first tick after the window is restored catches up.
    if (isMinimized())
        return;
    const CheckSession& check = m_program.Check();
    ShowPlan();
    ShowTable();
    ShowChart();
    ShowGuidance();
    const bool running = check.Running();
    // A check can be started only from the CorrectionDone state; ShowGuidance tests the same state
    // to explain a disabled button before the first check.
    cmStart->setEnabled(!running && m_program.State() == WorkflowState::CorrectionDone);
    cmRead->setEnabled(running);
    cmStop->setEnabled(running);
}

void frmCheck::ShowPlan() {
    const CheckSession& check = m_program.Check();
    // A running check shows the plan it was started with; otherwise the session's own plan is
    // shown, which is the one listed before a first check.
    const CheckPlan& plan = check.Running() ? check.Run().Plan() : check.Plan();
    QStringList points;
    for (const double percent : plan.points)
        points << Q(CheckPercentText(percent));
    QString text = tr("校验点: %1    允差: ±%2    稳定时间: %3 s")
                       .arg(points.join(QStringLiteral(", ")), Q(CheckPercentText(plan.tolerancePercent)))
                       .arg(plan.settleSeconds);
    if (plan.required)
        text += QStringLiteral("    ") + tr("写入前必须通过");
    if (text != m_shownPlan) {
        m_shownPlan = text;
        lblPlan->setText(text);
    }
}

// Fills one row per point, either from the run or, before any run, from the plan. Results of a
// finished or stopped run stay in the table, because only the NotStarted outcome selects the plan.
void frmCheck::ShowTable() {
    const CheckSession& check = m_program.Check();
    const CheckRun& run = check.Run();
    const bool ran = run.Outcome() != CheckOutcome::NotStarted;
    const PressureScale& scale = check.Scale();
    // A pressure can be named only with both a positive full scale and a unit. If either is
    // missing the column is hidden, and its cells are still written, but empty.
    const bool pressureKnown = scale.fullScale > 0 && !scale.unit.empty();
    tblPoints->setColumnHidden(ColPressure, !pressureKnown);
    const QString pressureHeader =
        tr("压力") + (pressureKnown ? QStringLiteral(" (%1)").arg(Q(scale.unit)) : "");
    if (tblPoints->horizontalHeaderItem(ColPressure)->text() != pressureHeader)
        tblPoints->horizontalHeaderItem(ColPressure)->setText(pressureHeader);

    // Before the first check, the plan's points with the ideal of the set values the board holds now.
    std::vector<CheckPointResult> rows;
    if (ran) {
        rows = run.Results();
    } else {
        // The ideal is worked out from the register image at each redraw, so these rows follow a
        // change of the set values until a run has started.
        const CheckSetValues set = CheckSetValuesOf(m_program.Image());
        for (const double percent : check.Plan().points) {
            CheckPointResult row;
            row.percent = percent;
            row.ideal = IdealOutput(set, percent);
            rows.push_back(row);
        }
    }
    const int count = static_cast<int>(rows.size());
    // Shrinking the table deletes the items of the dropped rows; added rows start without items
    // and get them from SetCell.
    if (tblPoints->rowCount() != count)
        tblPoints->setRowCount(count);
    const std::optional<std::size_t> current = run.CurrentPoint();
    // Taken from the same plan as the rows, so finished results keep the tolerance they were
    // checked against even if the session's plan changes afterwards.
    const double tolerance = ran ? run.Plan().tolerancePercent : check.Plan().tolerancePercent;
    for (int row = 0; row < count; ++row) {
        const CheckPointResult& r = rows[static_cast<std::size_t>(row)];
        const bool isCurrent = current && *current == static_cast<std::size_t>(row);
        SetCell(tblPoints, row, ColPercent, Q(CheckPercentText(r.percent)));
        // The point's share of the full scale: 25 % of a full scale of 10 gives 2.5.
        SetCell(tblPoints, row, ColPressure,
                pressureKnown ? Pressure(r.percent / 100.0 * scale.fullScale) : QString());
        SetCell(tblPoints, row, ColIdeal, Output(r.ideal));
        SetCell(tblPoints, row, ColReading, r.reading ? Output(*r.reading) : QString());
        // A point without a reading has no error to show, so the cell is left empty and not
        // printed as zero.
        SetCell(tblPoints, row, ColError,
                r.reading ? Q(CheckErrorText(r.errorPercent, tolerance)) : QString(),
                VerdictColour(r.verdict));
        QString verdict = CoreText(CheckPointVerdictText(r.verdict));
        // The current point shows that it is current in place of its verdict, so the suffix for a
        // manual reading appears only on other rows.
        if (isCurrent)
            verdict = tr("当前");
        else if (r.takenByOperator)
            verdict += tr(" (手动)");
        SetCell(tblPoints, row, ColVerdict, verdict,
                isCurrent ? QColor(0, 0, 192) : VerdictColour(r.verdict));
        // Item pointers are used here without a null check, which holds because the SetCell calls
        // above cover the columns of this row. A new column needs its own SetCell call before this
        // loop.
        for (int column = 0; column < ColumnCount; ++column) {
            QTableWidgetItem* item = tblPoints->item(row, column);
            QFont font = item->font();
            if (font.bold() != isCurrent) {
                font.setBold(isCurrent);
                item->setFont(font);
            }
        }
    }
}

void frmCheck::ShowChart() {
    const CheckSession& check = m_program.Check();
    const CheckRun& run = check.Run();
    const bool ran = run.Outcome() != CheckOutcome::NotStarted;
    const double tolerance = ran ? run.Plan().tolerancePercent : check.Plan().tolerancePercent;
    QList<QPointF> points;
    double largest = 0;
    if (ran) {
        for (const CheckPointResult& r : run.Results()) {
            // Points not read are left out, since a marker at zero error would look like a perfect
            // reading.
            if (!r.reading)
                continue;
            points.append(QPointF(r.percent, r.errorPercent));
            largest = std::max(largest, std::abs(r.errorPercent));
        }
    }
    if (errors->points() != points)
        errors->replace(points);
    const QList<QPointF> upper{{0, tolerance}, {100, tolerance}};
    const QList<QPointF> lower{{0, -tolerance}, {100, -tolerance}};
    // Both bands come from the one tolerance and are replaced together, so comparing the upper one
    // is enough.
    if (upperBand->points() != upper) {
        upperBand->replace(upper);
        lowerBand->replace(lower);
    }
    // The bands stand inside the chart with room around them; an error beyond
    // them widens it.
    const double reach = std::max(tolerance * 2, largest * 1.2);
    // The range is symmetric about zero. With a tolerance of 0.5 and a largest error of 0.3 it is
    // ±1.0, as twice the tolerance exceeds 0.36; an error of 2.0 widens it to ±2.4.
    if (axisError->max() != reach || axisError->min() != -reach)
        axisError->setRange(-reach, reach);
}

// The order of the branches is the priority: a running check's guidance, then a refused start,
// then the outcome of the last run, and last the hint that a correction is needed. A refusal
// therefore hides an older verdict. If no branch applies the text is empty, which clears the
// label.
void frmCheck::ShowGuidance() {
    const CheckRun& run = m_program.Check().Run();
    QString text;
    QColor colour(0, 0, 192);
    if (run.Running()) {
        text = CoreText(run.Guidance());
    } else if (!m_refusal.isEmpty()) {
        text = m_refusal;
        colour = FailedColour;
    } else if (run.Outcome() == CheckOutcome::Stopped) {
        text = tr("校验已停止");
        colour = PendingColour;
    } else if (run.Outcome() != CheckOutcome::NotStarted) {
        text = CoreText(run.VerdictText());
        colour = run.Outcome() == CheckOutcome::Passed ? PassedColour : FailedColour;
    } else if (m_program.State() != WorkflowState::CorrectionDone) {
        // Before the first check: when it can be started.
        text = CoreText(CheckNeedsCorrectionText);
        colour = PendingColour;
    }
    if (lblGuidance->text() != text)
        lblGuidance->setText(text);
    QPalette palette = lblGuidance->palette();
    // The label's own palette is the record of the colour shown, so no separate field has to be
    // kept in step with it.
    if (palette.color(QPalette::WindowText) != colour) {
        palette.setColor(QPalette::WindowText, colour);
        lblGuidance->setPalette(palette);
    }
}

void frmCheck::closeEvent(QCloseEvent* event) {
    // The geometry is read while the window still exists; WA_DeleteOnClose destroys it after the
    // close is accepted.
    Unload();
    event->accept();
}

void frmCheck::Unload() {
    if (m_unloaded)
        return;
    // Set before the work, so the destructor that follows a close returns early and does not write
    // the geometry twice. The check itself is not stopped here.
    m_unloaded = true;
    tmRedraw->stop();
    SettingsFile& settings = m_program.Settings().File();
    const QRect outer = OuterGeometryTwips(this, SizableFrame);
    WriteValues(settings,
                {Value(Key::CheckViewTop, outer.y()), Value(Key::CheckViewLeft, outer.x()),
                 Value(Key::CheckViewWidth, outer.width()), Value(Key::CheckViewHeight, outer.height())});
}
