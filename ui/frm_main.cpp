/*
 * Builds the main window's controls from twips coordinates, passes the operator's actions to
 * Program and shows the resulting state again. Buttons, lists and focus changes go through Handle,
 * which pairs a program call with a Render. List events first bring m_shown, the window's record
 * of what is displayed, up to what the widget already holds. The poll driver's ticks and
 * receptions lead to Render, and its refreshes to onRefreshed, which also renews the verdicts in
 * the status bar. Construction makes the widgets and the driver before connecting them and starts
 * the timers last; Unload stops the timers before it closes the secondary windows.
 */
#include "ui/frm_main.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QChildEvent>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

#include "app/program.h"
#include "runtime/poll_driver.h"
#include "runtime/port_name_resolver.h"
#include "runtime/present_ports.h"
#include "ui/drop_down_list.h"
#include "ui/frm_big_value.h"
#include "ui/frm_controller_settings.h"
#include "ui/frm_device_set.h"
#include "ui/frm_setting_comm.h"
#include "ui/frm_trend.h"
#include "ui/kept_palette_button.h"
#include "ui/secondary_windows.h"
#include "ui/shape_circle.h"
#include "ui/status_panel.h"
#include "ui/translation.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"
#include "ui/window_geometry.h"

namespace {

// A combo box is as high as its font makes it; with "MS Sans Serif" 8.25 that is 315 twips.
constexpr int ListHeightTwips = 315;
// The English step hints: three lines of Arial at this size fill a hint box.
constexpr double HintPointsTranslated = 9;

// Returns the widget with its own type, so that creation and placing fit in one expression. The
// position counts from the parent's corner. ControlFont is only the starting font: a caller that
// wants another one must set it after this call, as BuildTopArea does for lblValue.
template <typename W> W* Place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(TwipsRect(left, top, width, height));
    widget->setFont(UiFonts::ControlFont());
    return widget;
}

