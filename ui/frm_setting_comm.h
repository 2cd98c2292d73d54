#pragma once

#include <QDialog>

#include "app/setting_comm_dialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The port settings dialog: five editable lists filled from the value it is
// given; OK hands back what they show, Cancel drops it. Modal.
class frmSettingComm : public QDialog {
    Q_OBJECT
public:
    explicit frmSettingComm(const SettingCommValues& values, QWidget* parent = nullptr);

    // What the five lists show now: items, selected entry and text.
    SettingCommValues Values() const;

    QGroupBox* ComSet = nullptr;
    QComboBox* coCom = nullptr;
    QComboBox* coBaud = nullptr;
    QComboBox* coParity = nullptr;
    QComboBox* coData = nullptr;
    QComboBox* coStop = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    QComboBox* AddRow(int row, const char* name, const QString& caption, const ComboValue& value);
};
