/*
 * Shows the measured value of a RegisterImage in a box that fills the window, in a font fitted to
 * that box. Each timer tick rewrites the number, greys it while the stale source says so, and
 * refits the font if a resize has set m_fontFitPending. Closing and destruction both lead to
 * Unload, which saves the geometry once.
 */
#include "ui/frm_big_value.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <algorithm>
#include <string>

#include "board/register_image.h"
#include "settings/settings_values.h"
#include "ui/window_geometry.h"
#include "workflow/big_value_fit.h"

namespace {

QFont ArialAt(int pointSize, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

int ReadTwips(const SettingsFile& settings, const IntKey& key) {
    return static_cast<int>(ReadInt(settings, key));
}

} // namespace

frmBigValue::frmBigValue(QWidget* owner, const RegisterImage& image, SettingsFile& settings)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_image(image), m_settings(settings) {
    setObjectName(QStringLiteral("frmBigValue"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Big Show"));
    // The window's own font only measures the sample; its size carries from one fit to the next.
    setFont(ArialAt(BigValueDesignSize, false));

    // The box has to exist before the window is given its size, since resizeEvent uses it without
    // a null check.
    txtADCConv = new QLineEdit(this);
    txtADCConv->setObjectName(QStringLiteral("txtADCConv"));
    txtADCConv->setReadOnly(true);
    txtADCConv->setAlignment(Qt::AlignCenter);
    txtADCConv->setFont(ArialAt(BigValueDesignSize, true));
    QPalette palette = txtADCConv->palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 255));
    txtADCConv->setPalette(palette);
    txtADCConv->setText(QStringLiteral("20.000"));
    txtADCConv->move(0, 0);

    // Brought onto the screen and cut to its size, whatever the file says;
    // Unload writes back what was shown.
    PlaceWindowOnScreen(this, ReadTwips(m_settings, Key::BigViewLeft), ReadTwips(m_settings, Key::BigViewTop),
                        ReadTwips(m_settings, Key::BigViewWidth), ReadTwips(m_settings, Key::BigViewHeight),
                        SizableFrame);

    tmRefresh = new QTimer(this);
    tmRefresh->setObjectName(QStringLiteral("tmRefresh"));
    tmRefresh->setInterval(RefreshIntervalMs);
    connect(tmRefresh, &QTimer::timeout, this, &frmBigValue::OnRefreshTick);
    tmRefresh->start();
}

frmBigValue::~frmBigValue() {
    // Destroyed with its owner without a close: the geometry is still written.
    Unload();
}

void frmBigValue::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int left = txtADCConv->x();
    const int top = txtADCConv->y();
    // The box's own offset serves as the margin on both sides: at x 0 it takes the full width, at
    // x 5 a window 400 pixels wide would give it 390. The limit of 0 covers a window smaller than
    // its margins.
    txtADCConv->resize(std::max(width() - 2 * left, 0), std::max(height() - 2 * top, 0));
    // Only marks the fit as due, so a drag that sends many resizes costs at most one fit per tick.
    m_fontFitPending = true;
}

void frmBigValue::OnRefreshTick() {
    txtADCConv->setText(QString::fromStdString(BigValueText(m_image.MeasuredValue())));
    // Without a source the value counts as live. m_shownStale starts false to match the blue set
    // in the constructor, so the palette is touched only on a change.
    const bool stale = m_stale && m_stale();
    if (stale != m_shownStale) {
        m_shownStale = stale;
        QPalette palette = txtADCConv->palette();
        palette.setColor(QPalette::Text, stale ? QColor(128, 128, 128) : QColor(0, 0, 255));
        txtADCConv->setPalette(palette);
    }
    if (!m_fontFitPending)
        return;
    FitValueFont();
    m_fontFitPending = false;
}

void frmBigValue::FitValueFont() {
    QFont measuring = font();
    // Measures the fixed sample, not the current number, so the font does not jump as digits
    // change. Results are in twips, like the box sizes passed below.
    const MeasureAtSize measure = [this, &measuring](int pointSize) {
        measuring.setPointSize(pointSize);
        const QFontMetrics metrics(measuring, this);
        return TextExtent{TwipsFromPixels(metrics.horizontalAdvance(QString::fromLatin1(BigValueSample))),
                          TwipsFromPixels(metrics.height())};
    };
    // Qt takes no point size below 1.
    const FontFit fit = ::FitValueFont(font().pointSize(), TwipsFromPixels(txtADCConv->width()),
                                       TwipsFromPixels(txtADCConv->height()), measure, 1);
    // The callback leaves the last size it tried in `measuring`, so the chosen size is set again.
    measuring.setPointSize(fit.windowSize);
    setFont(measuring);
    QFont boxFont = txtADCConv->font();
    boxFont.setPointSize(fit.boxSize);
    txtADCConv->setFont(boxFont);
}

void frmBigValue::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

void frmBigValue::Unload() {
    if (m_unloaded)
        return;
    // After a close the destructor comes here again; the flag keeps it from writing a second time.
    m_unloaded = true;
    tmRefresh->stop();
    const QRect outer = OuterGeometryTwips(this, SizableFrame);
    WriteValues(m_settings,
                {Value(Key::BigViewTop, outer.y()), Value(Key::BigViewLeft, outer.x()),
                 Value(Key::BigViewWidth, outer.width()), Value(Key::BigViewHeight, outer.height())});
}
