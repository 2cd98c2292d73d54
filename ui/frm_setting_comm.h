#pragma once

#include <QComboBox>
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/setting_comm_dialog.h"
#include "runtime/present_ports.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

// Where the dialog learns which device a port number opens and which serial
// ports are present. Any may be left empty: no device is shown, no port is
// listed.
struct PortDeviceSources {
    std::function<std::string(int number)> deviceOf;
    std::function<std::vector<PresentPort>()> present;
    // Told, after OK, of each port number the operator mapped in the dialog
    // (so that a device given for it on the command line steps aside).
    std::function<void(int number)> mapped;
};

// A list that asks for its items anew each time the operator opens it.
class PresentPortList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
signals:
    void opening();
};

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
                            ShowMessage showMessage = {}, PortDeviceSources sources = {});

    // How often the present ports are looked at while the dialog is open, so
    // an adapter plugged in or pulled shows without reopening the list.
    static constexpr int PortPollMs = 1000;

    // The present ports asked for again; the list changes only when they did.
    void RefreshPresentPorts();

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
    // The device the port selected in coCom opens, the serial ports present
    // (choosing one maps the selected port to it), the settings file's path.
    QLabel* lblComDevice = nullptr;
    PresentPortList* coPresent = nullptr;
    QLabel* lblSettingsFile = nullptr;

private:
    void OnOk();
    QComboBox* AddRow(int row, const char* name, const QString& caption, const ComboValue& value);
    QLabel* AddCaption(int top, const char* name, const QString& caption);
    void ShowComDevice();
    void OnPresentChosen(int index);
    // The device the dialog shows for port number n: the one chosen here, else
    // the one it opens now.
    QString DeviceOf(int number) const;

    ShowMessage m_showMessage;
    PortDeviceSources m_sources;
    std::vector<PresentPort> m_present;
    std::map<int, std::string> m_chosen;
    std::string m_settingsFile;
    QTimer* m_poll = nullptr;
};
