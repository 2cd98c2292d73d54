#pragma once

#include <QComboBox>

// A drop-down list with editable text that reports the operator's events the
// way the behaviour needs them: an item chosen (also the one that was already
// selected), text typed, the typed text confirmed (Enter, or the focus leaving
// the list for another control of the window), and the list opened.
//
// The confirmation is the only way typed text becomes a choice: the combo box's
// own matching of the text against the items on Enter or focus out is not
// reported as an item chosen, so one confirmation raises one choice.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    void itemChosen(int index);
    void textTyped(const QString& text);
    void textConfirmed(const QString& text);
    void droppedDown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void OnActivated(int index);

    // Set while the base class handles an Enter or a focus out.
    bool m_confirming = false;
};
