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

void ShapeCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    if (!m_shown)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_borderColour, 1.0));
    painter.setBrush(m_backColour);
    // The shape is a circle of the smaller side, centred, as the toolkit draws one.
    const int side = qMin(width(), height()) - 1;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}
