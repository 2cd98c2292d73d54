/*
 * Builds two modal calibration dialogs that differ only in their object name: the shared base
 * constructor does the whole setup, and the derived constructors add nothing to it.
 */
#include "ui/frm_device_set.h"

#include "ui/ui_fonts.h"
#include "ui/window_geometry.h"

BoardCalibrationDialogBase::BoardCalibrationDialogBase(const char* name, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(tr("调试板标定"));
    // A child dialog: no taskbar entry of its own, centred on its owner when shown.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFont(UiFonts::ControlFont());
    // The outer size becomes a client size first, because setFixedSize does not count the window
    // frame.
    setFixedSize(ClientSizeForOuter(OuterWidthTwips, OuterHeightTwips, FixedDialogFrame));
}

frmDeviceSet::frmDeviceSet(QWidget* parent) : BoardCalibrationDialogBase("frmDeviceSet", parent) {
}

frmDeviceSet_VZ650::frmDeviceSet_VZ650(QWidget* parent)
    : BoardCalibrationDialogBase("frmDeviceSet_VZ650", parent) {
}
