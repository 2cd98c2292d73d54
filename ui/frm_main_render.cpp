// How frmMain shows its MainView: each control is set only where the view
// differs from what was rendered last, with the control's signals blocked so
// that nothing the program sets comes back as an operator's event.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextEdit>

#include "app/program.h"
#include "ui/drop_down_list.h"
#include "ui/frm_main.h"
#include "ui/shape_circle.h"
#include "ui/status_panel.h"
#include "ui/translation.h"
#include "ui/twips.h"

namespace {

// Converts without translating, for what has to match exactly: object names, panel keys and
// picture names. Text the operator reads goes through T instead.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// What the operator reads, in the operator's language.
QString T(const std::string& text) {
    return CoreText(text);
}

// The system colours are those of the application palette: button face and
// text for buttons, window background and text for text boxes.
QColor ToQColor(const Colour& colour) {
    // Read at each call, so a system colour becomes whatever the application palette holds at the
    // moment of rendering.
    const QPalette palette = QApplication::palette();
    switch (colour.kind) {
    case Colour::Kind::Rgb:
        break;
    case Colour::Kind::ButtonFace:
        return palette.color(QPalette::Button);
    case Colour::Kind::ButtonText:
        return palette.color(QPalette::ButtonText);
    case Colour::Kind::WindowBackground:
        return palette.color(QPalette::Base);
    case Colour::Kind::WindowText:
        return palette.color(QPalette::Text);
    }
    // Reached for Kind::Rgb, whose case leaves the switch instead of returning; the three channels
    // count for that kind only.
    return {colour.red, colour.green, colour.blue};
}

// Changes one role in a copy of the widget's own palette and sets it back, so a role set by an
// earlier call stays: the back colour and the fore colour arrive in separate calls.
void SetRole(QWidget* widget, QPalette::ColorRole role, const Colour& colour) {
    QPalette palette = widget->palette();
    const QColor value = ToQColor(colour);
    // Only the active and inactive groups: a disabled control keeps the greyed
    // look the style gives it.
    palette.setColor(QPalette::Active, role, value);
    palette.setColor(QPalette::Inactive, role, value);
    widget->setPalette(palette);
}

// What every kind of control shares: enabled and visible.
void RenderCommon(QWidget* widget, const ControlState& now, const ControlState* before) {
    // A null `before` means nothing was rendered yet, so everything is set. All the Render
    // functions below follow this rule, and test `before` ahead of reading through it.
    if (!before || now.enabled != before->enabled)
        widget->setEnabled(now.enabled);
    // The flag is compared with the last state and not with isVisible(), which is also false for a
    // control whose window is not shown yet.
    if (!before || now.visible != before->visible)
        widget->setHidden(!now.visible);
}

// A button; only the graphical ones show their back colour.
// An access key that a title of the window's menu bar has too belongs to the
// menu bar, as desktop toolkits have it; left to both, Qt would take turns
// between them on each press. The button keeps its click by mouse and by
// Space when it has the focus.
void LeaveSharedAccessKeyToMenuBar(QAbstractButton* button) {
    // The shortcut here is the one Qt derived from the ampersand in the button's text, for example
    // Alt+S from "&S".
    const QKeySequence key = button->shortcut();
    const auto* window = qobject_cast<const QMainWindow*>(button->window());
    // menuWidget() is asked because it returns null when the window has no menu bar, where
    // menuBar() would create an empty one. Without a key or a menu bar there is nothing to share
    // and the button keeps its shortcut.
    if (key.isEmpty() || window == nullptr || window->menuWidget() == nullptr)
        return;
    for (const QAction* title : window->menuWidget()->actions()) {
        // mnemonic() gives the same form of key sequence as the button's shortcut: a title with
        // "&S" gives Alt+S and matches a button with "&S". A title without an ampersand gives an
        // empty sequence, which cannot match since the key is not empty here.
        if (QKeySequence::mnemonic(title->text()) == key) {
            button->setShortcut(QKeySequence());
            return;
        }
    }
}

// An unchanged state returns at once, before any signal is blocked. `graphical` decides whether
// the view's back colour is applied at all.
void RenderButton(QPushButton* button, const ControlState& now, const ControlState* before, bool graphical) {
    if (before && now == *before)
        return;
    const QSignalBlocker block(button);
    RenderCommon(button, now, before);
    if (!before || now.text != before->text) {
        button->setText(T(now.text));
        // Has to follow setText each time: Qt sets the shortcut anew from the new text, which
        // would bring back a key cleared earlier.
        LeaveSharedAccessKeyToMenuBar(button);
    }
    if (graphical && (!before || now.backColour != before->backColour))
        SetRole(button, QPalette::Button, now.backColour);
    if (!before || now.foreColour != before->foreColour)
        SetRole(button, QPalette::ButtonText, now.foreColour);
}

// A label that sizes itself to its caption keeps the edge its text is aligned to.
void AutoSize(QLabel* label) {
    // Measures the text the label shows now, so the caption has to be set before the call.
    const QFontMetrics metrics(label->font());
    const int width = metrics.horizontalAdvance(label->text());
    QRect geometry = label->geometry();
    // QRect::right() is left + width - 1, hence the + 1. A label at left 100 with width 80 has
    // right() 179; for a caption 50 px wide the new left is 179 + 1 - 50 = 130, and the right edge
    // stays at 179. In the other case the left edge stays and only the width changes.
    if (label->alignment() & Qt::AlignRight)
        geometry.setLeft(geometry.right() + 1 - width);
    else
        geometry.setWidth(width);
    label->setGeometry(geometry);
}

// Compares property by property, with no early return and no blocked signals.
void RenderLabel(QLabel* label, const ControlState& now, const ControlState* before, bool autoSize) {
    RenderCommon(label, now, before);
    if (!before || now.text != before->text) {
        label->setText(T(now.text));
        // The first rendering leaves the label the geometry it was built with; only a later change
        // of caption resizes it.
        if (autoSize && before)
            AutoSize(label);
    }
    if (!before || now.backColour != before->backColour)
        SetRole(label, QPalette::Window, now.backColour);
    if (!before || now.foreColour != before->foreColour)
        SetRole(label, QPalette::WindowText, now.foreColour);
}

// Shared by the one-line and the multi-line boxes: Base is the colour behind the text, Text that
// of the characters.
void RenderTextColours(QWidget* box, const ControlState& now, const ControlState* before) {
    if (!before || now.backColour != before->backColour)
        SetRole(box, QPalette::Base, now.backColour);
    if (!before || now.foreColour != before->foreColour)
        SetRole(box, QPalette::Text, now.foreColour);
}

void RenderLineEdit(QLineEdit* box, const ControlState& now, const ControlState* before) {
    if (before && now == *before)
        return;
    const QSignalBlocker block(box);
    RenderCommon(box, now, before);
    // Also compared with what the box holds. While the operator types, the view's text may already
    // be there, and setText would move the cursor and drop the undo history.
    if ((!before || now.text != before->text) && box->text() != T(now.text)) {
        box->setText(T(now.text));
        // setText leaves the cursor at the end; moving it to the start lets a text wider than the
        // box show its beginning.
        box->setCursorPosition(0);
    }
    RenderTextColours(box, now, before);
}

// A multi-line box shows CR LF as a line end.
void RenderTextBox(QTextEdit* box, const ControlState& now, const ControlState* before) {
    if (before && now == *before)
        return;
    const QSignalBlocker block(box);
    RenderCommon(box, now, before);
    if (!before || now.text != before->text) {
        QString text = T(now.text);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Replaces the whole document, which also resets the cursor and the undo history, so it
        // runs only when the view's text has changed.
        box->setPlainText(text);
    }
    RenderTextColours(box, now, before);
}

// Disabling or hiding a group box in Qt also takes along the child widgets it has, whatever their
// own state says.
void RenderFrame(QGroupBox* frame, const ControlState& now, const ControlState* before) {
    RenderCommon(frame, now, before);
    if (!before || now.text != before->text)
        frame->setTitle(T(now.text));
    if (!before || now.backColour != before->backColour)
        SetRole(frame, QPalette::Window, now.backColour);
    if (!before || now.foreColour != before->foreColour)
        SetRole(frame, QPalette::WindowText, now.foreColour);
}

void RenderCheck(QCheckBox* check, const ControlState& now, const ControlState* before) {
    if (before && now == *before)
        return;
    const QSignalBlocker block(check);
    RenderCommon(check, now, before);
    // The state holds a number: 0 clears the box and any other value checks it. The toggled signal
    // this would raise is held back by the blocker.
    if (!before || now.value != before->value)
        check->setChecked(now.value != 0);
}

// The circle takes its colours through its own setters and not through palette roles: foreColour
// goes to the border, backColour to SetBackColour.
void RenderCircle(ShapeCircle* circle, const ControlState& now, const ControlState* before) {
    if (!before || now.enabled != before->enabled)
        circle->setEnabled(now.enabled);
    if (!before || now.visible != before->visible)
        circle->SetShown(now.visible);
    if (!before || now.backColour != before->backColour)
        circle->SetBackColour(ToQColor(now.backColour));
    if (!before || now.foreColour != before->foreColour)
        circle->SetBorderColour(ToQColor(now.foreColour));
}

// Brings the items, the selection and the edit text in line, in that order, because each step can
// overwrite what the next one sets. The list has to be editable, as its lineEdit() is used without
// a check.
void RenderList(DropDownList* list, const ListState& now, const ListState* before) {
    const QSignalBlocker block(list);
    if (!before || now.enabled != before->enabled)
        list->setEnabled(now.enabled);
    if (!before || now.visible != before->visible)
        list->setHidden(!now.visible);
    const bool itemsChanged = !before || now.items != before->items;
    // The items are replaced as a whole. This loses the selection and the edit text, so the next
    // block runs after it even when the view's index is unchanged.
    if (itemsChanged) {
        list->clear();
        QStringList items;
        for (const auto& item : now.items)
            items.append(T(item));
        list->addItems(items);
    }
    // With no `before`, itemsChanged is true and the test stops there, so `before` is not read;
    // the same holds for the else branch. The last comparison catches a widget that moved by
    // itself: with index 2 in both states but 0 in the widget, 2 is selected again.
    if (itemsChanged || now.selectedIndex != before->selectedIndex ||
        list->currentIndex() != now.selectedIndex) {
        const QString text = T(now.text);
        // Taken before the selection changes, because setCurrentIndex replaces the edit text and
        // moves the cursor. With index -1 and a typed text "12", the field is emptied, "12" is put
        // back and the cursor returns to its place.
        const int cursor = list->lineEdit()->cursorPosition();
        list->setCurrentIndex(now.selectedIndex);
        // Selecting nothing empties the edit field; the view's text goes back in.
        if (list->currentText() != text) {
            list->setEditText(text);
            list->lineEdit()->setCursorPosition(cursor);
        }
    } else if (now.text != before->text) {
        // Only the text changed, as with free typing. If the field already shows it, it is left
        // alone and the cursor stays where the operator has it.
        if (const QString text = T(now.text); list->currentText() != text)
            list->setEditText(text);
    }
}

// The blocker holds back the action's signals only; the menus showing it learn of the change
// through action events.
void RenderMenuItem(QAction* action, const MenuItemState& now, const MenuItemState* before) {
    if (before && now == *before)
        return;
    const QSignalBlocker block(action);
    if (!before || now.caption != before->caption)
        action->setText(T(now.caption));
    if (!before || now.visible != before->visible)
        action->setVisible(now.visible);
    if (!before || now.enabled != before->enabled)
        action->setEnabled(now.enabled);
}

// Points at one member of the last view, or passes the null on, which makes the Render function
// set everything. T is the template's type here and hides the translating function T.
template <typename T> const T* Part(const MainView* before, T MainView::*member) {
    return before ? &(before->*member) : nullptr;
}

} // namespace

