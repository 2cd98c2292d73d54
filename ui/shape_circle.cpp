#include "ui/shape_circle.h"

#include <QPainter>

ShapeCircle::ShapeCircle(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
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
    if (!m_shown)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_borderColour, 1.0));
    painter.setBrush(m_backColour);
    // The shape is a circle of the smaller side, centred, as the toolkit draws one.
    const int side = qMin(width(), height()) - 1;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}
