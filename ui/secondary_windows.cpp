/*
 * Opens, finds and closes the secondary windows of an owner. The modeless ones share one pattern:
 * look for a loaded window among the owner's direct children, create it when there is none, then
 * bring it forward. The data view is the exception, as each call builds a new modal one. No
 * pointer is stored here, so a window that has deleted itself leaves nothing to reset.
 */
#include "ui/secondary_windows.h"

#include <QWidget>

#include "ui/frm_big_value.h"
#include "ui/frm_check.h"
#include "ui/frm_comm_log.h"
#include "ui/frm_data_view.h"
#include "ui/frm_trend.h"
#include "ui/loaded_window.h"
#include "ui/widgets_platform.h"

frmBigValue* ShowBigValue(QWidget* owner, const RegisterImage& image, SettingsFile& settings) {
    frmBigValue* window = LoadedWindow<frmBigValue>(owner);
    // The image and settings are used only on creation; a window already loaded keeps those it was
    // built with.
    if (window == nullptr)
        window = new frmBigValue(owner, image, settings);
    BringForward(window);
    return window;
}

frmCommLog* ShowCommLog(QWidget* owner, TransactionEngine& engine) {
    frmCommLog* window = LoadedWindow<frmCommLog>(owner);
    if (window == nullptr)
        window = new frmCommLog(owner, engine);
    BringForward(window);
    return window;
}

frmTrend* ShowTrend(QWidget* owner, Program& program) {
    frmTrend* window = LoadedWindow<frmTrend>(owner);
    if (window == nullptr)
        window = new frmTrend(owner, program);
    BringForward(window);
    return window;
}

frmTrend* LoadedTrend(QWidget* owner) {
    return LoadedWindow<frmTrend>(owner);
}

frmCheck* ShowCheck(QWidget* owner, Program& program) {
    frmCheck* window = LoadedWindow<frmCheck>(owner);
    if (window == nullptr)
        window = new frmCheck(owner, program);
    BringForward(window);
    return window;
}

frmCheck* LoadedCheck(QWidget* owner) {
    return LoadedWindow<frmCheck>(owner);
}

frmDataView* ShowDataView(QWidget* owner, const RegisterImage& image, int nStart, int nCount, int nType,
                          const QString& caption) {
    auto* window = new frmDataView(owner, image);
    // The range and form are set before OpenModal shows the table. The returned pointer holds only
    // until the operator closes it.
    window->SetFormRegister(nStart, nCount, nType, caption);
    OpenModal(window);
    return window;
}

void CloseSecondaryWindows(QWidget* owner) {
    // Closed rather than deleted, so that each window's close handling runs. A null lookup just
    // means that it is not open.
    if (frmBigValue* bigValue = LoadedWindow<frmBigValue>(owner))
        bigValue->close();
    if (frmCommLog* commLog = LoadedWindow<frmCommLog>(owner))
        commLog->close();
    if (frmTrend* trend = LoadedWindow<frmTrend>(owner))
        trend->close();
    if (frmCheck* check = LoadedWindow<frmCheck>(owner))
        check->close();
    CloseRecords(owner);
}