void frmMain::Render() {
    // Stands before the early return, so the cursor follows the program's step even when the view
    // has not changed.
    m_busyCursor.Set(m_program.StepSeconds().has_value());
    MainView& view = m_program.View();
    // Most passes change nothing (each piece of a reply on a slow line is
    // one): comparing costs less than going through every control and copying
    // the view. What the operator changes in a control is in m_shown already.
    if (m_shown && view.requestedFocus.empty() && *m_shown == view)
        return;
    // On the first call m_shown is empty, so a null goes in and every control is set.
    RenderControls(view, m_shown ? &*m_shown : nullptr);
    m_shown = view;

    // The focus moves last, outside the blocked signals: a box that gets it
    // raises its GotFocus as if the operator had put it there.
    if (!view.requestedFocus.empty()) {
        const QString name = Q(view.requestedFocus);
        // Cleared before the focus moves: setFocus can run a handler that renders again, and that
        // inner call must not find the same request. The name was copied first for this reason.
        // The copy in m_shown is cleared too, so that it does not differ from the view at the next
        // comparison.
        view.requestedFocus.clear();
        m_shown->requestedFocus.clear();
        // Looks the control up by its object name; if no child widget has that name, the request
        // is dropped and the focus stays.
        if (auto* target = findChild<QWidget*>(name))
            target->setFocus(Qt::OtherFocusReason);
    }
}

