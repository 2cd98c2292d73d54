// The stand-in for a build without the calibration records: the program never
// has any, so there is no records window to open or close and no records
// panel to show (the menu item stays hidden).

#include "ui/frm_main.h"
#include "ui/secondary_windows.h"

void CloseRecords(QWidget*) {
}

void frmMain::ShowRecordsState() {
}

void frmMain::onRecords() {
}

void frmMain::onOperator() {
}

void frmMain::AskOperatorAtConnect() {
}
