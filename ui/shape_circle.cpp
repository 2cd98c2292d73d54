/*
 * Paints the lamp from a stored picture. The setters ask for a repaint only when a value really
 * changes, and the paint event then either fills the background or copies the picture, which is
 * redrawn only when something it shows has changed.
 */
#include "ui/shape_circle.h"

#include <QPainter>

ShapeCircle::ShapeCircle(QWidget* parent) : QWidget(parent) {
    // It paints the window's background itself: a flash then repaints the
    // lamp alone, not the widgets under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ShapeCircle::SetBackColour(const QColor& colour) {
    if (colour == m_backColour)
        return;
    m_backColour = colour;
    update();
}

void ShapeCircle::SetBorderColour(const QColor& colour) {
    if (colour == m_borderColour)
        return;
    m_borderColour = colour;
    update();
}

void ShapeCircle::SetShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    update();
}

void ShapeCircle::PaintCircle(QPainter& painter) const {
    // An opaque widget must cover its whole area, or the corners outside the circle would keep old
    // pixels.
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_borderColour, 1.0));
    painter.setBrush(m_backColour);
    // The shape is a circle of the smaller side, centred, as the toolkit draws one.
    const int side = qMin(width(), height()) - 1;
    // At 30 by 20 the side is 19 and the square starts at (5.5, 0.5). The half pixel taken off
    // each edge below leaves room for the outer half of the pen.
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}

const QPixmap& ShapeCircle::LitPicture() {
    const QBrush window = palette().brush(QPalette::Window);
    const qreal ratio = devicePixelRatioF();
    // Whatever PaintCircle depends on must be compared here, or an outdated picture stays on
    // screen.
    if (m_lit.pixmap.isNull() || m_lit.back != m_backColour || m_lit.border != m_borderColour ||
        m_lit.window != window || m_lit.size != size() || m_lit.ratio != ratio) {
        // Sized in device pixels: 20 at ratio 1.5 gives 30. With the ratio set, PaintCircle still
        // draws in widget coordinates.
        QPixmap pixmap(size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        QPainter painter(&pixmap);
        PaintCircle(painter);
        painter.end();
        m_lit = {pixmap, m_backColour, m_borderColour, window, size(), ratio};
    }
    return m_lit.pixmap;
}

void ShapeCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_shown) {
        painter.fillRect(rect(), palette().brush(QPalette::Window));
        return;
    }
    painter.drawPixmap(0, 0, LitPicture());
}