// Goes through the view control by control. A control added to MainView needs its own line here,
// or a change in it leads to a pass that does not show it.
void frmMain::RenderControls(const MainView& now, const MainView* last) {
    // The note is not part of the view: it is added to each new caption, but a new note alone does
    // not bring this line to run.
    if (!last || now.caption != last->caption)
        setWindowTitle(T(now.caption) + m_captionNote);
    // The view keeps the position in twips: a left of 1500 is 100 px. Both coordinates are set
    // when either changes.
    if (!last || now.top != last->top || now.left != last->left)
        move(Px(now.left), Px(now.top));

    RenderList(coCom, now.coCom, Part(last, &MainView::coCom));
    RenderButton(cmPortDec, now.cmPortDec, Part(last, &MainView::cmPortDec), false);
    RenderButton(cmPortInc, now.cmPortInc, Part(last, &MainView::cmPortInc), false);
    RenderButton(coOpenCom, now.coOpenCom, Part(last, &MainView::coOpenCom), false);
    RenderCircle(PortLED, now.PortLED, Part(last, &MainView::PortLED));
    RenderCircle(ledTXD, now.ledTXD, Part(last, &MainView::ledTXD));
    RenderCircle(ledRXD, now.ledRXD, Part(last, &MainView::ledRXD));
    RenderLabel(lblValue, now.lblValue, Part(last, &MainView::lblValue), true);
    RenderLineEdit(txtRunningTime, now.txtRunningTime, Part(last, &MainView::txtRunningTime));
    RenderLineEdit(txtADCConv, now.txtADCConv, Part(last, &MainView::txtADCConv));
    RenderLabel(lblValueUnit, now.lblValueUnit, Part(last, &MainView::lblValueUnit), true);

    RenderList(cboDeviceType, now.cboDeviceType, Part(last, &MainView::cboDeviceType));
    RenderLineEdit(txtSerialNo, now.txtSerialNo, Part(last, &MainView::txtSerialNo));
    RenderList(cboFunctionSelect, now.cboFunctionSelect, Part(last, &MainView::cboFunctionSelect));
    RenderList(cboDeviceSubType, now.cboDeviceSubType, Part(last, &MainView::cboDeviceSubType));
    RenderButton(cmSearch, now.cmSearch, Part(last, &MainView::cmSearch), false);
    // Passed as graphical, like cmQuickCalculate and cmWriteOTP below, so its back colour follows
    // the view; for the other buttons that colour is ignored.
    RenderButton(cmInput, now.cmInput, Part(last, &MainView::cmInput), true);
    RenderLineEdit(txtZeroValue, now.txtZeroValue, Part(last, &MainView::txtZeroValue));
    RenderLineEdit(txtSpanValue, now.txtSpanValue, Part(last, &MainView::txtSpanValue));
    RenderButton(cmSetRange, now.cmSetRange, Part(last, &MainView::cmSetRange), false);
    RenderButton(cmQuickCalculate, now.cmQuickCalculate, Part(last, &MainView::cmQuickCalculate), true);
    RenderLineEdit(txtVinZero, now.txtVinZero, Part(last, &MainView::txtVinZero));
    RenderLineEdit(txtVinSpan, now.txtVinSpan, Part(last, &MainView::txtVinSpan));
    RenderLineEdit(txtGT, now.txtGT, Part(last, &MainView::txtGT));
    RenderLineEdit(txtOffset, now.txtOffset, Part(last, &MainView::txtOffset));
    RenderLineEdit(txtKCoff, now.txtKCoff, Part(last, &MainView::txtKCoff));
    RenderFrame(frameUserBank, now.frameUserBank, Part(last, &MainView::frameUserBank));
    RenderFrame(frameUserSetting, now.frameUserSetting, Part(last, &MainView::frameUserSetting));
    // Part takes a pointer to a member and cannot name one element of an array, so the null test
    // is written out. The view's arrays need at least as many entries as the window has check
    // boxes.
    for (std::size_t i = 0; i < chkUser.size(); ++i)
        RenderCheck(chkUser[i], now.chkUser[i], last ? &last->chkUser[i] : nullptr);
    for (std::size_t i = 0; i < chkOTP.size(); ++i)
        RenderCheck(chkOTP[i], now.chkOTP[i], last ? &last->chkOTP[i] : nullptr);

    RenderFrame(frameDebug, now.frameDebug, Part(last, &MainView::frameDebug));
    RenderButton(cmZeroCalcu, now.cmZeroCalcu, Part(last, &MainView::cmZeroCalcu), false);
    RenderButton(cmGainCalcu, now.cmGainCalcu, Part(last, &MainView::cmGainCalcu), false);
    RenderButton(cmCalcuCorrect, now.cmCalcuCorrect, Part(last, &MainView::cmCalcuCorrect), false);
    // Sets the button from the view alone and may enable it, so the narrower condition has to come
    // after it. That one is set without a comparison, because OtpInProgress() is asked of the
    // workflow and is not in the view.
    RenderButton(cmWriteOTP, now.cmWriteOTP, Part(last, &MainView::cmWriteOTP), true);
    // From the press until the OTP write's outcome is known the button takes no press.
    cmWriteOTP->setEnabled(now.cmWriteOTP.enabled && !m_program.Workflow().OtpInProgress());
    RenderTextBox(txtCalcuZero, now.txtCalcuZero, Part(last, &MainView::txtCalcuZero));
    RenderTextBox(txtCalcuSpan, now.txtCalcuSpan, Part(last, &MainView::txtCalcuSpan));
    RenderTextBox(txtCalcuCorrect, now.txtCalcuCorrect, Part(last, &MainView::txtCalcuCorrect));
    RenderTextBox(txtWriteOTP, now.txtWriteOTP, Part(last, &MainView::txtWriteOTP));
    RenderTextBox(txtHighSpeedWarnning, now.txtHighSpeedWarnning,
                  Part(last, &MainView::txtHighSpeedWarnning));

    // The list is compared as a whole here; RenderPanels then finds the panels that differ.
    if (!last || now.panels != last->panels)
        RenderPanels(now.panels, last ? &last->panels : nullptr);

    RenderMenuItem(mnuSettingComm, now.mnuSettingComm, Part(last, &MainView::mnuSettingComm));
    RenderMenuItem(mnuDeviceSet, now.mnuDeviceSet, Part(last, &MainView::mnuDeviceSet));
    RenderMenuItem(mnuShowBigWindow, now.mnuShowBigWindow, Part(last, &MainView::mnuShowBigWindow));
    RenderMenuItem(mnuLogger, now.mnuLogger, Part(last, &MainView::mnuLogger));
    RenderMenuItem(mnuDataView, now.mnuDataView, Part(last, &MainView::mnuDataView));
    RenderMenuItem(mnuSavedSetting, now.mnuSavedSetting, Part(last, &MainView::mnuSavedSetting));
    RenderMenuItem(mnuRealData, now.mnuRealData, Part(last, &MainView::mnuRealData));
    RenderMenuItem(mnuDeviceParam, now.mnuDeviceParam, Part(last, &MainView::mnuDeviceParam));
}

