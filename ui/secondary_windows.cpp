#include "ui/secondary_windows.h"

#include <QWidget>

#include "ui/frm_big_value.h"
#include "ui/frm_comm_log.h"
#include "ui/frm_data_view.h"
#include "ui/frm_trend.h"
#ifdef DVK3E_RECORDS
#include "ui/frm_records.h"
#endif
#include "ui/widgets_platform.h"

namespace {

// The owner's loaded window of this kind; one that is closing no longer counts.
template <typename Window> Window* LoadedWindow(QWidget* owner) {
    if (owner == nullptr)
        return nullptr;
    for (Window* window : owner->findChildren<Window*>(Qt::FindDirectChildrenOnly)) {
        if (window->IsLoaded())
            return window;
    }
    return nullptr;
}

void BringForward(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

frmBigValue* ShowBigValue(QWidget* owner, const RegisterImage& image, SettingsFile& settings) {
    frmBigValue* window = LoadedWindow<frmBigValue>(owner);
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

#ifdef DVK3E_RECORDS
frmRecords* ShowRecords(QWidget* owner, QueuedRecordStore& store) {
    frmRecords* window = LoadedWindow<frmRecords>(owner);
    if (window == nullptr)
        window = new frmRecords(owner, store);
    else
        window->Requery();
    BringForward(window);
    return window;
}
#endif

frmDataView* ShowDataView(QWidget* owner, const RegisterImage& image, int nStart, int nCount, int nType,
                          const QString& caption) {
    auto* window = new frmDataView(owner, image);
    window->SetFormRegister(nStart, nCount, nType, caption);
    OpenModal(window);
    return window;
}

void CloseSecondaryWindows(QWidget* owner) {
    if (frmBigValue* bigValue = LoadedWindow<frmBigValue>(owner))
        bigValue->close();
    if (frmCommLog* commLog = LoadedWindow<frmCommLog>(owner))
        commLog->close();
    if (frmTrend* trend = LoadedWindow<frmTrend>(owner))
        trend->close();
#ifdef DVK3E_RECORDS
    if (frmRecords* records = LoadedWindow<frmRecords>(owner))
        records->close();
#endif
}
