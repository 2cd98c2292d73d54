/*
 * Draws the program's recorded measurements as a chart that scrolls with time, with reference
 * lines, step marks and a stability verdict. A timer drives OnRedrawTick, which appends the points
 * newer than m_shownSerial, drops those that left the window, moves the time axis and then updates
 * the value axis, lines, marks and verdict in that order. Recorder times are monotonic and go
 * through ChartTime before they reach the chart. RebuildValues loads the whole window again when
 * the range or the clock offset changes. Closing and destruction both end in Unload, which saves
 * the window's geometry once.
 */
#include "ui/frm_trend.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <deque>
#include <string>

#include "app/program.h"
#include "settings/settings_values.h"
#include "ui/translation.h"
#include "ui/widgets_platform.h"
#include "ui/window_geometry.h"

namespace {

// The value axis spans at least this much of the unit, so that a flat line
// does not fill the chart with its last digit.
constexpr double MinValueSpan = 0.010;
// Pixels between a mark's line and its label, and at least between two labels in a row.
constexpr double MarkLabelGap = 3;
// Above the series, the reference lines and the grid.
constexpr double MarkZ = 10;

const QColor StableColour(0, 128, 0);
const QColor UnstableColour(192, 0, 0);
const QColor UnknownColour(96, 96, 96);

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Sent leaves the switch and gets the blue at the end, as would a value outside the listed events.
QColor MarkerColour(TrendStepEvent event) {
    switch (event) {
    case TrendStepEvent::Sent:
        break;
    case TrendStepEvent::Done:
        return StableColour;
    case TrendStepEvent::Failed:
        return UnstableColour;
    }
    return {0, 0, 192};
}

// The series has no owner until the constructor adds it to the chart, which then takes it over. It
// stays hidden until UpdateReferenceLines finds a device subtype chosen.
QLineSeries* ReferenceSeries(QColor colour) {
    auto* series = new QLineSeries;
    QPen pen(colour);
    pen.setStyle(Qt::DashLine);
    pen.setWidth(1);
    series->setPen(pen);
    series->setVisible(false);
    return series;
}

} // namespace

