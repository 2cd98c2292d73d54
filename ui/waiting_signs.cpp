#include "ui/waiting_signs.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <QToolTip>

namespace {

// How long the whole note stays up when it is shown by itself.
constexpr int WholeNoteMs = 15000;
// From the window's activation to the note, for the focus to settle.
constexpr int SettleMs = 500;

class ShowWholeOnce : public QObject {
public:
    explicit ShowWholeOnce(QLabel* label) : QObject(label), m_label(label) {
        label->setToolTip(label->text());
        label->window()->installEventFilter(this);
    }

protected:
    // A tool tip goes when its window is activated or a widget takes the
    // focus: it is shown a little after the window first became active.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_label->window() && event->type() == QEvent::WindowActivate) {
            watched->removeEventFilter(this);
            // The filter is the label's child: gone with it, the timer does not fire.
            QTimer::singleShot(SettleMs, this, [this] { ShowIfCut(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void ShowIfCut() {
        QLabel* label = m_label;
        if (!label->isVisible())
            return;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > label->contentsRect().width())
            QToolTip::showText(label->mapToGlobal(QPoint(0, 0)), label->text(), label, QRect(), WholeNoteMs);
    }

    QLabel* m_label;
};

} // namespace

BusyCursor::~BusyCursor() {
    Set(false);
}

void BusyCursor::Set(bool busy) {
    if (busy == m_set)
        return;
    m_set = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void ShowWholeOnceWhenCut(QLabel* label) {
    new ShowWholeOnce(label);
}
