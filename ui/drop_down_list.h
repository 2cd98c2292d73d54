#pragma once

#include <QComboBox>

// A drop-down list with editable text that reports the operator's three
// events the way the behaviour needs them: an item chosen (also the one that
// was already selected), text typed, and the list opened.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    void itemChosen(int index);
    void textTyped(const QString& text);
    void droppedDown();
};