frmTrend::frmTrend(QWidget* owner, Program& program)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_program(program) {
    setObjectName(QStringLiteral("frmTrend"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("趋势图"));
    // The trend's clock is monotonic; the time axis shows the wall clock it
    // stood at when this window opened, plus what has passed since.
    m_epochOffsetMs = QDateTime::currentMSecsSinceEpoch() - m_program.GetPlatform().MonotonicMs();

    chart = new QChart;
    chart->setObjectName(QStringLiteral("chart"));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setMargins(QMargins(4, 4, 4, 4));

    values = new QLineSeries;
    values->setObjectName(QStringLiteral("values"));
    values->setPen(QPen(QColor(0, 0, 255), 1));
    zeroLine = ReferenceSeries(QColor(0, 128, 128));
    zeroLine->setObjectName(QStringLiteral("zeroLine"));
    spanLine = ReferenceSeries(QColor(128, 0, 128));
    spanLine->setObjectName(QStringLiteral("spanLine"));

    axisTime = new QDateTimeAxis;
    axisTime->setFormat(QStringLiteral("HH:mm:ss"));
    axisTime->setTickCount(7);
    axisTime->setTitleText(tr("时间 (时:分:秒)"));
    axisValue = new QValueAxis;
    axisValue->setLabelFormat(QStringLiteral("%.3f"));
    axisValue->setTitleText(tr("测量值"));
    chart->addAxis(axisTime, Qt::AlignBottom);
    chart->addAxis(axisValue, Qt::AlignLeft);
    // A series can be attached to an axis only once both belong to the same chart, so the axes are
    // added first and each series before its attachAxis calls.
    for (QLineSeries* series : {values, zeroLine, spanLine}) {
        chart->addSeries(series);
        series->attachAxis(axisTime);
        series->attachAxis(axisValue);
    }

    chartView = new QChartView(chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    // The chart moves as a whole twice a second; repainting all of it leaves
    // nothing of the picture before on the screen.
    chartView->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // The marks are plain graphics items in pixel positions that the chart does not move itself,
    // so a resize or a wider axis label has to place them again.
    connect(chart, &QChart::plotAreaChanged, this, &frmTrend::PlaceMarks);

    auto* windowLabel = new QLabel(tr("时间范围"), this);
    cboWindow = new QComboBox(this);
    cboWindow->setObjectName(QStringLiteral("cboWindow"));
    // The order must match WindowChoices, which WindowSeconds() indexes with the current entry;
    // its clamp to 0..2 also has to follow a change in the number of entries.
    cboWindow->addItems({tr("10 秒"), tr("60 秒"), tr("5 分钟")});
    cboWindow->setCurrentIndex(1);
    lblVerdict = new QLabel(this);
    lblVerdict->setObjectName(QStringLiteral("lblVerdict"));
    QFont verdictFont = lblVerdict->font();
    verdictFont.setBold(true);
    verdictFont.setPointSizeF(verdictFont.pointSizeF() * 1.5);
    lblVerdict->setFont(verdictFont);
    cmSavePicture = new QPushButton(tr("保存图片"), this);
    cmSavePicture->setObjectName(QStringLiteral("cmSavePicture"));
    cmExportData = new QPushButton(tr("导出数据"), this);
    cmExportData->setObjectName(QStringLiteral("cmExportData"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(windowLabel);
    bar->addWidget(cboWindow);
    bar->addSpacing(16);
    bar->addWidget(lblVerdict);
    bar->addStretch(1);
    bar->addWidget(cmSavePicture);
    bar->addWidget(cmExportData);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addWidget(chartView, 1);

    const SettingsFile& settings = m_program.Settings().File();
    const auto twips = [&settings](const IntKey& key) { return static_cast<int>(ReadInt(settings, key)); };
    PlaceWindowOnScreen(this, twips(Key::TrendLeft), twips(Key::TrendTop), twips(Key::TrendWidth),
                        twips(Key::TrendHeight), SizableFrame);

    // Points dropped for a short window are gone from the series, so a wider one needs them read
    // from the recorder again before the redraw.
    connect(cboWindow, &QComboBox::currentIndexChanged, this, [this] {
        RebuildValues();
        OnRedrawTick();
    });
    connect(cmSavePicture, &QPushButton::clicked, this, &frmTrend::AskSavePicture);
    connect(cmExportData, &QPushButton::clicked, this, &frmTrend::AskExportData);

    tmRedraw = new QTimer(this);
    tmRedraw->setObjectName(QStringLiteral("tmRedraw"));
    tmRedraw->setInterval(RedrawIntervalMs);
    connect(tmRedraw, &QTimer::timeout, this, &frmTrend::OnRedrawTick);
    tmRedraw->start();
    RebuildValues();
    OnRedrawTick();
}

// Covers a window destroyed without a close event, for instance together with its owner. The child
// widgets and the timer still exist at this point.
frmTrend::~frmTrend() {
    Unload();
}

int frmTrend::WindowSeconds() const {
    const int index = std::clamp(cboWindow->currentIndex(), 0, 2);
    return WindowChoices[index];
}

// With a wall clock of 1,000,000 and a monotonic clock of 40,000 at opening, the offset is 960,000
// and a point at 41,000 is drawn at 1,001,000.
double frmTrend::ChartTime(std::int64_t ms) const {
    return static_cast<double>(m_epochOffsetMs + ms);
}

void frmTrend::RebuildValues() {
    const std::int64_t from = m_program.GetPlatform().MonotonicMs() - std::int64_t{WindowSeconds()} * 1000;
    QList<QPointF> points;
    for (const TrendPoint& point : m_program.Trend().Points()) {
        if (point.ms >= from)
            points.append(QPointF(ChartTime(point.ms), point.value));
    }
    values->replace(points);
    // Noting the serial here keeps the next tick from appending the same points a second time.
    m_shownSerial = m_program.Trend().PointSerial();
    // An empty remembered range makes FitValueAxis set the axis anew instead of keeping the old
    // one.
    m_low = m_high = 0;
    ShowUnit();
}

void frmTrend::ShowUnit() {
    const std::deque<TrendPoint>& points = m_program.Trend().Points();
    const QString unit = points.empty() ? QString() : Q(points.back().unit);
    // The name test matters on the first call: an empty unit then equals the initial m_shownUnit,
    // but the series and axis still have no title.
    if (unit == m_shownUnit && !values->name().isEmpty())
        return;
    m_shownUnit = unit;
    const QString name = unit.isEmpty() ? tr("测量值") : tr("测量值 (%1)").arg(unit);
    values->setName(name);
    axisValue->setTitleText(name);
}

void frmTrend::OnRedrawTick() {
    // Minimised, it draws nothing; the points wait in the trend and come in on
    // the first redraw after it is restored.
    if (isMinimized())
        return;
    const TrendRecorder& trend = m_program.Trend();
    const double to = ChartTime(m_program.GetPlatform().MonotonicMs());
    const double from = to - WindowSeconds() * 1000.0;

    if (trend.PointSerial() != m_shownSerial) {
        QList<QPointF> fresh;
        for (const TrendPoint& point : trend.PointsSince(m_shownSerial))
            fresh.append(QPointF(ChartTime(point.ms), point.value));
        values->append(fresh);
        m_shownSerial = trend.PointSerial();
        ShowUnit();
    }
    // Comes after the append, because points that waited while the window was minimised may
    // already be older than its start.
    DropOldValues(from);
    axisTime->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
    FitValueAxis();
    UpdateReferenceLines(from);
    UpdateMarkers(from);
    ShowVerdict();
}

// Counts from the front and stops at the first point still inside, so it relies on the points
// being in time order. A point exactly at the start stays.
void frmTrend::DropOldValues(double from) {
    int old = 0;
    while (old < values->count() && values->at(old).x() < from)
        ++old;
    if (old > 0)
        values->removePoints(0, old);
}

void frmTrend::FitValueAxis() {
    if (values->count() == 0)
        return;
    double low = values->at(0).y();
    double high = low;
    for (int i = 1; i < values->count(); ++i) {
        low = std::min(low, values->at(i).y());
        high = std::max(high, values->at(i).y());
    }
    // Values from 1.000 to 1.002 span 0.002, which is raised to 0.010; around the middle 1.001 the
    // axis is then asked for 0.9935 to 1.0085.
    const double span = std::max(high - low, MinValueSpan);
    // Grown at once, shrunk only when the values use less than a third of it:
    // the axis does not twitch with every point.
    const bool inside = low >= m_low && high <= m_high && m_high > m_low;
    // With a span of 0.010, an axis 0.020 long stays as it is while one 0.040 long is fitted
    // again.
    if (inside && (m_high - m_low) <= 3 * span)
        return;
    const double middle = (low + high) / 2;
    axisValue->setRange(middle - span * 0.75, middle + span * 0.75);
    axisValue->applyNiceNumbers();
    // Read back from the axis because applyNiceNumbers may have changed the range just set.
    m_low = axisValue->min();
    m_high = axisValue->max();
}

// Names and visibility change only when the choice or a set value does, but the end points are
// renewed on each call because the window moves. The set values are in thousandths, so 12500 is
// drawn at 12.500. They take no part in FitValueAxis, which scales to the measured values alone.
void frmTrend::UpdateReferenceLines(double from) {
    const RegisterImage& image = m_program.Image();
    const bool chosen = m_program.View().cboDeviceSubType.selectedIndex > 0;
    const int zero = image.ZeroSetValue();
    const int span = image.SpanSetValue();
    if (chosen != m_shownReference || zero != m_shownZero || span != m_shownSpan) {
        m_shownReference = chosen;
        m_shownZero = zero;
        m_shownSpan = span;
        zeroLine->setName(tr("零位 %1").arg(zero / 1000.0, 0, 'f', 3));
        spanLine->setName(tr("满度 %1").arg(span / 1000.0, 0, 'f', 3));
        zeroLine->setVisible(chosen);
        spanLine->setVisible(chosen);
    }
    if (!chosen)
        return;
    // Across the window; the chart clips what lies outside the value axis.
    const double to = from + WindowSeconds() * 1000.0;
    zeroLine->replace({QPointF(from, zero / 1000.0), QPointF(to, zero / 1000.0)});
    spanLine->replace({QPointF(from, span / 1000.0), QPointF(to, span / 1000.0)});
}

void frmTrend::SetEpochOffsetMs(std::int64_t offset) {
    m_epochOffsetMs = offset;
    // Marks and points again, at their new times.
    ClearMarks();
    // With the marks cleared, the test for a mark that left the window cannot fire; the reset
    // serial is what gets them built again in the redraw below.
    m_shownMarkerSerial = 0;
    RebuildValues();
    OnRedrawTick();
}

// The list holds bare pointers, so emptying it alone would leave the items on the chart. Deleting
// an item also takes it out of its parent and the scene.
void frmTrend::ClearMarks() {
    for (Mark& mark : marks) {
        delete mark.line;
        delete mark.label;
    }
    marks.clear();
}

void frmTrend::UpdateMarkers(double from) {
    const TrendRecorder& trend = m_program.Trend();
    // The marks are rebuilt when a new one comes, or when one has left the
    // window; otherwise they only move with the axes.
    const bool leftWindow = !marks.empty() && m_firstMarkTime < from;
    // The last test catches a start that moved back: going from 10 to 60 seconds moves it 50,000
    // ms earlier, and older markers may come in again.
    if (trend.MarkerSerial() != m_shownMarkerSerial || leftWindow || m_shownMarkerFrom > from) {
        ClearMarks();
        for (const TrendMarker& marker : trend.Markers()) {
            const double x = ChartTime(marker.ms);
            if (x < from)
                continue;
            Mark mark;
            mark.time = x;
            mark.text = CoreText(marker.Label());
            const QColor colour = MarkerColour(marker.event);
            QPen pen(colour);
            pen.setStyle(Qt::DotLine);
            mark.line = new QGraphicsLineItem(chart);
            mark.line->setPen(pen);
            mark.line->setZValue(MarkZ);
            mark.line->setToolTip(mark.text);
            mark.label = new QGraphicsSimpleTextItem(mark.text, chart);
            mark.label->setBrush(colour);
            mark.label->setZValue(MarkZ);
            mark.label->setToolTip(mark.text);
            marks.push_back(mark);
        }
        // Only the front mark is watched for leaving the window, which counts on Markers() being
        // in time order.
        m_firstMarkTime = marks.empty() ? 0 : marks.front().time;
        m_shownMarkerSerial = trend.MarkerSerial();
    }
    m_shownMarkerFrom = from;
    PlaceMarks();
}

// Works in two passes, since StackLabels needs the extent of all labels before it can give any of
// them a row. The axes must already have their new ranges, as the positions are mapped through
// them.
void frmTrend::PlaceMarks() {
    if (marks.empty())
        return;
    const QRectF plot = chart->plotArea();
    const double low = axisValue->min();
    std::vector<double> xs;
    std::vector<LabelSpan> spans;
    xs.reserve(marks.size());
    spans.reserve(marks.size());
    for (const Mark& mark : marks) {
        // Only x is used; the low end of the axis just supplies a valid y. The result is in the
        // chart's coordinates, which its child items share.
        const double x = chart->mapToPosition(QPointF(mark.time, low), values).x();
        const double width = mark.label->boundingRect().width();
        // Right of its line; where that would run past the plot area (the
        // newest marks stand at its right edge), against that edge.
        const double left = std::min(x + MarkLabelGap, plot.right() - width);
        xs.push_back(x);
        spans.push_back({left, left + width});
    }
    // Labels close in time stack upwards from the time axis; what finds no row
    // is left out, its line still there and its text in the line's tooltip.
    const std::vector<int> rows = StackLabels(spans, MarkLabelRows, MarkLabelGap);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        Mark& mark = marks[i];
        const double x = xs[i];
        const bool inside = x >= plot.left() && x <= plot.right();
        mark.line->setLine(QLineF(x, plot.top(), x, plot.bottom()));
        mark.line->setVisible(inside);
        mark.row = rows[i];
        const double height = mark.label->boundingRect().height();
        // Row 0 sits just above the time axis: with the bottom at 300 and a height of 14, row 1 is
        // placed at 300 - 28 - 1 = 271. A negative row means none was found, and the label is
        // hidden below.
        mark.label->setPos(spans[i].left, plot.bottom() - height * (mark.row + 1) - 1);
        mark.label->setVisible(inside && mark.row >= 0);
    }
}

void frmTrend::ShowVerdict() {
    const TrendVerdict verdict = m_program.TrendVerdictNow();
    const QString text = CoreText(VerdictText(verdict));
    // The colour is renewed only along with the text, so verdicts of different colour must also
    // differ in VerdictText.
    if (text == m_shownVerdict)
        return;
    m_shownVerdict = text;
    lblVerdict->setText(text);
    QPalette palette = lblVerdict->palette();
    palette.setColor(QPalette::WindowText,
                     !verdict.known ? UnknownColour : (verdict.stable ? StableColour : UnstableColour));
    lblVerdict->setPalette(palette);
}

// Captures the view as it is on screen, at its current size and with the marks. The format is PNG
// whatever the suffix of the path.
bool frmTrend::SavePicture(const QString& path) {
    return chartView->grab().save(path, "PNG");
}

// Reads the recorder rather than the series, so the export is complete up to now even while a
// minimised window has stopped drawing. TrendCsv also gets the time of the first exported point,
// or 0 when there is none.
bool frmTrend::ExportData(const QString& path) {
    const std::int64_t from = m_program.GetPlatform().MonotonicMs() - std::int64_t{WindowSeconds()} * 1000;
    std::deque<TrendPoint> points;
    for (const TrendPoint& point : m_program.Trend().Points()) {
        if (point.ms >= from)
            points.push_back(point);
    }
    const std::string csv = TrendCsv(points, points.empty() ? 0 : points.front().ms);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), which returns
    // false if a write failed; an existing file then stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(csv.data(), static_cast<qint64>(csv.size()));
    return file.commit();
}

void frmTrend::AskSavePicture() {
    auto* dialog = new QFileDialog(this, tr("保存图片"), QString(), QStringLiteral("PNG (*.png)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->selectFile(QStringLiteral("trend.png"));
    // The choice arrives through this signal, and a cancelled dialog does not emit it. With this
    // window as context, the connection ends when the window is destroyed.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { SavePicture(path); });
    OpenModal(dialog);
}

void frmTrend::AskExportData() {
    auto* dialog = new QFileDialog(this, tr("导出数据"), QString(), QStringLiteral("CSV (*.csv)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->selectFile(QStringLiteral("trend.csv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { ExportData(path); });
    OpenModal(dialog);
}

void frmTrend::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

void frmTrend::Unload() {
    if (m_unloaded)
        return;
    // Set first, because with WA_DeleteOnClose the close event is followed by the destructor, and
    // that second call must not write the geometry again.
    m_unloaded = true;
    tmRedraw->stop();
    SettingsFile& settings = m_program.Settings().File();
    const QRect outer = OuterGeometryTwips(this, SizableFrame);
    // The same four keys that the constructor reads to place the window, in the same unit, twips.
    WriteValues(settings, {Value(Key::TrendTop, outer.y()), Value(Key::TrendLeft, outer.x()),
                           Value(Key::TrendWidth, outer.width()), Value(Key::TrendHeight, outer.height())});
}
