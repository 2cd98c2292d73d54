#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "app/setting_comm_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The port settings dialog: five editable lists and the echo check box filled
// from the value it is given; OK hands back what they show, Cancel drops it. Modal. OK refuses a
// baud rate, data bits or stop bits the port cannot use: the message box says
// which box and what it takes, and the dialog stays open with the typed text.
class frmSettingComm : public QDialog {
    Q_OBJECT
public:
    // Shows an OK-only message box: text, title.
    using ShowMessage = std::function<void(const std::string& text, const std::string& title)>;

    // Without showMessage the refusals go to a Qt message box.
    explicit frmSettingComm(const SettingCommValues& values, QWidget* parent = nullptr,
                            ShowMessage showMessage = {});

    // What the five lists show now (items, selected entry and text) and the check box.
    SettingCommValues Values() const;

    QGroupBox* ComSet = nullptr;
    QComboBox* coCom = nullptr;
    QComboBox* coBaud = nullptr;
    QComboBox* coParity = nullptr;
    QComboBox* coData = nullptr;
    QComboBox* coStop = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    // "RS-485 回波抑制": drop the copy of each request a two-wire adapter hands back.
    QCheckBox* chkEchoCancel = nullptr;
    QCheckBox* chkFastPoll = nullptr;

private:
    void OnOk();
    QComboBox* AddRow(int row, const char* name, const QString& caption, const ComboValue& value);

    ShowMessage m_showMessage;
};
