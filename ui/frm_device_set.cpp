#include "ui/frm_device_set.h"

#include "ui/frm_main.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"

BoardCalibrationDialogBase::BoardCalibrationDialogBase(const char* name, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(QStringLiteral("调试板标定"));
    // A child dialog: no taskbar entry of its own, centred on its owner when shown.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFont(UiFonts::ControlFont());
    setFixedSize(Px(OuterWidthTwips) - 2 * frmMain::BorderPixels,
                 Px(OuterHeightTwips) - 2 * frmMain::BorderPixels - frmMain::CaptionPixels);
}

frmDeviceSet::frmDeviceSet(QWidget* parent) : BoardCalibrationDialogBase("frmDeviceSet", parent) {
}

frmDeviceSet_VZ650::frmDeviceSet_VZ650(QWidget* parent)
    : BoardCalibrationDialogBase("frmDeviceSet_VZ650", parent) {
}
