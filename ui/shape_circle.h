#pragma once

#include <QColor>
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
    QColor m_backColour;
    QColor m_borderColour = Qt::black;
    bool m_shown = true;
};