void frmMain::RenderPanels(const std::vector<PanelState>& panels, const std::vector<PanelState>* before) {
    // Compares the view with the panels that exist, by number, key and order. Different sizes end
    // the loop before its first step, so m_panels is not read past its end. With keys A, B against
    // panels A, C the second one differs and all the panels are built anew.
    bool sameKeys = panels.size() == m_panels.size();
    for (std::size_t i = 0; sameKeys && i < panels.size(); ++i)
        sameKeys = m_panels[i]->Key() == Q(panels[i].key);
    if (!sameKeys) {
        for (StatusPanel* panel : m_panels) {
            // removeWidget only hides the panel and takes it out of the bar, so it still has to be
            // deleted.
            statusBar()->removeWidget(panel);
            delete panel;
        }
        m_panels.clear();
        for (const PanelState& state : panels) {
            auto* panel = new StatusPanel(Q(state.key), statusBar());
            panel->setFont(statusBar()->font());
            statusBar()->addWidget(panel);
            // A child widget created while its window is already on screen stays hidden until it
            // is shown.
            panel->show();
            m_panels.push_back(panel);
        }
    }
    // New panels take everything; the others what changed since the last pass.
    const bool sameShape = sameKeys && before != nullptr && before->size() == panels.size();
    // sameShape makes reading (*before)[i] valid. After a rebuild it is false, so each new panel
    // gets its width, text and picture even if its state equals the old one.
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const PanelState& state = panels[i];
        if (sameShape && state == (*before)[i])
            continue;
        StatusPanel* panel = m_panels[i];
        // The minimum width is in twips: 1440 becomes 96 px.
        panel->SetWidthRule(state.fitContents, Px(state.minWidth));
        panel->SetText(T(state.text));
        // Compared with the panel's own picture name, so a change of text or width does not load
        // the same picture again.
        if (panel->Picture() != Q(state.picture))
            panel->SetPicture(Q(state.picture), m_pictureFolder);
    }
}
