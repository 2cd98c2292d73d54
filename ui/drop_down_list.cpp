#include "ui/drop_down_list.h"

#include <QLineEdit>

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // The program decides what the list holds: typed text never becomes an
    // item, and no completion changes the text behind the operator's back.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(12);
    connect(this, &QComboBox::activated, this, &DropDownList::itemChosen);
    connect(lineEdit(), &QLineEdit::textEdited, this, &DropDownList::textTyped);
}

void DropDownList::showPopup() {
    // The event comes before the list opens, as the operator sees it.
    if (!signalsBlocked())
        emit droppedDown();
    QComboBox::showPopup();
}
