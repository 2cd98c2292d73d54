#include "ui/secondary_windows.h"

// The windows themselves land next; until then the menu items open nothing.

FrmBigValue* ShowBigValue(QWidget*, const RegisterImage&, const SettingsFile&) {
    return nullptr;
}

FrmCommLog* ShowCommLog(QWidget*, TransactionEngine&) {
    return nullptr;
}

void ShowDataView(QWidget*, const RegisterImage&, int, int, int, const QString&) {
}

void CloseSecondaryWindows(QWidget*) {
}
