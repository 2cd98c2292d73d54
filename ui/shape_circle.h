#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// A round indicator: a circle with a black border whose inside shows the back
// colour, on the window's background colour (it sits on a plain part of the
// window and paints that itself).
class ShapeCircle : public QWidget {
    Q_OBJECT
public:
    explicit ShapeCircle(QWidget* parent = nullptr);

    void SetBackColour(const QColor& colour);
    QColor BackColour() const { return m_backColour; }
    void SetBorderColour(const QColor& colour);
    QColor BorderColour() const { return m_borderColour; }
    // Shown or not. A lamp goes on and off several times a second; hiding
    // the widget each time would make the toolkit ask the display server
    // where the pointer is, so a dark lamp stays a widget that paints only the background
    // and lets the mouse through.
    void SetShown(bool shown);
    bool Shown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lit lamp as painted last, background included: a lamp flashes
    // several times a second and its picture seldom changes.
    struct Picture {
        QPixmap pixmap;
        QColor back, border;
        QBrush window;
        QSize size;
        qreal ratio = 0;
    };
    void PaintCircle(QPainter& painter) const;
    const QPixmap& LitPicture();

    Picture m_lit;
    QColor m_backColour;
    QColor m_borderColour = Qt::black;
    bool m_shown = true;
};
