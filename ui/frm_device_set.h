#pragma once

#include <QDialog>

// The board calibration dialogs of the menu item "调试板标定(&S)": which one
// opens depends on the board's edition. Both are empty in this edition: a
// caption and a fixed dialog border, centred on the main window, modal.
class BoardCalibrationDialogBase : public QDialog {
    Q_OBJECT
public:
    // Outer size 6195 x 5970 twips, with the main window's frame metrics.
    static constexpr int OuterWidthTwips = 6195;
    static constexpr int OuterHeightTwips = 5970;

protected:
    BoardCalibrationDialogBase(const char* name, QWidget* parent);
};

// For boards of edition 51xx.
class frmDeviceSet : public BoardCalibrationDialogBase {
    Q_OBJECT
public:
    explicit frmDeviceSet(QWidget* parent = nullptr);
};

// For boards of edition 300xx and 310xx.
class frmDeviceSet_VZ650 : public BoardCalibrationDialogBase {
    Q_OBJECT
public:
    explicit frmDeviceSet_VZ650(QWidget* parent = nullptr);
};
