#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <optional>

#include "runtime/poll_driver.h"
#include "ui/frm_setting_comm.h"
#include "ui/waiting_signs.h"
#include "workflow/main_view.h"

class Program;
enum class DataViewMenu : std::uint8_t;
class DropDownList;
class ShapeCircle;
class frmTrend;
class StatusPanel;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;

// The main window. It owns its controls and nothing else: what they show is
// the program's MainView, rendered after every event and every timer pass
// (only what changed since the last rendering), and what the operator does is
// handed to the program's handlers.
//
// Geometry: the layout is in twips, 15 to a pixel. The window has a fixed
// dialog border and an outer size of 13515 x 9855 twips (901 x 657 px). The
// client area is taken as the outer size less a 3 px border on each side and a
// 19 px caption (the classic dialog frame the layout was drawn in): 895 x 632
// px, of which the menu bar takes 19 px and the status bar the bottom 25 px.
// The controls are placed from the top-left corner below the menu bar.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int OuterWidthTwips = 13515;
    static constexpr int OuterHeightTwips = 9855;
    static constexpr int MenuBarPixels = 19;
    static constexpr int StatusBarTwips = 375;
    static constexpr int TimerIntervalMs = PollDriver::IntervalMs;

    // Program::Main must have run: its Load has filled the view this window
    // starts from. The timers start with the window (Load).
    explicit frmMain(Program& program, QWidget* parent = nullptr);
    ~frmMain() override;

    Program& GetProgram() { return m_program; }

    // Brings the controls in line with the program's view, touching only what
    // changed since the last call, then moves the focus where the view asks.
    void Render();
    // The status-bar panel with this key, or nullptr.
    StatusPanel* Panel(const QString& key) const;

    // The receive event of oPort: bytes have arrived.
    void OnComm();
    // oPort's device went away (unplugged, closed): the program says so at once.
    void OnLineLost();

    // Which device each port number opens and which serial ports are present,
    // for the port list's tips and the port settings dialog. Until set, the
    // devices are those of the settings file's [Ports] (and the /dev/ttyS
    // defaults), and the ports present are Qt's enumeration.
    void SetPortDeviceSources(PortDeviceSources sources);
    // Each entry of the port list gets a tip with the device it opens.
    void ShowPortDevices();
    // Text the caption carries after the program's own (the demo says so there).
    void SetCaptionNote(const QString& note);
    // Where the status bar's pictures are loaded from; beside the executable unless set.
    void SetPictureFolder(const QString& folder);

    // Top area.
    QLabel* laCom = nullptr;
    DropDownList* coCom = nullptr;
    QPushButton* cmPortDec = nullptr;
    QPushButton* cmPortInc = nullptr;
    QPushButton* coOpenCom = nullptr;
    ShapeCircle* PortLED = nullptr;
    ShapeCircle* ledTXD = nullptr;
    ShapeCircle* ledRXD = nullptr;
    QLabel* lblValue = nullptr;
    QLineEdit* txtRunningTime = nullptr;
    QLineEdit* txtADCConv = nullptr;
    QLabel* lblValueUnit = nullptr;

    // Selection area.
    QLabel* lblDeviceType = nullptr;
    DropDownList* cboDeviceType = nullptr;
    QLineEdit* txtSerialNo = nullptr;
    QLabel* lblModeSelect = nullptr;
    DropDownList* cboFunctionSelect = nullptr;
    DropDownList* cboDeviceSubType = nullptr;
    QPushButton* cmSearch = nullptr;
    QPushButton* cmInput = nullptr;
    QLineEdit* txtZeroValue = nullptr;
    QLineEdit* txtSpanValue = nullptr;
    QPushButton* cmSetRange = nullptr;
    QPushButton* cmQuickCalculate = nullptr;
    QLineEdit* txtVinZero = nullptr;
    QLineEdit* txtVinSpan = nullptr;
    QLineEdit* txtGT = nullptr;
    QLineEdit* txtOffset = nullptr;
    QLineEdit* txtKCoff = nullptr;
    QGroupBox* frameUserBank = nullptr;
    QGroupBox* frameUserSetting = nullptr;
    std::array<QCheckBox*, 6> chkUser{};
    std::array<QCheckBox*, 4> chkOTP{};

    // Calibration area.
    QGroupBox* frameDebug = nullptr;
    QPushButton* cmZeroCalcu = nullptr;
    QPushButton* cmGainCalcu = nullptr;
    QPushButton* cmCalcuCorrect = nullptr;
    QPushButton* cmWriteOTP = nullptr;
    QTextEdit* txtCalcuZero = nullptr;
    QTextEdit* txtCalcuSpan = nullptr;
    QTextEdit* txtCalcuCorrect = nullptr;
    QTextEdit* txtWriteOTP = nullptr;
    QTextEdit* txtHighSpeedWarnning = nullptr;

    // Menus.
    QMenu* mnuSetting = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuSettingComm = nullptr;
    QAction* mnuDeviceSet = nullptr;
    // "压力控制器(&P)": the pressure controller's settings.
    QAction* mnuControllerSettings = nullptr;
    QAction* mnuShowBigWindow = nullptr;
    QAction* mnuLogger = nullptr;
    QAction* mnuDataView = nullptr;
    QAction* mnuSavedSetting = nullptr;
    QAction* mnuRealData = nullptr;
    QAction* mnuDeviceParam = nullptr;
    // "趋势图(&T)": not one of the edition profile's items; always shown.
    QAction* mnuTrend = nullptr;
    // "自动校准(&A)": the automatic calibration's window.
    QAction* mnuAutoCalibration = nullptr;
    // The stability verdict while the trend window is closed: after the seven
    // keyed panels, not keyed itself.
    QLabel* trendVerdict = nullptr;
    // "校验(&K)": the as-left check window; always shown.
    QAction* mnuCheck = nullptr;
    // The as-left check's verdict ("校验通过", "校验未通过 (最大误差 0.41%)")
    // while it counts for the transmitter on the board, after the stability
    // verdict; hidden otherwise.
    QLabel* checkVerdict = nullptr;
    // "校准记录(&H)": shown in every edition while the records are on.
    QAction* mnuRecords = nullptr;
    QAction* mnuOperator = nullptr;
    // The records' word, after the verdict: the records waiting for the line
    // database, or why there are none; hidden when there is nothing to say.
    QLabel* recordsState = nullptr;

    // The two 50 ms timers that drive the link and the display (the poll
    // driver's, started with the window and stopped at Unload).
    QTimer* tmCommProcess = nullptr;
    QTimer* tmDataRefresh = nullptr;
    // Line-rate polling: a single shot at the moment the link has something to
    // do between two ticks (the next request, a time-out).
    QTimer* tmFastPoll = nullptr;

