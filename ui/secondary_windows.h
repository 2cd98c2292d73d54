#pragma once

#include <QString>

class QWidget;
class RegisterImage;
class SettingsFile;
class TransactionEngine;
class frmBigValue;
class frmCommLog;
class frmDataView;
class frmTrend;
class frmCheck;
class Program;
class QueuedRecordStore;
class frmRecords;

// Entry points for the main window's menu items. The big value window and the
// log window are modeless children of `owner` that delete themselves when
// closed; at most one of each exists per owner, and asking for a loaded one
// just brings it forward. The image, engine and owner must outlive the windows
// (closing the owner closes them: call CloseSecondaryWindows first).

// "显示大图(&B)": the big value window. Its geometry is read from [BigView] of
// the settings file when it loads and written there when it closes (the file
// must outlive the window).
frmBigValue* ShowBigValue(QWidget* owner, const RegisterImage& image, SettingsFile& settings);

// "通讯纪录(&L)": the communication log, newest entry first. While it is open
// it keeps the engine's log short.
frmCommLog* ShowCommLog(QWidget* owner, TransactionEngine& engine);

// "趋势图(&T)": the live trend of the measured value with its stability
// verdict. Its geometry is kept in "[Trend]" of the settings file as the big
// value window keeps its own; the program must outlive the window.
frmTrend* ShowTrend(QWidget* owner, Program& program);
// The owner's trend window while it is open, else nullptr.
frmTrend* LoadedTrend(QWidget* owner);

// "校验(&K)": the as-left check, its table, chart and buttons. Its geometry is
// kept in "[CheckView]" of the settings file as the trend window keeps its
// own; the program must outlive the window.
frmCheck* ShowCheck(QWidget* owner, Program& program);
// The owner's check window while it is open, else nullptr.
frmCheck* LoadedCheck(QWidget* owner);

// "校准记录(&H)": the calibration records of the store, which must outlive the window.
frmRecords* ShowRecords(QWidget* owner, QueuedRecordStore& store);
// Closes the owner's records window if it is open. (Both are in
// records_windows.cpp; a build without the records has no records window, and
// its stand-in records_windows_none.cpp closes nothing.)
void CloseRecords(QWidget* owner);

// The data view menu items: a modal table of registers nStart .. nStart+nCount-1
// in form nType (0 unsigned, 1 signed, 2 hex). It blocks input to the other
// windows but not the event loop, so the link keeps ticking behind it, even
// when it was asked for from inside a reply time-out. Returns at once; the
// table deletes itself when the operator closes it.
frmDataView* ShowDataView(QWidget* owner, const RegisterImage& image, int nStart, int nCount, int nType,
                          const QString& caption);

// The main window's Unload: closes the big value window (which writes
// [BigView]), the log window, the trend window (which writes [Trend]), the check window (which
// writes [CheckView]) and the
// records window if they are open. Safe when none is.
void CloseSecondaryWindows(QWidget* owner);
