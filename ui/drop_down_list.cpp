#include "ui/drop_down_list.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // The program decides what the list holds: typed text never becomes an
    // item, and no completion changes the text behind the operator's back.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(12);
    connect(this, &QComboBox::activated, this, &DropDownList::OnActivated);
    connect(lineEdit(), &QLineEdit::textEdited, this, &DropDownList::textTyped);
}

void DropDownList::showPopup() {
    // The event comes before the list opens, as the operator sees it.
    if (!signalsBlocked())
        emit droppedDown();
    QComboBox::showPopup();
}

void DropDownList::OnActivated(int index) {
    if (!m_confirming)
        emit itemChosen(index);
}

void DropDownList::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && isEditable())
        emit textConfirmed(currentText());
    m_confirming = enter;
    QComboBox::keyPressEvent(event);
    m_confirming = false;
}

void DropDownList::focusOutEvent(QFocusEvent* event) {
    // The list's own popup opening, or another window becoming active, is not
    // leaving the list.
    const bool leaving = event->reason() != Qt::PopupFocusReason &&
                         event->reason() != Qt::ActiveWindowFocusReason && isEditable();
    if (leaving)
        emit textConfirmed(currentText());
    m_confirming = leaving;
    QComboBox::focusOutEvent(event);
    m_confirming = false;
}