// The caller gives only the horizontal alignment; the top alignment is added here. With plain
// text, a caption containing angle brackets is shown as it stands and not read as markup.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const QString& caption, Qt::Alignment alignment) {
    auto* label = Place(new QLabel(caption, parent), name, left, top, width, height);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& caption) {
    auto* button = Place(new KeptPaletteButton(caption, parent), name, left, top, width, height);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeTextBox(QWidget* parent, const char* name, int left, int top, int width, int height,
                       bool readOnly) {
    auto* box = Place(new QLineEdit(parent), name, left, top, width, height);
    box->setReadOnly(readOnly);
    return box;
}

// A read-only multi-line box: wraps at its width and has no scroll bars.
QTextEdit* MakeMultiLineBox(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* box = Place(new QTextEdit(parent), name, left, top, width, height);
    box->setReadOnly(true);
    box->setAcceptRichText(false);
    box->setLineWrapMode(QTextEdit::WidgetWidth);
    // Without scroll bars, lines below the lower edge get no bar to reach them, so a hint's font
    // and length have to suit the height of its box.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The text box of the layout keeps a one-pixel margin inside its border;
    // Qt's default of four would wrap the designed lines.
    box->document()->setDocumentMargin(1);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return box;
}

DropDownList* MakeList(QWidget* parent, const char* name, int left, int top, int width) {
    return Place(new DropDownList(parent), name, left, top, width, ListHeightTwips);
}

ShapeCircle* MakeCircle(QWidget* parent, const char* name, int left, int top) {
    return Place(new ShapeCircle(parent), name, left, top, 255, 255);
}

QGroupBox* MakeFrame(QWidget* parent, const char* name, int left, int top, int width, int height,
                     const QString& caption) {
    auto* frame = Place(new QGroupBox(caption, parent), name, left, top, width, height);
    frame->setAutoFillBackground(true);
    return frame;
}

// Repeats the steps of Place because the name is a QString composed in a loop, whereas Place takes
// a Latin-1 literal.
QCheckBox* MakeCheck(QWidget* parent, const QString& name, int left, int top) {
    auto* check = new QCheckBox(parent);
    check->setObjectName(name);
    check->setGeometry(TwipsRect(left, top, 255, 255));
    check->setFont(UiFonts::ControlFont());
    return check;
}

QAction* MakeMenuItem(QMenu* menu, const char* name, const QString& caption) {
    auto* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

frmMain::frmMain(Program& program, QWidget* parent)
    : QMainWindow(parent), m_program(program), m_pictureFolder(DefaultPictureFolder()) {
    setObjectName(QStringLiteral("frmMain"));
    // A fixed dialog border: a caption with the close button, no minimise or
    // maximise button, not resizable; still a window of its own in the taskbar.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(UiFonts::Font(UiFonts::Arial, 8.25));

    const QSize clientSize = ClientSizeForOuter(OuterWidthTwips, OuterHeightTwips, FixedDialogFrame);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // The menu bar and the status bar are given these same fixed heights in BuildMenus and
    // BuildStatusBar, so the three parts together fill clientSize exactly. A change to one height
    // has to be made in both places.
    client->setFixedSize(clientSize.width(), clientSize.height() - MenuBarPixels - Px(StatusBarTwips));
    setCentralWidget(client);

    // Siblings created later lie on top, so the large calibration frame comes first. It starts at
    // 2040 twips, while txtOffset and txtKCoff reach down to 1800 + 375 = 2175; built after them,
    // the frame with its filled background would cover their lower edges.
    BuildCalibrationArea(client);
    BuildTopArea(client);
    BuildSelectionArea(client);
    BuildMenus();
    BuildStatusBar();
    setFixedSize(clientSize);

    // The resolver is a local object, so the lambda keeps a copy of it that lives on after the
    // constructor. The settings file it is pointed at belongs to the program.
    PortNameResolver settingsPorts;
    settingsPorts.SetSettingsFile(&m_program.Settings().File());
    m_portDevices.deviceOf = [settingsPorts](int number) { return settingsPorts.Resolve(number); };
    m_portDevices.present = EnumeratePresentPorts;

    // Has to exist before ConnectEvents, which connects its signals. The three timer members below
    // merely repeat the driver's own pointers.
    m_poll = new PollDriver(m_program, this);
    tmCommProcess = m_poll->tmCommProcess;
    tmDataRefresh = m_poll->tmDataRefresh;
    tmFastPoll = m_poll->tmFastPoll;

    ConnectEvents();
    KeepPositionOnScreen();
    Render();
    ShowPortDevices();
    // The timers run from Load on.
    m_poll->Start();
}

// The child widgets are deleted by the base class destructor, when the members of frmMain are
// already gone. The null signal and null slot stand for any, so one call per list removes all four
// connections made in ConnectList.
frmMain::~frmMain() {
    // The lists outlive this part of the window; a focus moving while they go
    // must not reach the handlers.
    for (DropDownList* list : {coCom, cboDeviceType, cboFunctionSelect, cboDeviceSubType})
        disconnect(list, nullptr, this, nullptr);
}

void frmMain::KeepPositionOnScreen() {
    // The position from the settings file, brought onto the screen before the
    // window shows; the view then holds what is shown, and Unload saves that.
    MainView& view = m_program.View();
    const ScreenRect stored = OuterPixelsFromTwips(view.left, view.top, OuterWidthTwips, OuterHeightTwips);
    const ScreenRect shown = KeptOnScreen(stored);
    // Only an axis that was really moved is written back. A pixel spans several twips, 15 at 96
    // dots per inch, so turning an unmoved 1000 into pixels and back would give 990 or 1005, and
    // the stored position would drift without the window having moved.
    if (shown.left != stored.left)
        view.left = TwipsFromPixels(shown.left);
    if (shown.top != stored.top)
        view.top = TwipsFromPixels(shown.top);
}

void frmMain::BuildTopArea(QWidget* client) {
    laCom = MakeLabel(client, "laCom", 120, 120, 975, 375, tr("通讯口"), Qt::AlignRight);
    coCom = MakeList(client, "coCom", 1200, 90, 1935);
    // Neighbours in this row overlap by 15 twips, so their borders meet without a gap: coCom ends
    // at 1200 + 1935 = 3135 and this button starts at 3120; it ends at 3495 and the next one
    // starts at 3480.
    cmPortDec = MakeButton(client, "cmPortDec", 3120, 60, 375, 375, QStringLiteral("∧"));
    cmPortInc = MakeButton(client, "cmPortInc", 3480, 60, 375, 375, QStringLiteral("∨"));
    coOpenCom = MakeButton(client, "coOpenCom", 4080, 60, 1455, 375, tr("连接调试器(&O)"));
    PortLED = MakeCircle(client, "PortLED", 5760, 120);
    ledTXD = MakeCircle(client, "ledTXD", 6120, 120);
    ledRXD = MakeCircle(client, "ledRXD", 6480, 120);

    lblValue = MakeLabel(client, "lblValue", 7875, 0, 945, 330, tr("测量值"), Qt::AlignRight);
    lblValue->setFont(UiFonts::Font(UiFonts::Arial, 14.25, true));
    txtRunningTime = MakeTextBox(client, "txtRunningTime", 7920, 360, 855, 585, true);
    txtRunningTime->setFont(UiFonts::Font(UiFonts::MsSansSerif, 18));
    txtRunningTime->setAlignment(Qt::AlignCenter);
    txtADCConv = MakeTextBox(client, "txtADCConv", 8880, 0, 3855, 1395, true);
    txtADCConv->setFont(UiFonts::Font(UiFonts::Arial, 50.25, true));
    txtADCConv->setAlignment(Qt::AlignCenter);
    lblValueUnit =
        MakeLabel(client, "lblValueUnit", 12840, 360, 570, 435, QStringLiteral("mA"), Qt::AlignLeft);
    lblValueUnit->setFont(UiFonts::Font(UiFonts::Arial, 18, true));
}

void frmMain::BuildSelectionArea(QWidget* client) {
    lblDeviceType = MakeLabel(client, "lblDeviceType", 120, 630, 975, 255, tr("类型选择"), Qt::AlignRight);
    cboDeviceType = MakeList(client, "cboDeviceType", 1200, 600, 2775);
    txtSerialNo = MakeTextBox(client, "txtSerialNo", 4080, 600, 3735, 375, true);
    lblModeSelect = MakeLabel(client, "lblModeSelect", 120, 1110, 975, 255, tr("输出类型"), Qt::AlignRight);
    cboFunctionSelect = MakeList(client, "cboFunctionSelect", 1200, 1080, 2775);
    cboDeviceSubType = MakeList(client, "cboDeviceSubType", 4080, 1080, 2655);
    cmSearch = MakeButton(client, "cmSearch", 6840, 1080, 975, 375, tr("搜索(&S)"));
    cmInput = MakeButton(client, "cmInput", 7800, 1080, 975, 375, tr("输入原始"));
    // This box and the next are the only ones built editable. Their edits arrive in ValueTyped,
    // and eventFilter watches for the focus entering them.
    txtZeroValue = MakeTextBox(client, "txtZeroValue", 4080, 1560, 1215, 375, false);
    txtSpanValue = MakeTextBox(client, "txtSpanValue", 5520, 1560, 1215, 375, false);
    cmSetRange = MakeButton(client, "cmSetRange", 6840, 1560, 975, 375, tr("设置(&R)"));
    cmQuickCalculate = MakeButton(client, "cmQuickCalculate", 7800, 1560, 975, 375, tr("快速标定"));
    txtVinZero = MakeTextBox(client, "txtVinZero", 8880, 1440, 1215, 375, true);
    txtVinSpan = MakeTextBox(client, "txtVinSpan", 10200, 1440, 1215, 375, true);
    txtGT = MakeTextBox(client, "txtGT", 11520, 1440, 1215, 375, true);
    txtOffset = MakeTextBox(client, "txtOffset", 8880, 1800, 1215, 375, true);
    txtKCoff = MakeTextBox(client, "txtKCoff", 11520, 1800, 1215, 375, true);

    frameUserBank = MakeFrame(client, "frameUserBank", 120, 1440, 2295, 615, tr("用户设置区"));
    // Object names count from 1 while the array counts from 0: index 1 becomes "chkUser2" with its
    // left edge at 120 + 360 = 480, measured from the frame and not from the client area.
    for (std::size_t i = 0; i < chkUser.size(); ++i)
        chkUser[i] = MakeCheck(frameUserBank, QStringLiteral("chkUser%1").arg(i + 1),
                               120 + 360 * static_cast<int>(i), 240);
    frameUserSetting = MakeFrame(client, "frameUserSetting", 2400, 1440, 1575, 615, tr("参数设置"));
    for (std::size_t i = 0; i < chkOTP.size(); ++i)
        chkOTP[i] = MakeCheck(frameUserSetting, QStringLiteral("chkOTP%1").arg(i + 1),
                              120 + 360 * static_cast<int>(i), 240);
}

void frmMain::BuildCalibrationArea(QWidget* client) {
    frameDebug = MakeFrame(client, "frameDebug", 120, 2040, 13215, 7095, tr("调试"));
    frameDebug->setFont(UiFonts::Font(UiFonts::Arial, 20.25, true));
    // The hints are laid out for the Song face's square letters; the English
    // ones, longer in letters, take the window's sans-serif face at a size
    // that keeps them whole in the same boxes.
    const bool translated = UiIsTranslated();
    const QFont hintFont =
        translated ? UiFonts::Font(UiFonts::Arial, HintPointsTranslated) : UiFonts::Font(UiFonts::SongTi, 12);
    const QFont warningFont = translated ? UiFonts::Font(UiFonts::Arial, HintPointsTranslated)
                                         : UiFonts::Font(UiFonts::SongTi, 10.5);

    // One calibration step: a button with its hint box below. The double pointers lead to the
    // window's own member pointers, so the loop can store each new widget in its member.
    struct Column {
        int x;
        QPushButton** button;
        const char* buttonName;
        QString caption;
        QTextEdit** hint;
        const char* hintName;
    };
    const Column columns[] = {
        {240, &cmZeroCalcu, "cmZeroCalcu", tr("零位校准(&Z)"), &txtCalcuZero, "txtCalcuZero"},
        {3480, &cmGainCalcu, "cmGainCalcu", tr("满度校准(&G)"), &txtCalcuSpan, "txtCalcuSpan"},
        {6720, &cmCalcuCorrect, "cmCalcuCorrect", tr("参数修正(&T)"), &txtCalcuCorrect, "txtCalcuCorrect"},
        {10080, &cmWriteOTP, "cmWriteOTP", tr("写入压力板(&W)"), &txtWriteOTP, "txtWriteOTP"},
    };
    // The hint starts at 1440 twips and the button ends at 720 + 735 = 1455, so the two join into
    // one block. Until this loop has run, the eight members named in the table are not set.
    for (const Column& column : columns) {
        *column.button = MakeButton(frameDebug, column.buttonName, column.x, 720, 2775, 735, column.caption);
        (*column.button)->setFont(UiFonts::Font(UiFonts::Arial, 18, true));
        *column.hint = MakeMultiLineBox(frameDebug, column.hintName, column.x, 1440, 2775, 825);
        (*column.hint)->setFont(hintFont);
    }
    // Stands directly above the last column, with the same left edge and width: it ends at 360 +
    // 345 = 705, just before the button's top at 720.
    txtHighSpeedWarnning = MakeMultiLineBox(frameDebug, "txtHighSpeedWarnning", 10080, 360, 2775, 345);
    txtHighSpeedWarnning->setFont(warningFont);
}

void frmMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setFixedHeight(MenuBarPixels);
    bar->setFont(UiFonts::ControlFont());
    mnuSetting = bar->addMenu(tr("设置(&S)"));
    mnuSetting->setObjectName(QStringLiteral("mnuSetting"));
    mnuView = bar->addMenu(tr("视图(&V)"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    for (QMenu* menu : {mnuSetting, mnuView})
        menu->setFont(UiFonts::ControlFont());

    mnuSettingComm = MakeMenuItem(mnuSetting, "mnuSettingComm", tr("通讯端口(&C)"));
    mnuDeviceSet = MakeMenuItem(mnuSetting, "mnuDeviceSet", tr("调试板标定(&S)"));
    mnuControllerSettings = MakeMenuItem(mnuSetting, "mnuControllerSettings", tr("压力控制器(&P)"));
    mnuOperator = MakeMenuItem(mnuSetting, "mnuOperator", tr("操作员(&O)"));
    // Without records the item is hidden, not left out, so the pointer stays valid and
    // ConnectEvents can connect it without a test. mnuRecords below is handled the same way.
    mnuOperator->setVisible(m_program.Records() != nullptr);
    mnuShowBigWindow = MakeMenuItem(mnuView, "mnuShowBigWindow", tr("显示大图(&B)"));
    mnuLogger = MakeMenuItem(mnuView, "mnuLogger", tr("通讯纪录(&L)"));
    mnuDataView = MakeMenuItem(mnuView, "mnuDataView", tr("数据列表(&D)"));
    mnuSavedSetting = MakeMenuItem(mnuView, "mnuSavedSetting", tr("设置参数(&S)"));
    mnuRealData = MakeMenuItem(mnuView, "mnuRealData", tr("实时数据(&R)"));
    mnuDeviceParam = MakeMenuItem(mnuView, "mnuDeviceParam", tr("设备参数(&P)"));
    mnuTrend = MakeMenuItem(mnuView, "mnuTrend", tr("趋势图(&T)"));
    mnuCheck = MakeMenuItem(mnuView, "mnuCheck", tr("校验(&K)"));
    mnuAutoCalibration = MakeMenuItem(mnuView, "mnuAutoCalibration", tr("自动校准(&A)"));
    mnuRecords = MakeMenuItem(mnuView, "mnuRecords", tr("校准记录(&H)"));
    mnuRecords->setVisible(m_program.Records() != nullptr);
}

// Permanent widgets stand in the order in which they are added, so the sequence of the blocks here
// is the sequence on the bar. The verdict labels and recordsState are created in any case, while a
// note's label is made only when there is a text for it.
void frmMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("stbMain"));
    bar->setFixedHeight(Px(StatusBarTwips));
    bar->setSizeGripEnabled(false);
    bar->setFont(UiFonts::ControlFont());
    // A settings file the program leaves alone is said once, beside the keyed
    // panels, which keep their places; the note takes what room is left.
    // The stability verdict stands right after the seven keyed panels.
    trendVerdict = new QLabel(bar);
    trendVerdict->setObjectName(QStringLiteral("trendVerdict"));
    trendVerdict->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    trendVerdict->setTextFormat(Qt::PlainText);
    // It takes the room the seven leave and never moves them; the full text is its tool tip.
    trendVerdict->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The stretch of 1 gives the label the free room, which it shares with any notes added below
    // with the same stretch.
    bar->addPermanentWidget(trendVerdict, 1);
    // The as-left check's verdict while it counts for the transmitter, after the trend's.
    checkVerdict = new QLabel(bar);
    checkVerdict->setObjectName(QStringLiteral("checkVerdict"));
    checkVerdict->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    checkVerdict->setTextFormat(Qt::PlainText);
    // Hidden from the start because ShowCheckVerdict touches the label only when the status text
    // changes: a status that is empty and stays empty would otherwise leave an empty frame on the
    // bar.
    checkVerdict->hide();
    bar->addPermanentWidget(checkVerdict);
    recordsState = new QLabel(bar);
    recordsState->setObjectName(QStringLiteral("recordsState"));
    recordsState->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    recordsState->setTextFormat(Qt::PlainText);
    recordsState->hide();
    bar->addPermanentWidget(recordsState);
    // A "[Controller]" value that cannot be used is said once, as the settings' note below.
    if (const std::string& controllerNote = m_program.ControllerSettings().note; !controllerNote.empty()) {
        auto* label = new QLabel(CoreText(controllerNote), bar);
        label->setObjectName(QStringLiteral("controllerNote"));
        // With the width ignored, a long note cannot push the other panels aside; it is cut
        // instead, which is why the label is also handed to ShowWholeOnceWhenCut.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ShowWholeOnceWhenCut(label);
        bar->addPermanentWidget(label, 1);
    }
    const std::string note = m_program.Settings().NotSavedNote();
    if (!note.empty()) {
        // This text is shown exactly as the settings deliver it, whereas the notes before and
        // after it go through CoreText.
        auto* label = new QLabel(QString::fromStdString(note), bar);
        label->setObjectName(QStringLiteral("settingsNote"));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ShowWholeOnceWhenCut(label);
        bar->addPermanentWidget(label, 1);
    }
    // A check plan the settings file gives unusably is said once, the same way.
    const std::string checkNote = m_program.Check().PlanNote();
    if (!checkNote.empty()) {
        auto* label = new QLabel(CoreText(checkNote), bar);
        label->setObjectName(QStringLiteral("checkPlanNote"));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ShowWholeOnceWhenCut(label);
        bar->addPermanentWidget(label, 1);
    }
}

// To be called once, after the widgets and m_poll exist. A second call would add every connection
// again, and one click would then run its handler twice.
void frmMain::ConnectEvents() {
    // Wraps a handler so that a press always goes through Handle. The handler is copied into the
    // connection, since the argument itself ends with this call.
    auto click = [this](QPushButton* button, auto handler) {
        connect(button, &QPushButton::clicked, this, [this, handler] { Handle(handler); });
    };
    // The click handlers below hold on to these two objects by reference. They belong to
    // m_program, which therefore has to live as long as the connections do.
    PortConnection& port = m_program.Connection();
    CalibrationWorkflow& workflow = m_program.Workflow();
    click(coOpenCom, [&port] { port.OpenComClick(); });
    click(cmPortDec, [&port] { port.PortDecClick(); });
    click(cmPortInc, [&port] { port.PortIncClick(); });
    click(cmSearch, [&workflow] { workflow.SearchClick(); });
    click(cmInput, [&workflow] { workflow.InputClick(); });
    click(cmQuickCalculate, [&workflow] { workflow.QuickCalculateClick(); });
    click(cmSetRange, [&workflow] { workflow.SetRangeClick(); });
    click(cmZeroCalcu, [&workflow] { workflow.ZeroCalcuClick(); });
    click(cmGainCalcu, [&workflow] { workflow.GainCalcuClick(); });
    click(cmCalcuCorrect, [&workflow] { workflow.CalcuCorrectClick(); });
    click(cmWriteOTP, [this, &workflow] {
        workflow.WriteOtpClick();
        // A second press before the next refresh must find the button off.
        if (workflow.OtpInProgress())
            cmWriteOTP->setEnabled(false);
    });

    ConnectList(coCom, MainList::coCom);
    ConnectList(cboDeviceType, MainList::cboDeviceType);
    ConnectList(cboFunctionSelect, MainList::cboFunctionSelect);
    ConnectList(cboDeviceSubType, MainList::cboDeviceSubType);

    // textEdited reports only the operator's own edits. With textChanged, a text set by the
    // program would come back here as if it had been typed.
    connect(txtZeroValue, &QLineEdit::textEdited, this,
            [this](const QString& text) { ValueTyped(&MainView::txtZeroValue, text); });
    connect(txtSpanValue, &QLineEdit::textEdited, this,
            [this](const QString& text) { ValueTyped(&MainView::txtSpanValue, text); });
    // QLineEdit has no signal for gaining the focus, so the window looks at the events of both
    // boxes in eventFilter.
    txtZeroValue->installEventFilter(this);
    txtSpanValue->installEventFilter(this);

    connect(mnuSettingComm, &QAction::triggered, this, &frmMain::onSettingComm);
    connect(mnuDeviceSet, &QAction::triggered, this, &frmMain::onDeviceSet);
    connect(mnuControllerSettings, &QAction::triggered, this, &frmMain::onControllerSettings);
    connect(mnuShowBigWindow, &QAction::triggered, this, &frmMain::onShowBigWindow);
    connect(mnuLogger, &QAction::triggered, this, &frmMain::onLogger);
    connect(mnuTrend, &QAction::triggered, this, &frmMain::onTrend);
    connect(mnuCheck, &QAction::triggered, this, &frmMain::onCheck);
    connect(mnuRecords, &QAction::triggered, this, &frmMain::onRecords);
    connect(mnuAutoCalibration, &QAction::triggered, this, [this] { ShowAutoCalibration(this, m_program); });
    connect(mnuOperator, &QAction::triggered, this, &frmMain::onOperator);
    // After the connect itself: the operator is asked once the port is open.
    connect(coOpenCom, &QPushButton::clicked, this, &frmMain::AskOperatorAtConnect, Qt::QueuedConnection);
    const std::pair<QAction*, DataViewMenu> dataViews[] = {{mnuDataView, DataViewMenu::mnuDataView},
                                                           {mnuSavedSetting, DataViewMenu::mnuSavedSetting},
                                                           {mnuRealData, DataViewMenu::mnuRealData},
                                                           {mnuDeviceParam, DataViewMenu::mnuDeviceParam}};
    for (const auto& [action, item] : dataViews) {
        // A structured binding cannot be captured by name before C++20; the initialiser makes a
        // copy, which each connection then keeps for itself.
        connect(action, &QAction::triggered, this, [this, item = item] { onDataView(item); });
    }

    connect(m_poll, &PollDriver::ticked, this, &frmMain::Render);
    connect(m_poll, &PollDriver::received, this, &frmMain::Render);
    connect(m_poll, &PollDriver::refreshed, this, &frmMain::onRefreshed);
}

// One set of handlers serves all four lists. The connections carry the list's identity by value,
// so the handlers need not ask which widget sent the signal.
void frmMain::ConnectList(DropDownList* list, MainList which) {
    connect(list, &DropDownList::itemChosen, this, [this, which](int index) { ListChosen(which, index); });
    connect(list, &DropDownList::textTyped, this,
            [this, which](const QString& text) { ListTyped(which, text); });
    connect(list, &DropDownList::textConfirmed, this,
            [this, which](const QString& text) { ListConfirmed(which, text); });
    connect(list, &DropDownList::droppedDown, this, [this, which] { ListDroppedDown(which); });
}

// Runs the handler at once and redraws afterwards, so a handler may refer to the caller's local
// variables, and it works before the new state is shown. After Unload neither step happens, and a
// late signal can no longer change the program.
template <typename Handler> void frmMain::Handle(Handler&& handler) {
    if (m_unloaded)
        return;
    handler();
    Render();
}

// The widget has already changed by itself when this runs. m_shown is brought level first;
// otherwise it would still hold the previous selection while the program call and Render run.
void frmMain::ListChosen(MainList which, int index) {
    TakeListFromWidget(which);
    Handle([this, which, index] { m_program.OperatorSelect(which, index); });
}

// The source text is worked out in the capture, before Handle starts, so it is matched against the
// items the operator was looking at and not against a list the program may have changed meanwhile.
void frmMain::ListTyped(MainList which, const QString& text) {
    TakeListFromWidget(which);
    Handle([this, which, source = ListSourceText(which, text)] { m_program.OperatorChange(which, source); });
}

void frmMain::ListConfirmed(MainList which, const QString& text) {
    TakeListFromWidget(which);
    Handle([this, which, source = ListSourceText(which, text)] {
        m_program.OperatorConfirmText(which, source);
    });
}

// The lists show their items in the operator's language; the program knows
// them by their own texts. A text that is no item's is the operator's own.
std::string frmMain::ListSourceText(MainList which, const QString& shown) const {
    // Compares the translation of each item with the shown text and returns the item's own text.
    // If two items have the same translation, the first one wins. Before anything has been shown
    // there are no items to compare, and the text comes back unchanged as UTF-8.
    if (m_shown) {
        for (const std::string& item : m_shown->List(which).items) {
            if (CoreText(item) == shown)
                return item;
        }
    }
    return shown.toStdString();
}

// Opening a list changes neither its selection nor its text, so nothing is copied into m_shown
// here. For the port list the devices are looked up again first, so that the tool tips are current
// when the operator reads them.
void frmMain::ListDroppedDown(MainList which) {
    if (which == MainList::coCom)
        ShowPortDevices();
    Handle([this, which] { m_program.OperatorDropDown(which); });
}

// Replaces the whole set of sources, not just single entries; the constructor fills in only
// deviceOf and present. The tool tips are renewed at once, because they still come from the former
// source.
void frmMain::SetPortDeviceSources(PortDeviceSources sources) {
    m_portDevices = std::move(sources);
    ShowPortDevices();
}

void frmMain::ShowPortDevices() {
    if (!m_portDevices.deviceOf)
        return;
    // Takes item i as port number i + 1: item 0 asks for port 1, item 2 for port 3. This holds
    // only while the list contains consecutive ports beginning with 1.
    for (int i = 0; i < coCom->count(); ++i)
        coCom->setItemData(i, QString::fromStdString(m_portDevices.deviceOf(i + 1)), Qt::ToolTipRole);
    // The closed box repeats the tip of its selected item. With no selection the index is -1, and
    // the empty string clears a tip left from before.
    coCom->setToolTip(coCom->currentIndex() >= 0
                          ? coCom->itemData(coCom->currentIndex(), Qt::ToolTipRole).toString()
                          : QString());
}

// The member pointer names the box's state inside MainView, so one function serves both value
// boxes. It does not go through Handle: a keystroke only stores the text and causes no Render.
void frmMain::ValueTyped(ControlState MainView::*box, const QString& text) {
    // The operator's text goes straight into the view; the widget shows it already.
    const std::string value = text.toStdString();
    (m_program.View().*box).text = value;
    if (m_shown)
        ((*m_shown).*box).text = value;
}

// Records the operator's selection as shown, with the text in the program's own wording, the form
// in which the items are kept. An index of -1 means that no item is selected. Before the first
// display there is no record to adjust.
void frmMain::TakeListFromWidget(MainList which) {
    if (!m_shown)
        return;
    const DropDownList* widget = ListWidget(which);
    ListState& shown = m_shown->List(which);
    shown.selectedIndex = widget->currentIndex();
    shown.text = ListSourceText(which, widget->currentText());
}

// The last case leaves the switch for the final return, so every path returns a list without a
// default label, and the compiler can still warn when an enumerator is added but not handled.
DropDownList* frmMain::ListWidget(MainList which) const {
    switch (which) {
    case MainList::coCom:
        return coCom;
    case MainList::cboDeviceType:
        return cboDeviceType;
    case MainList::cboFunctionSelect:
        return cboFunctionSelect;
    case MainList::cboDeviceSubType:
        break;
    }
    return cboDeviceSubType;
}

// A filter sees the event before the box does, so the workflow's handler and Render have finished
// by the time the box itself reacts to the focus. The event is always passed on and not swallowed
// here; otherwise the box would not process its own focus change.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        CalibrationWorkflow& workflow = m_program.Workflow();
        if (watched == txtZeroValue)
            Handle([&workflow] { workflow.ZeroValueGotFocus(); });
        else if (watched == txtSpanValue)
            Handle([&workflow] { workflow.SpanValueGotFocus(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// Only hands over to the driver; drawing hangs on the driver's received signal, which
// ConnectEvents ties to Render.
void frmMain::OnComm() {
    if (!m_unloaded)
        m_poll->Receive();
}

void frmMain::OnLineLost() {
    Handle([this] { m_program.LineLost(); });
}

// The caption is translated, but the note is appended as it is and without a separator, so a space
// between them must be part of the note.
void frmMain::SetCaptionNote(const QString& note) {
    m_captionNote = note;
    setWindowTitle(CoreText(m_program.View().caption) + m_captionNote);
}

// Giving each panel the picture it already has is not redundant: the call also carries the new
// folder.
void frmMain::SetPictureFolder(const QString& folder) {
    m_pictureFolder = folder;
    for (StatusPanel* panel : m_panels)
        panel->SetPicture(panel->Picture(), m_pictureFolder);
}

void frmMain::onRefreshed() {
    Render();
    ShowTrendVerdict();
    ShowCheckVerdict();
    ShowRecordsState();
}

// The event for an added child can arrive while that child is still being constructed, when its
// real type cannot be told yet. So only a flag is set here, and TrendWindow searches on its next
// call.
void frmMain::childEvent(QChildEvent* event) {
    if (event->added())
        m_lookForTrend = true;
    QMainWindow::childEvent(event);
}

frmTrend* frmMain::TrendWindow() {
    // A window once unloaded stays so; another may be loaded beside it.
    frmTrend* trend = m_trend.data();
    // Searches only after a child was added or when the remembered window has been unloaded. In
    // between the remembered result is returned, even if it is null, which spares the refresh pass
    // a search each time.
    if (m_lookForTrend || (trend != nullptr && !trend->IsLoaded())) {
        trend = LoadedTrend(this);
        m_trend = trend;
        m_lookForTrend = false;
    }
    return trend;
}

// The status bar stands in for the trend window: the label is hidden while that window is open and
// comes back when it is closed or minimised. While hidden, m_shownVerdict keeps its old text, and
// the comparison brings the label up to date on its return.
void frmMain::ShowTrendVerdict() {
    const frmTrend* trend = TrendWindow();
    const bool trendShown = trend != nullptr && !trend->isMinimized();
    trendVerdict->setHidden(trendShown);
    if (trendShown)
        return;
    const TrendVerdict verdict = m_program.TrendVerdictNow();
    // Compared before it is translated: the refresh pass asks twenty times a second.
    std::string source = ShortVerdictText(verdict);
    if (source == m_shownVerdict)
        return;
    m_shownVerdict = std::move(source);
    trendVerdict->setText(CoreText(m_shownVerdict));
    trendVerdict->setToolTip(CoreText(VerdictText(verdict)));
    QPalette palette = trendVerdict->palette();
    // Grey while the verdict is not known, then green for stable and red for not stable; stable is
    // not looked at until known holds. The colour changes only together with the short text, so
    // verdicts of different colours need different short texts.
    palette.setColor(QPalette::WindowText, !verdict.known   ? QColor(96, 96, 96)
                                           : verdict.stable ? QColor(0, 128, 0)
                                                            : QColor(192, 0, 0));
    trendVerdict->setPalette(palette);
}

void frmMain::ShowCheckVerdict() {
    const CheckSession& check = m_program.Check();
    // Compared before it is translated: the refresh pass asks twenty times a second.
    std::string source = check.StatusText();
    if (source == m_shownCheckVerdict)
        return;
    m_shownCheckVerdict = std::move(source);
    checkVerdict->setText(CoreText(m_shownCheckVerdict));
    // An empty status means there is nothing to report, and the label leaves the bar altogether.
    checkVerdict->setHidden(m_shownCheckVerdict.empty());
    QPalette palette = checkVerdict->palette();
    // Only Passed gives green. Every other outcome counts as red, including one added to the
    // enumeration later.
    palette.setColor(QPalette::WindowText,
                     check.OutcomeForOtp() == CheckOutcome::Passed ? QColor(0, 128, 0) : QColor(192, 0, 0));
    checkVerdict->setPalette(palette);
}

void frmMain::onSettingComm() {
    auto* dialog = new frmSettingComm(
        m_program.SettingCommLoad(), this,
        [this](const std::string& text, const std::string& title) {
            m_program.GetPlatform().MessageBox(text, title, MessageIcon::None);
        },
        m_portDevices);
    // The dialog's values are copied out first, then stored by the program. The devices are
    // announced and looked up only after that, so that the tool tips can follow the mapping just
    // stored.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const SettingCommValues values = dialog->Values();
        Handle([this, &values] { m_program.SettingCommOk(values); });
        // The callback is optional, so it is tested before use. It is called once for each entry
        // in portDevices with the entry's key, whether or not its device has changed.
        if (m_portDevices.mapped) {
            for (const auto& entry : values.portDevices)
                m_portDevices.mapped(entry.first);
        }
        ShowPortDevices();
    });
    OpenModal(dialog);
}

void frmMain::onControllerSettings() {
    auto* dialog =
        new frmControllerSettings(this, m_program.StoredControllerSettings().config, m_portDevices.deviceOf);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The accepted signal comes from the dialog itself, so its fields can still be read here. A
    // false result means the program did not take the values, and the operator is told so in a
    // message.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (!m_program.ControllerSettingsOk(dialog->Parameters(), dialog->FullScaleText(),
                                            dialog->BandText()))
            m_program.GetPlatform().MessageBox(AutoRunningText, "压力控制器", MessageIcon::None);
    });
    OpenModal(dialog);
}