signals:
    // After Unload: the position and settings are written, the other windows closed.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void BuildTopArea(QWidget* client);
    void BuildSelectionArea(QWidget* client);
    void BuildCalibrationArea(QWidget* client);
    void BuildMenus();
    void BuildStatusBar();
    void ConnectEvents();
    void ConnectList(DropDownList* list, MainList which);
    void KeepPositionOnScreen();

    // Runs an operator's handler, then renders what it changed.
    template <typename Handler> void Handle(Handler&& handler);
    void ListChosen(MainList which, int index);
    void ListTyped(MainList which, const QString& text);
    void ListConfirmed(MainList which, const QString& text);
    void ListDroppedDown(MainList which);
    void ValueTyped(ControlState MainView::*box, const QString& text);
    // Where the operator changed a list, the widget already shows it: the next
    // rendering compares the view with that, not with what was rendered before.
    // The program's own text of what a list shows.
    std::string ListSourceText(MainList which, const QString& shown) const;
    void TakeListFromWidget(MainList which);

    // After the refresh pass: the view, the trend verdict and the records' word.
    void onRefreshed();
    void onSettingComm();
    void onDeviceSet();
    void onShowBigWindow();
    void onLogger();
    void onDataView(DataViewMenu item);
    void onTrend();
    void onCheck();
    void ShowCheckVerdict();
    void onControllerSettings();
    // The verdict panel: the verdict as it stands, hidden while the trend window
    // shows it (open and not minimised).
    void ShowTrendVerdict();
    // The loaded trend window, if any. The window's children are looked
    // through again only after one was added.
    frmTrend* TrendWindow();
    void onRecords();
    void ShowRecordsState();
    // "操作员(&O)": the operator each new record keeps, asked in a small
    // dialog and saved as [Records] Operator=; with [Records] AskOperator=1 it
    // is asked by itself at the first connect of a day while none is set.
    void onOperator();
    void AskOperatorAtConnect();

    // Sets each control where `now` differs from `last`; everything when there is no last.
    void RenderControls(const MainView& now, const MainView* last);
    void RenderPanels(const std::vector<PanelState>& panels, const std::vector<PanelState>* before);
    void Unload();

    PortDeviceSources m_portDevices;

    DropDownList* ListWidget(MainList which) const;

    Program& m_program;
    std::optional<MainView> m_shown;
    std::vector<StatusPanel*> m_panels;
    QString m_captionNote;
    QString m_pictureFolder;
    // The texts shown, untranslated.
    std::string m_shownVerdict;
    std::string m_shownCheckVerdict;
    std::string m_shownRecordsState;
    QString m_operatorAskedOn; // the day the operator was last asked at a connect
    bool m_recordsAlarm = false;
    QPointer<frmTrend> m_trend;
    bool m_lookForTrend = true;
    bool m_unloaded = false;
    PollDriver* m_poll = nullptr;
    // Busy while a step runs.
    BusyCursor m_busyCursor;
};