// The program decides which dialog suits the connected board. For None the menu item does nothing,
// without a message.
void frmMain::onDeviceSet() {
    switch (m_program.DeviceSetDialog()) {
    case BoardCalibrationDialog::frmDeviceSet:
        OpenModal(new frmDeviceSet(this));
        break;
    case BoardCalibrationDialog::frmDeviceSet_VZ650:
        OpenModal(new frmDeviceSet_VZ650(this));
        break;
    case BoardCalibrationDialog::None:
        break;
    }
}

void frmMain::onShowBigWindow() {
    frmBigValue* window = ShowBigValue(this, m_program.Image(), m_program.Settings().File());
    // The window keeps the function, not a result, so each time it asks it gets the display's
    // state at that moment.
    window->SetStaleSource([this] { return m_program.Display().ShowsStaleValues(); });
}

void frmMain::onLogger() {
    ShowCommLog(this, m_program.Engine());
}

// The second call hides the verdict label at once instead of at the next refresh. It finds a newly
// created window because adding a child has set m_lookForTrend.
void frmMain::onTrend() {
    ShowTrend(this, m_program);
    ShowTrendVerdict();
}

void frmMain::onCheck() {
    ShowCheck(this, m_program);
}

// The four data menu items differ only in the parameters looked up here: first register, number of
// registers, form and caption. The caption is translated at this point, the last before the
// window.
void frmMain::onDataView(DataViewMenu item) {
    const DataViewParameters p = DataViewParametersFor(item);
    ShowDataView(this, m_program.Image(), p.nStart, p.nCount, p.nType, CoreText(p.sCaption));
}

// Returns null for a key that no panel has, so a caller has to test the result before using it.
StatusPanel* frmMain::Panel(const QString& key) const {
    for (StatusPanel* panel : m_panels) {
        if (panel->Key() == key)
            return panel;
    }
    return nullptr;
}

// Closing is never refused: the event is accepted whatever state the program is in, after Unload
// has done its work.
void frmMain::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

// Passes the top edge before the left one, the reverse of the order OuterPixelsFromTwips takes in
// KeepPositionOnScreen. For a top-level window x() and y() include the frame, which matches the
// outer position read at the start.
void frmMain::Unload() {
    if (m_unloaded)
        return;
    // Set before anything else, so that signals raised while the timers stop and the other windows
    // close are dropped by Handle, and a repeated call returns at the test above.
    m_unloaded = true;
    m_poll->Stop();
    // Outer edges on the screen, in twips: [MainView] first, then the settings.
    m_program.Unload(TwipsFromPixels(y()), TwipsFromPixels(x()));
    // The big value window writes [BigView] as it closes; errors here do not matter.
    CloseSecondaryWindows(this);
    // Comes last, so a receiver finds the timers stopped and the position already handed to the
    // program.
    emit unloaded();
}
