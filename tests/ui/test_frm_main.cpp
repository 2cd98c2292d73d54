// The main window over the real program core with a scripted serial port:
// layout after Load, rendering of the workflow states, operator events
// reaching the handlers and the board, the dialogs and the two messages.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>
#include <memory>
#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include "app/program.h"
#include "link/frame_codec.h"
#include "runtime/port_name_resolver.h"
#include "runtime/present_ports.h"
#include "runtime/qt_serial_port.h"
#include "settings/settings_file.h"
#include "support/fake_serial_port.h"
#include "ui/drop_down_list.h"
#include "ui/frm_big_value.h"
#include "ui/frm_comm_log.h"
#include "ui/frm_data_view.h"
#include "ui/frm_device_set.h"
#include "ui/frm_main.h"
#include "ui/frm_setting_comm.h"
#include "ui/kept_palette_button.h"
#include "ui/shape_circle.h"
#include "ui/status_panel.h"
#include "ui/translation.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"
#include "ui/window_geometry.h"

namespace {

// The icons are taken from the source tree, so the tests do not depend on where the program is
// installed.
const QString IconFolder = QStringLiteral(DVK3E_SOURCE_DIR "/ui/icons");

// Turns the core's UTF-8 strings into QString, so that a failed comparison prints readable text.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The program and its window over a scripted port, with the settings file in
// a folder of its own and the message box replaced by a recorder. The timers
// are stopped: each test drives the passes itself.
struct Harness {
    // `permissions`, when given, are set on the file before the start.
    explicit Harness(const QByteArray& ini = {}, bool service = false,
                     QFileDevice::Permissions permissions = {}) {
        // The file has to be there before Program::Main, which reads it. With empty contents no
        // file is made, and the program starts as it does for the first time.
        if (!ini.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("DVK3E.INI")));
            if (file.open(QIODevice::WriteOnly))
                file.write(ini);
            // The file is closed before its permissions change, so its contents are on disk when a
            // test makes it read-only.
            file.close();
            if (permissions)
                file.setPermissions(permissions);
        }
        Platform platform = QtWidgetsPlatform();
        // Messages are recorded as text and title and the call returns at once, so no modal box
        // holds up a test. The lambda keeps a pointer to this harness, which therefore must not be
        // moved or copied.
        platform.messageBox = [this](const std::string& text, const std::string& title, MessageIcon) {
            messages.emplace_back(text, title);
        };
        // What the operator does while a reply time-out lets events run.
        platform.processEvents = [this] {
            // The hook is taken out and cleared before it runs. It may let events run itself and
            // come back here, and must not be started a second time.
            if (duringEvents) {
                const auto f = std::move(duringEvents);
                duringEvents = nullptr;
                f();
            }
            QCoreApplication::processEvents();
        };
        ProgramOptions options;
        options.executableFolder = dir.path().toStdString();
        options.service = service;
        program = std::make_unique<Program>(port, platform, options);
        // The program has to be loaded first, since the window is built from it.
        program->Main();
        window = std::make_unique<frmMain>(*program);
        window->SetPictureFolder(IconFolder);
        // From here on time does not move the display: a test calls Pass, or starts the timers
        // again, when it wants a refresh.
        window->tmCommProcess->stop();
        window->tmDataRefresh->stop();
        window->show();
        window->activateWindow();
    }

    // One display refresh as the timer runs it.
    void Pass() {
        // Refresh works out the view from the register image and the workflow state, and Render
        // then copies the view to the widgets. In the other order the window would lag one pass
        // behind.
        program->Refresh();
        window->Render();
    }
    MainView& View() { return program->View(); }
    RegisterImage& Image() { return program->Image(); }

    // Every frame the program has sent or has parked to send next, oldest first.
    std::vector<std::string> Writes() const {
        // With the communication timer stopped a command may still be waiting in the queue, so
        // looking at the port alone would miss it.
        std::vector<std::string> frames = port.written;
        for (const auto& pending : program->Engine().Link().Pending)
            frames.push_back(pending.Text);
        return frames;
    }
    bool Wrote(const std::string& frame) const {
        const auto frames = Writes();
        return std::find(frames.begin(), frames.end(), frame) != frames.end();
    }

    // The click opens the port through the handler; the pass then shows the new state.
    void Connect() {
        window->coOpenCom->click();
        Pass();
    }
    // The board reports its identity: state 2.
    void BoardKnown() {
        // The low word comes first: 0x0031 followed by 0x0047 is shown as "00470031" at the start
        // of the device number. An identity other than zero is what moves the workflow from state
        // 1 to state 2.
        Image().SetWord(Reg::DeviceId, 0x0031);
        Image().SetWord(Reg::DeviceId + 1, 0x0047);
        Pass();
    }
    // The board reports the device code of the selections and its ready flag.
    void BoardConfirms(std::uint16_t code) {
        // The ready bit is added to the bank flags already there, so bits set earlier by a test
        // survive.
        Image().SetWord(Reg::BoardDeviceCode, code);
        Image().SetWord(Reg::BankFlags, static_cast<std::uint16_t>(Image().BankFlags() | BankBit::Ready));
        Pass();
    }

    // Destruction runs from the last member to the first: the window goes before the program it
    // shows, and the program before the port it uses. Keep this order when adding members.
    QTemporaryDir dir;
    FakeSerialPort port;
    std::vector<std::pair<std::string, std::string>> messages;
    std::function<void()> duringEvents;
    std::unique_ptr<Program> program;
    std::unique_ptr<frmMain> window;
};

// The operator opens the list and clicks the item.
void ChooseItem(DropDownList* list, int index) {
    // The item is clicked in the real popup instead of being set by index, because opening the
    // list and picking an item are two events the window handles separately. The wait at the end
    // lets the popup close before the next step.
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 2000);
    const QRect rect = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 2000);
}

// Ready for zero calibration with output type A1(4~20mA), range 4-20mA.
void ReachZeroReady(Harness& h) {
    // The order is fixed: a choice of type enables the function list, and a choice of function
    // fills the range list. The range is needed as well as the board's code: without it the same
    // code leaves the program in state 2.
    h.Connect();
    h.BoardKnown();
    ChooseItem(h.window->cboDeviceType, 1);
    ChooseItem(h.window->cboFunctionSelect, 1);
    ChooseItem(h.window->cboDeviceSubType, 1);
    h.BoardConfirms(257);
}

// Through the three steps to state 9, the board reporting each as done.
void ReachCorrectionDone(Harness& h) {
    ReachZeroReady(h);
    // Each button goes with the step flag the board sets when that step is done. The pass after
    // the flag enables the next button, and click() on a disabled button does nothing, so neither
    // the order nor the pass can be left out.
    const std::pair<QPushButton*, std::uint16_t> steps[] = {
        {h.window->cmZeroCalcu, 0x02}, {h.window->cmGainCalcu, 0x08}, {h.window->cmCalcuCorrect, 0x20}};
    for (const auto& [button, done] : steps) {
        button->click();
        h.Image().SetWord(Reg::StepFlags, done);
        h.Pass();
    }
}

// The active colour group is named, so the answer does not depend on whether the window has the
// focus at that moment.
QColor TextColour(const QWidget* box) {
    return box->palette().color(QPalette::Active, QPalette::Text);
}

// A Modbus write of one register: device 01, function 06, register, value, then the checksum.
// Register 190 is hex BE, so the command 0x5000 gives 0106 00BE 5000 before the checksum.
std::string WriteFrame(std::uint16_t reg, std::uint16_t value) {
    return AppendCrc("0106" + HexPad(reg, 4) + HexPad(value, 4));
}

// Alt and the key, with the main window active. The offscreen platform
// leaves a closed popup list as the focus window, and a window counts as
// active while its popup has the focus: wait for the window itself.
void PressAccessKey(QWidget& window, Qt::Key key) {
    window.activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), window.windowHandle(), 2000);
    QTest::keyClick(&window, key, Qt::AltModifier);
}

// Runs f once the next modal window is up.
template <typename F> void WhenModal(F f) {
    // The timer fires on the next run of the event loop, so this has to be called before the
    // window is opened. It fires once, and f gets null if no modal window is up by then. Handlers
    // that capture a test's local variables must have run before that test returns.
    QTimer::singleShot(0, qApp, [f] {
        QWidget* modal = QApplication::activeModalWidget();
        f(modal);
    });
}

// Runs f with the port settings dialog once it is up; seen says it was.
template <typename F> void WhenSettingDialog(bool& seen, F f) {
    // If another window comes up, f is not run and seen stays false, which is why the callers
    // check seen afterwards.
    WhenModal([&seen, f](QWidget* modal) {
        if (auto* dialog = qobject_cast<frmSettingComm*>(modal)) {
            seen = true;
            f(dialog);
        }
    });
}

// Modal windows open without a loop of their own: the event loop runs until
// the one that is up has been closed (by a WhenModal handler) and deleted.
bool ModalClosed() {
    // The deadline keeps a window that is never closed from hanging the run: after 5 s the result
    // is false. With no modal window up the loop does not run at all, and a pending WhenModal
    // timer stays pending.
    QDeadlineTimer deadline(5000);
    while (QApplication::activeModalWidget() != nullptr && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Windows that delete themselves on closing do so by a posted event, which processEvents alone
    // may leave in the queue. Sending it here means that a later search finds no closed window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QApplication::activeModalWidget() == nullptr;
}

} // namespace

// Lets a MessageIcon stand in a column of a test's data table.
Q_DECLARE_METATYPE(MessageIcon)

class TestFrmMain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void geometryAsLaidOut_data();
    void geometryAsLaidOut();
    void fontsAsLaidOut_data();
    void fontsAsLaidOut();
    void firstStart();
    void editionProfileAgainstServiceMode_data();
    void editionProfileAgainstServiceMode();
    void portListFollowsSettingsFile_data();
    void portListFollowsSettingsFile();
    void windowPositionFromSettingsFile();
    void settingsLeftAloneAreSaidInTheStatusBar();
    void cutPanelTextsAreWholeInTheirToolTips();
    void timersArePreciseAndDriveThePasses();
    void renderingOfEachWorkflowState();
    void stepFailureAndOtpRefusal();
    void statusPanelsAndPictures();
    void missingPictureCostsOnlyThePicture();
    void aPictureIsReadOnceHoweverOftenItComesBack();
    void aButtonsColoursComingBackPaintWithTheKeptPalette();
    void picturesBesideTheProgramThenInstalled_data();
    void picturesBesideTheProgramThenInstalled();
    void aNewPanelTextLaysNothingOutAgain();
    void aPanelTextPaintsAsALabelWould();
    void clickReachesHandlerAndBoard_data();
    void clickReachesHandlerAndBoard();
    void listChoicesWriteCodeAndRange();
    void dropDownAndTypedTextMarkEditing();
    void typedRangeIsAChoiceOnceConfirmed_data();
    void typedRangeIsAChoiceOnceConfirmed();
    void focusedValueBoxKeepsTypedText();
    void portStepButtons();
    void accessKeys();
    void accessKeySharedWithTheMenuBarOpensTheMenu();
    void invalidPortMessage();
    void aMissingDeviceIsNamedWhenItWillNotOpen();
    void otpRefusedMessage();
    void qtMessageBoxShowsTextAndTitle_data();
    void qtMessageBoxShowsTextAndTitle();
    void settingDialogOk();
    void settingDialogCancel();
    void settingDialogMapsAPortPresentByItsStableName();
    void settingDialogCheckBoxesBelowTheClassicControls_data();
    void settingDialogCheckBoxesBelowTheClassicControls();
    void settingDialogRefusesWhatThePortCannotUse_data();
    void settingDialogRefusesWhatThePortCannotUse();
    void boardCalibrationDialogByEdition_data();
    void boardCalibrationDialogByEdition();
    void unloadWritesPositionAndClosesOtherWindows();
    void renderSetsOnlyWhatChanged();
    void lampsGoDarkWithoutLeavingTheWindow();
    void unitLabelSizesToItsText();
    void dataViewMenuItems_data();
    void dataViewMenuItems();
    void lineNoticesAndGreyValues();
    void modalWindowsDoNotStopTheLink_data();
    void modalWindowsDoNotStopTheLink();
    void logAndBigValueMenuItems();
    void fontsResolveToMetricCompatibleFaces();
};

// Runs once before the tests, so the substitutions are in place before the first window asks for a
// font.
void TestFrmMain::initTestCase() {
    UiFonts::InstallFontSubstitutions();
}

void TestFrmMain::geometryAsLaidOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect"); // pixels inside the client area, or inside its frame
    // Twips / 15, straight from the layout.
    QTest::newRow("laCom") << "laCom" << QRect(8, 8, 65, 25);
    QTest::newRow("coCom") << "coCom" << QRect(80, 6, 129, 21);
    QTest::newRow("cmPortDec") << "cmPortDec" << QRect(208, 4, 25, 25);
    QTest::newRow("cmPortInc") << "cmPortInc" << QRect(232, 4, 25, 25);
    QTest::newRow("coOpenCom") << "coOpenCom" << QRect(272, 4, 97, 25);
    QTest::newRow("PortLED") << "PortLED" << QRect(384, 8, 17, 17);
    QTest::newRow("ledRXD") << "ledRXD" << QRect(432, 8, 17, 17);
    QTest::newRow("lblValue") << "lblValue" << QRect(525, 0, 63, 22);
    QTest::newRow("txtRunningTime") << "txtRunningTime" << QRect(528, 24, 57, 39);
    QTest::newRow("txtADCConv") << "txtADCConv" << QRect(592, 0, 257, 93);
    QTest::newRow("lblValueUnit") << "lblValueUnit" << QRect(856, 24, 38, 29);
    QTest::newRow("cboDeviceType") << "cboDeviceType" << QRect(80, 40, 185, 21);
    QTest::newRow("txtSerialNo") << "txtSerialNo" << QRect(272, 40, 249, 25);
    QTest::newRow("cboDeviceSubType") << "cboDeviceSubType" << QRect(272, 72, 177, 21);
    QTest::newRow("cmInput") << "cmInput" << QRect(520, 72, 65, 25);
    QTest::newRow("txtSpanValue") << "txtSpanValue" << QRect(368, 104, 81, 25);
    QTest::newRow("txtKCoff") << "txtKCoff" << QRect(768, 120, 81, 25);
    QTest::newRow("frameUserBank") << "frameUserBank" << QRect(8, 96, 153, 41);
    QTest::newRow("chkUser6") << "chkUser6" << QRect(128, 16, 17, 17);
    QTest::newRow("chkOTP2") << "chkOTP2" << QRect(32, 16, 17, 17);
    QTest::newRow("frameDebug") << "frameDebug" << QRect(8, 136, 881, 473);
    // Positions count from the parent widget. This button at (16, 48) in a frame at (8, 136)
    // stands at (24, 184) in the client area.
    QTest::newRow("cmZeroCalcu") << "cmZeroCalcu" << QRect(16, 48, 185, 49);
    QTest::newRow("cmWriteOTP") << "cmWriteOTP" << QRect(672, 48, 185, 49);
    QTest::newRow("txtCalcuCorrect") << "txtCalcuCorrect" << QRect(448, 96, 185, 55);
    QTest::newRow("txtHighSpeedWarnning") << "txtHighSpeedWarnning" << QRect(672, 24, 185, 23);
}

void TestFrmMain::geometryAsLaidOut() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    Harness h;
    auto* widget = h.window->findChild<QWidget*>(name);
    // A widget is looked up by its object name, so a renamed one fails here with its name instead
    // of crashing on the next line.
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), rect);
}

// These are the fonts asked for, not the faces found on the machine: family() returns the
// requested name even where that font is missing. fontsResolveToMetricCompatibleFaces looks at the
// faces.
void TestFrmMain::fontsAsLaidOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::newRow("laCom") << "laCom"
                           << "MS Sans Serif" << 8.25 << false;
    QTest::newRow("lblValue") << "lblValue"
                              << "Arial" << 14.25 << true;
    QTest::newRow("txtRunningTime") << "txtRunningTime"
                                    << "MS Sans Serif" << 18.0 << false;
    QTest::newRow("txtADCConv") << "txtADCConv"
                                << "Arial" << 50.25 << true;
    QTest::newRow("lblValueUnit") << "lblValueUnit"
                                  << "Arial" << 18.0 << true;
    QTest::newRow("frameDebug") << "frameDebug"
                                << "Arial" << 20.25 << true;
    QTest::newRow("cmGainCalcu") << "cmGainCalcu"
                                 << "Arial" << 18.0 << true;
    QTest::newRow("txtCalcuSpan") << "txtCalcuSpan"
                                  << "宋体" << 12.0 << false;
    QTest::newRow("txtHighSpeedWarnning") << "txtHighSpeedWarnning"
                                          << "宋体" << 10.5 << false;
}

void TestFrmMain::fontsAsLaidOut() {
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, bold);
    Harness h;
    auto* widget = h.window->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->font().family(), family);
    QCOMPARE(widget->font().pointSizeF(), points);
    QCOMPARE(widget->font().bold(), bold);
    QCOMPARE(h.window->font().family(), QStringLiteral("Arial"));
}

// A start without a settings file, checked before any pass has run, so the values are those of the
// layout and the program's defaults.
void TestFrmMain::firstStart() {
    Harness h;
    frmMain& w = *h.window;
    QCOMPARE(w.pos(), QPoint(0, 0));
    // Outer 13515 x 9855 twips less the classic dialog frame (3 px border, 19 px caption).
    QCOMPARE(w.size(), QSize(895, 632));
    // The size above is 13515 / 15 = 901 less two borders of 3, and 9855 / 15 = 657 less the same
    // 6 and the caption's 19. With the minimum equal to the maximum the operator cannot change it.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.windowTitle(), QStringLiteral("压力变送器调试软件"));
    QCOMPARE(w.statusBar()->height(), 25);

    // The list holds COM1 to COM11 in order, so an index is the port number less one.
    QCOMPARE(w.coCom->count(), 11);
    QCOMPARE(w.coCom->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(w.coCom->itemText(10), QStringLiteral("COM11"));
    QCOMPARE(w.coCom->currentIndex(), 0);
    // The first entry is the prompt and the second the one real type, which is why the tests
    // choose index 1.
    QCOMPARE(w.cboDeviceType->count(), 2);
    QCOMPARE(w.cboDeviceType->currentText(), QStringLiteral("选择类型"));
    QVERIFY(!w.cboDeviceType->isEnabled());
    QCOMPARE(w.coOpenCom->text(), QStringLiteral("连接调试器(&O)"));
    QCOMPARE(w.txtSerialNo->text(), QStringLiteral("00000000000000000000000000000000"));
    // isHidden looks at the widget's own flag. isVisible would also be false for a widget that is
    // merely inside a hidden frame.
    QVERIFY(w.txtZeroValue->isHidden());
    QVERIFY(w.cmSetRange->isHidden());
    QVERIFY(w.txtHighSpeedWarnning->isHidden());
    QCOMPARE(w.txtCalcuZero->toPlainText(),
             QStringLiteral("将压力调整到零位位置，\n然后按下\"零位校准\"按\n钮。\n"));
    QCOMPARE(w.cmQuickCalculate->palette().color(QPalette::Active, QPalette::Button), QColor(255, 0, 255));
    QCOMPARE(w.ledTXD->BackColour(), QColor(0, 255, 0));
    QCOMPARE(w.ledRXD->BackColour(), QColor(255, 128, 0));
    QCOMPARE(w.txtADCConv->alignment(), Qt::AlignCenter);
    QCOMPARE(TextColour(w.txtADCConv), QColor(0, 0, 255));
    QCOMPARE(TextColour(w.txtHighSpeedWarnning), QColor(255, 0, 0));
    QVERIFY(w.laCom->alignment() & Qt::AlignRight);
    // The rest of the window as it was laid out, before the first pass.
    const QPalette system = QApplication::palette();
    QCOMPARE(w.cmPortDec->text(), QStringLiteral("∧"));
    QCOMPARE(w.cmPortInc->text(), QStringLiteral("∨"));
    QCOMPARE(w.PortLED->BackColour(), system.color(QPalette::Base));
    QCOMPARE(w.txtRunningTime->text(), QStringLiteral("20.0"));
    QCOMPARE(w.txtADCConv->text(), QStringLiteral("20.0000"));
    QCOMPARE(w.lblValueUnit->text(), QStringLiteral("mA"));
    QVERIFY(!w.cboFunctionSelect->isEnabled());
    QVERIFY(!w.cboDeviceSubType->isEnabled());
    QVERIFY(w.txtSpanValue->isHidden());
    QCOMPARE(w.cmSetRange->text(), QStringLiteral("设置(&R)"));
    QCOMPARE(w.cmInput->text(), QStringLiteral("输入原始"));
    QCOMPARE(w.cmQuickCalculate->text(), QStringLiteral("快速标定"));
    QCOMPARE(w.frameDebug->title(), QStringLiteral("调试"));
    QCOMPARE(w.cmWriteOTP->text(), QStringLiteral("写入压力板(&W)"));
    QCOMPARE(w.cmWriteOTP->palette().color(QPalette::Active, QPalette::Button),
             system.color(QPalette::Button));
    QCOMPARE(w.txtWriteOTP->toPlainText(),
             QStringLiteral("全部测试通过后按下\"写\n入压力板\"完成的烧入，请谨慎操作。\n"));
    QCOMPARE(TextColour(w.txtCalcuSpan), QColor(0, 0, 0));
    QCOMPARE(w.txtHighSpeedWarnning->toPlainText(), QStringLiteral("注意：只有一次写入机会！\n"));
    QCOMPARE(w.txtHighSpeedWarnning->palette().color(QPalette::Active, QPalette::Base),
             QColor(255, 255, 255));
    // Filling the lists and boxes while loading must not look like an operator's edit, so none of
    // the editing flags may be set yet.
    QVERIFY(!h.program->Workflow().Flags().SelectionGuard &&
            !h.program->Workflow().Flags().UserEditingSelection &&
            !h.program->Workflow().Flags().ZeroValueEdited && !h.program->Workflow().Flags().SpanValueEdited);

    const QStringList keys{"SentMsg",    "RecvMsg",      "RetryTimes", "DeviceStatus",
                           "DeviceType", "NextSerialNo", "OTP"};
    const auto panels = w.statusBar()->findChildren<StatusPanel*>();
    QCOMPARE(panels.size(), keys.size());
    int x = -1;
    for (const QString& key : keys) {
        StatusPanel* panel = w.Panel(key);
        QVERIFY2(panel, qPrintable(key));
        // The starting value of -1 lets the first panel stand at the very left edge.
        QVERIFY(panel->x() > x); // in this order, left to right
        x = panel->x();
        const bool fits = key == "DeviceStatus" || key == "OTP";
        // The status and OTP panels grow with their texts and have 96 pixels as their least width;
        // the other five are exactly that wide.
        QCOMPARE(panel->FitsContents(), fits);
        if (!fits)
            QCOMPARE(panel->width(), 96);
        QVERIFY(panel->width() >= 96);
    }
    // An unknown key gives null and makes no panel.
    QVERIFY(!w.Panel(QStringLiteral("NoSuchKey")));
}

// The edition's profile hides the service items and frames; service mode
// (the command line's) keeps everything shown. The trend and records windows
// are ours, beside the profile's items: they stay shown in both.
void TestFrmMain::editionProfileAgainstServiceMode_data() {
    QTest::addColumn<bool>("service");
    // of the two menus, without the trend, check, records, pressure controller and automatic calibration
    // items
    QTest::addColumn<QStringList>("shown");
    // The order counts: the texts are compared as they stand, first in the settings menu and then
    // in the view menu.
    QTest::newRow("edition profile") << false << QStringList{"通讯端口(&C)", "显示大图(&B)", "数据列表(&D)"};
    QTest::newRow("service mode") << true << QStringList{"通讯端口(&C)", "调试板标定(&S)", "显示大图(&B)",
                                                         "通讯纪录(&L)", "数据列表(&D)",   "设置参数(&S)",
                                                         "实时数据(&R)", "设备参数(&P)"};
}

void TestFrmMain::editionProfileAgainstServiceMode() {
    QFETCH(bool, service);
    QFETCH(QStringList, shown);
    Harness h({}, service);
    frmMain& w = *h.window;
    QCOMPARE(h.program->Options().service, service);
    // The two frames and the five items in the loop below follow service mode alone; nothing else
    // in this test changes them.
    QCOMPARE(w.frameUserBank->isHidden(), !service);
    QCOMPARE(w.frameUserSetting->isHidden(), !service);
    QCOMPARE(w.frameUserBank->title(), QStringLiteral("用户设置区"));
    QCOMPARE(w.frameUserSetting->title(), QStringLiteral("参数设置"));
    for (QAction* item : {w.mnuDeviceSet, w.mnuLogger, w.mnuSavedSetting, w.mnuRealData, w.mnuDeviceParam})
        QVERIFY2(item->isVisible() == service, qPrintable(item->objectName()));
    for (QAction* item : {w.mnuSettingComm, w.mnuShowBigWindow, w.mnuDataView, w.mnuTrend, w.mnuCheck,
                          w.mnuControllerSettings, w.mnuAutoCalibration})
        QVERIFY2(item->isVisible(), qPrintable(item->objectName()));
    // Shown while the program has records: always in a build with them (the
    // records are on unless the settings file turns them off).
    QCOMPARE(w.mnuRecords->isVisible(), h.program->Records() != nullptr);
    QCOMPARE(w.mnuOperator->isVisible(), h.program->Records() != nullptr);
    QCOMPARE(w.mnuSetting->title(), QStringLiteral("设置(&S)"));
    QCOMPARE(w.mnuView->title(), QStringLiteral("视图(&V)"));
    // Collects the visible items of both menus except the six the expected lists leave out, so an
    // item that appears unexpectedly fails the comparison.
    QStringList visible;
    for (QMenu* menu : {w.mnuSetting, w.mnuView}) {
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && action != w.mnuTrend && action != w.mnuCheck &&
                action != w.mnuRecords && action != w.mnuControllerSettings &&
                action != w.mnuAutoCalibration && action != w.mnuOperator)
                visible << action->text();
            // Checked for hidden items as well: no menu item may carry a keyboard shortcut of its
            // own.
            QVERIFY(action->shortcut().isEmpty());
        }
    }
    QCOMPARE(visible, shown);
    QCOMPARE(w.mnuView->actions().last(), w.mnuRecords);
    QCOMPARE(w.mnuRecords->text(), QStringLiteral("校准记录(&H)"));
    QCOMPARE(w.mnuControllerSettings->text(), QStringLiteral("压力控制器(&P)"));
    QCOMPARE(w.mnuAutoCalibration->text(), QStringLiteral("自动校准(&A)"));
}

// A stored port outside 1 to 11 selects nothing and shows an empty text; it is not moved to the
// nearest port.
void TestFrmMain::portListFollowsSettingsFile_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("no file") << QByteArray() << 0 << "COM1";
    QTest::newRow("port 3") << QByteArray("[Setting]\nCommPort=3\n") << 2 << "COM3";
    QTest::newRow("port 11") << QByteArray("[Setting]\nCommPort=11\n") << 10 << "COM11";
    QTest::newRow("port 0") << QByteArray("[Setting]\nCommPort=0\n") << -1 << "";
    QTest::newRow("port 12") << QByteArray("[Setting]\nCommPort=12\n") << -1 << "";
}

void TestFrmMain::portListFollowsSettingsFile() {
    QFETCH(QByteArray, ini);
    QFETCH(int, index);
    QFETCH(QString, text);
    Harness h(ini);
    QCOMPARE(h.window->coCom->currentIndex(), index);
    QCOMPARE(h.window->coCom->currentText(), text);
}

void TestFrmMain::windowPositionFromSettingsFile() {
    // The file holds twips, 15 to a pixel: left 3000.5 gives 200 and Top 1500 gives 100. A
    // fraction in the file is accepted.
    Harness h("[MainView]\nTop=1500\nleft=3000.5\n");
    QCOMPARE(h.window->pos(), QPoint(200, 100));
    // A position off the screen, up to the largest the file can hold, converts
    // without overflow and is brought onto the screen before the window shows;
    // closing saves where it was shown.
    for (const char* stored :
         {"[MainView]\nTop=16000\nleft=25000\n", "[MainView]\nTop=2147483647\nleft=2147483647\n",
          "[MainView]\nTop=0\nleft=100000\n"}) {
        // A window of its own for each stored position, since the position is taken at the start.
        Harness far(stored);
        const QRect area = far.window->screen()->availableGeometry();
        QVERIFY2(area.contains(far.window->pos()), stored);
        const QPoint shown = far.window->pos();
        far.window->close();
        QSettings ini(far.dir.filePath(QStringLiteral("DVK3E.INI")), QSettings::IniFormat);
        // The saved values are the shown position turned back into twips, so the position off the
        // screen is gone from the file after one run.
        QCOMPARE(ini.value(QStringLiteral("MainView/Top")).toInt(), TwipsFromPixels(shown.y()));
        QCOMPARE(ini.value(QStringLiteral("MainView/left")).toInt(), TwipsFromPixels(shown.x()));
    }
}

// A panel on its own, without the main window, held at 60 pixels so that the short text fits and
// the two longer ones do not.
void TestFrmMain::cutPanelTextsAreWholeInTheirToolTips() {
    StatusPanel panel(QStringLiteral("DeviceType"));
    panel.SetWidthRule(false, 60);
    panel.resize(60, 20);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* text = panel.findChild<PanelText*>();
    QVERIFY(text != nullptr);
    struct Case {
        const char* text;
        bool cut;
    };
    for (const Case& c : {Case{"Span:18.526 mV", true}, Case{"SN:1", false}, Case{"稳定 (0.003 mA)", true}}) {
        const QString whole = QString::fromUtf8(c.text);
        panel.SetText(whole);
        // CutText gives the whole text when it does not fit and an empty string when it does.
        QCOMPARE(panel.CutText(), c.cut ? whole : QString());
        // A tool tip takes a moment to disappear. Without this wait the tip of the case before
        // could be taken for the tip of this one.
        QToolTip::hideText();
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 5000);
        const QPoint at(2, 2);
        // The help event is sent straight to the text, which spares the test the hover delay and a
        // real pointer.
        QHelpEvent help(QEvent::ToolTip, at, text->mapToGlobal(at));
        QApplication::sendEvent(text, &help);
        if (c.cut) {
            QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
            QCOMPARE(QToolTip::text(), whole);
        } else {
            QVERIFY(!QToolTip::isVisible());
        }
    }
    QToolTip::hideText();
}

// Two windows with the same settings, one file writable and one read-only. The first shows no note
// and serves as the pattern for the panels of the second.
void TestFrmMain::settingsLeftAloneAreSaidInTheStatusBar() {
    const QByteArray ini("[Setting]\r\nCommPort=3\r\n");
    Harness writable(ini);
    QVERIFY(!writable.window->statusBar()->findChild<QLabel*>(QStringLiteral("settingsNote")));

    // No write permission for anyone, the owner included.
    Harness h(ini, false, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    frmMain& w = *h.window;
    h.Pass();
    writable.Pass();
    auto* note = w.statusBar()->findChild<QLabel*>(QStringLiteral("settingsNote"));
    QVERIFY(note != nullptr);
    QCOMPARE(note->text(), QStringLiteral("设置文件只读，设置不会保存"));
    QVERIFY(note->isVisible());
    // Squeezed by the panels, it says itself whole once, as a tool tip, which stays its text.
    QCOMPARE(note->toolTip(), note->text());
    // The note is squeezed when the status bar lays itself out, which takes some runs of the event
    // loop, so the condition is retried.
    QTRY_VERIFY_WITH_TIMEOUT(
        note->fontMetrics().horizontalAdvance(note->text()) > note->contentsRect().width(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
    QCOMPARE(QToolTip::text(), note->text());
    QToolTip::hideText();
    // The stored port is used all the same.
    QCOMPARE(w.coCom->currentText(), QStringLiteral("COM3"));
    // The seven keyed panels keep their texts, places and sizes; the note
    // stands after them once the bar has laid itself out.
    const auto laidOutAlike = [&] {
        // Compares text and geometry of each panel with the writable window's, and keeps the
        // rightmost edge so that the note can be checked to begin beyond it.
        int right = 0;
        for (const char* key :
             {"SentMsg", "RecvMsg", "RetryTimes", "DeviceStatus", "DeviceType", "NextSerialNo", "OTP"}) {
            StatusPanel* panel = w.Panel(QString::fromLatin1(key));
            StatusPanel* plain = writable.window->Panel(QString::fromLatin1(key));
            if (!panel || !plain || !panel->isVisible() || panel->Text() != plain->Text() ||
                panel->geometry() != plain->geometry())
                return false;
            right = std::max(right, panel->geometry().right());
        }
        return note->geometry().left() > right && note->width() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(laidOutAlike(), 5000);

    // Closing writes nothing.
    w.close();
    // Byte for byte the same, so neither the port nor the window position was added.
    QFile file(h.dir.filePath(QStringLiteral("DVK3E.INI")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), ini);
}

// The one test here that leaves the display refresh and the communication tick to the timers from
// the start; the expectations are therefore retried, not read at once.
void TestFrmMain::timersArePreciseAndDriveThePasses() {
    Harness h;
    frmMain& w = *h.window;
    for (QTimer* timer : {w.tmCommProcess, w.tmDataRefresh}) {
        QCOMPARE(timer->interval(), 50);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    }
    // The harness stopped both timers, so they are started again.
    w.tmCommProcess->start();
    w.tmDataRefresh->start();
    QTRY_COMPARE_WITH_TIMEOUT(w.Panel("SentMsg")->Text(), QStringLiteral("Send:0"), 5000);
    QCOMPARE(w.Panel("DeviceStatus")->Text(), QStringLiteral("状态: 空闲"));
    QCOMPARE(w.Panel("OTP")->Text(), QStringLiteral("设置区:0  设置次数:0"));
    // Connected, the communication tick sends the first read request.
    w.coOpenCom->click();
    QTRY_VERIFY_WITH_TIMEOUT(!h.port.written.empty(), 5000);
    // A Modbus read from device 01, function 03: start at register 0, count hex 50, which is 80
    // registers.
    QCOMPARE(Q(h.port.written.front()), Q(AppendCrc("010300000050")));
    QTRY_COMPARE_WITH_TIMEOUT(w.Panel("SentMsg")->Text(), QStringLiteral("Send:1"), 5000);
}

// Walks one board through the whole procedure. The numbers in the comments are the workflow's
// states; each part builds on the one before, so the parts cannot be reordered.
void TestFrmMain::renderingOfEachWorkflowState() {
    Harness h;
    frmMain& w = *h.window;
    h.Pass();
    // 0: port closed.
    QVERIFY(w.coCom->isEnabled());
    QVERIFY(w.lblValue->isHidden());
    QVERIFY(w.txtADCConv->isHidden());
    QVERIFY(w.frameDebug->isHidden());
    // Without a port there is no board to search, so the button stays disabled until state 2.
    QVERIFY(!w.cmSearch->isEnabled());

    // 1: connected, no identity yet.
    h.Connect();
    // The port is open but the image still holds no identity, so the program waits and the lists
    // stay closed.
    QCOMPARE(h.program->State(), WorkflowState::WaitingDevice);
    QCOMPARE(w.coOpenCom->text(), QStringLiteral("&C关闭串口"));
    QCOMPARE(w.PortLED->BackColour(), QColor(255, 0, 0));
    QVERIFY(!w.coCom->isEnabled());
    QVERIFY(!w.cmPortInc->isEnabled());
    QVERIFY(!w.cboDeviceType->isEnabled());
    QVERIFY(w.frameDebug->isHidden());

    // 2: the identity shows, the value display and the device-type list open.
    h.BoardKnown();
    QCOMPARE(h.program->State(), WorkflowState::DeviceFound);
    // The words of the number are shown from the last to the first within the pair, as set in
    // BoardKnown; the rest is zero.
    QCOMPARE(w.txtSerialNo->text(), QStringLiteral("设备ID号: 004700310000000000000000"));
    QVERIFY(!w.lblValue->isHidden());
    QVERIFY(!w.txtADCConv->isHidden());
    QCOMPARE(w.txtADCConv->text(), QStringLiteral("0.000"));
    QVERIFY(w.cmSearch->isEnabled());
    QVERIFY(w.cboDeviceType->isEnabled());
    QVERIFY(w.frameDebug->isHidden());
    // The version follows in the caption and is left out of the comparison.
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("压力变送器调试软件--Local Version")));

    // 3: selections confirmed by the board.
    ChooseItem(w.cboDeviceType, 1);
    ChooseItem(w.cboFunctionSelect, 1);
    ChooseItem(w.cboDeviceSubType, 1);
    h.BoardConfirms(257);
    QCOMPARE(h.program->State(), WorkflowState::ZeroReady);
    QVERIFY(!w.frameDebug->isHidden());
    QVERIFY(w.cmZeroCalcu->isEnabled());
    // One step button at a time becomes available: the next needs the flag of the step before.
    QVERIFY(!w.cmGainCalcu->isEnabled());
    QCOMPARE(TextColour(w.txtCalcuZero), QColor(0, 0, 255));
    QVERIFY(w.txtHighSpeedWarnning->isHidden());
    QCOMPARE(w.Panel("DeviceType")->Text(), QStringLiteral("Type:Unknown"));

    // 4: zero calibration running on the board.
    w.cmZeroCalcu->click();
    // The click itself changes the state, before the board has reported anything.
    QCOMPARE(h.program->State(), WorkflowState::ZeroCalibrating);
    h.Image().SetWord(Reg::StepFlags, 0x01);
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Running);
    h.Pass();
    for (QPushButton* step : {w.cmZeroCalcu, w.cmGainCalcu, w.cmCalcuCorrect, w.cmWriteOTP})
        QVERIFY(!step->isEnabled());
    for (QTextEdit* hint : {w.txtCalcuZero, w.txtCalcuSpan, w.txtCalcuCorrect, w.txtWriteOTP})
        QCOMPARE(TextColour(hint), QColor(128, 128, 128));
    QVERIFY(!w.cboDeviceType->isEnabled());
    QVERIFY(!w.cboFunctionSelect->isEnabled());
    QVERIFY(!w.txtVinZero->isHidden());
    // The seconds of the step follow the specified text, and the pointer is busy.
    QVERIFY2(QRegularExpression(QStringLiteral("^状态:紧张作业中 \\d+ s$"))
                 .match(w.Panel("DeviceStatus")->Text())
                 .hasMatch(),
             qPrintable(w.Panel("DeviceStatus")->Text()));
    // The override cursor belongs to the whole application. It is checked here and must be gone
    // again once the step is done, or the pointer would stay busy over other windows.
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);

    // 5: zero done.
    h.Image().SetWord(Reg::StepFlags, 0x02);
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Done);
    h.Pass();
    QCOMPARE(h.program->State(), WorkflowState::ZeroDone);
    // A finished step may be repeated, so the zero button stays enabled beside the next one.
    QVERIFY(w.cmZeroCalcu->isEnabled());
    QVERIFY(w.cmGainCalcu->isEnabled());
    QVERIFY(!w.cmCalcuCorrect->isEnabled());
    QCOMPARE(TextColour(w.txtCalcuSpan), QColor(0, 0, 255));
    QCOMPARE(w.Panel("DeviceStatus")->Text(), QStringLiteral("状态:作业完成"));
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // 7: span done; the scale readout shows.
    w.cmGainCalcu->click();
    h.Image().SetWord(Reg::StepFlags, 0x08);
    h.Pass();
    QCOMPARE(h.program->State(), WorkflowState::SpanDone);
    h.Pass(); // the readouts follow the state the pass starts with
    QVERIFY(w.cmCalcuCorrect->isEnabled());
    QVERIFY(!w.cmWriteOTP->isEnabled());
    QCOMPARE(TextColour(w.txtCalcuCorrect), QColor(0, 0, 255));
    QVERIFY(!w.txtGT->isHidden());
    QVERIFY(w.txtGT->text().startsWith(QStringLiteral("Scale:")));

    // 9: correction done; the write instruction turns red.
    w.cmCalcuCorrect->click();
    h.Image().SetWord(Reg::StepFlags, 0x20);
    h.Pass();
    QCOMPARE(h.program->State(), WorkflowState::CorrectionDone);
    QVERIFY(w.cmWriteOTP->isEnabled());
    QCOMPARE(TextColour(w.txtWriteOTP), QColor(255, 0, 0));

    // 11: the write is sent; the window keeps what state 9 showed, except
    // that the write button takes no press until the board has answered.
    w.cmWriteOTP->click();
    QCOMPARE(h.program->State(), WorkflowState::OtpWriting);
    // Checked before and after a pass: the click disables the button at once, and the refresh must
    // not enable it again while the board has not answered.
    QVERIFY(!w.cmWriteOTP->isEnabled());
    h.Pass();
    QVERIFY(!w.cmWriteOTP->isEnabled());
    QVERIFY(w.cmZeroCalcu->isEnabled());
    QCOMPARE(TextColour(w.txtWriteOTP), QColor(255, 0, 0));

    // Back to 0 on disconnect.
    w.coOpenCom->click();
    h.Pass();
    QCOMPARE(h.program->State(), WorkflowState::PortClosed);
    // After a disconnect the caption has its access key in front, unlike the caption of the
    // layout, which ends in "(&O)".
    QCOMPARE(w.coOpenCom->text(), QStringLiteral("&O连接调试器"));
    QCOMPARE(w.PortLED->BackColour(), QColor(0, 0, 0));
    QVERIFY(w.frameDebug->isHidden());
    QVERIFY(w.coCom->isEnabled());
}

// A failed step must leave a way to try again, and the colour of the write button must follow its
// flag in both directions.
void TestFrmMain::stepFailureAndOtpRefusal() {
    Harness h;
    frmMain& w = *h.window;
    ReachZeroReady(h);
    w.cmZeroCalcu->click();
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Failed);
    h.Image().SetWord(Reg::ErrorCode, 0x00A5);
    h.Pass();
    // The error takes the state from 4 back to 3, where the zero button can be pressed again.
    QCOMPARE(h.program->State(), WorkflowState::ZeroReady);
    QCOMPARE(w.Panel("DeviceStatus")->Text(), QStringLiteral("状态:作业出错 0x00A5"));
    QVERIFY(w.cmZeroCalcu->isEnabled());

    // Bit 0x80 of the step flags turns the write button red; without it the button gets back the
    // system colour.
    h.Image().SetWord(Reg::StepFlags, 0x80);
    h.Pass();
    QCOMPARE(w.cmWriteOTP->palette().color(QPalette::Active, QPalette::Button), QColor(255, 0, 0));
    h.Image().SetWord(Reg::StepFlags, 0);
    h.Pass();
    QCOMPARE(w.cmWriteOTP->palette().color(QPalette::Active, QPalette::Button),
             QApplication::palette().color(QPalette::Button));
}

// All registers are set first and shown by a single pass, so the panels are checked together.
void TestFrmMain::statusPanelsAndPictures() {
    Harness h;
    frmMain& w = *h.window;
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Failed);
    h.Image().SetWord(Reg::ErrorCode, 0x00A5);
    // 0x0500 has bits 8 and 10 set, which tick the first and third boxes. The count shown is 3,
    // the place of the highest bit, and not the number of set bits, which is two.
    h.Image().SetWord(Reg::BankFlags, 0x0500);
    // Here the high word comes first, unlike in the device number: 0x0001 and 0x86A0 make 0x186A0,
    // which is 100000.
    h.Image().SetWord(Reg::BoardSerialNumber, 0x0001);
    h.Image().SetWord(Reg::BoardSerialNumber + 1, 0x86A0);
    h.Pass();
    StatusPanel* status = w.Panel("DeviceStatus");
    QCOMPARE(status->Text(), QStringLiteral("状态:作业出错 0x00A5"));
    QCOMPARE(status->Picture(), QStringLiteral("Error.ico"));
    QVERIFY(status->HasPicture());
    StatusPanel* otp = w.Panel("OTP");
    QCOMPARE(otp->Text(), QStringLiteral("设置区:0  设置次数:3"));
    QVERIFY(otp->HasPicture());
    QCOMPARE(w.Panel("NextSerialNo")->Text(), QStringLiteral("SN:100000"));
    QVERIFY(w.chkOTP[0]->isChecked());
    QVERIFY(!w.chkOTP[1]->isChecked());
    QVERIFY(w.chkOTP[2]->isChecked());

    // Busy keeps the error picture; idle clears it.
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Running);
    h.Pass();
    QVERIFY(status->HasPicture());
    h.Image().SetWord(Reg::OperationStatus, 0);
    // With just the lowest of these bits left the OTP panel must lose its picture again.
    h.Image().SetWord(Reg::BankFlags, 0x0100);
    h.Pass();
    QCOMPARE(status->Text(), QStringLiteral("状态: 空闲"));
    QVERIFY(!status->HasPicture());
    QVERIFY(!otp->HasPicture());
}

// The counters change on every pass: that must repaint their own text and
// not make the status bar lay out (and so repaint) all of its panels.
void TestFrmMain::aNewPanelTextLaysNothingOutAgain() {
    Harness h;
    frmMain& w = *h.window;
    h.Pass();
    // Layout requests left over from the first pass are delivered before the counting starts.
    QCoreApplication::processEvents();
    // Counts the layout requests that reach the status bar. It returns false so that the events
    // still take effect.
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::LayoutRequest ? 1 : 0;
            return false;
        }
    } requests;
    w.statusBar()->installEventFilter(&requests);
    StatusPanel* sent = w.Panel(QStringLiteral("SentMsg"));
    // Texts of different lengths, the empty one included: a plain label would ask for a new layout
    // when its size hint changes.
    for (const char* text : {"Send:9", "Send:10", "Send:123456", ""})
        sent->SetText(QString::fromLatin1(text));
    // Layout requests are posted, not sent, so they would arrive, and be counted, during this
    // call.
    QCoreApplication::processEvents();
    QCOMPARE(requests.count, 0);
    QCOMPARE(sent->Text(), QString());

    // With a picture, the text starts right of it, inside the frame.
    StatusPanel* status = w.Panel(QStringLiteral("DeviceStatus"));
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Failed);
    h.Pass();
    QVERIFY(status->HasPicture());
    // The picture is held by a QLabel and the text by a PanelText, so the two can be found by
    // their types.
    const auto* picture = status->findChild<QLabel*>();
    const auto* text = status->findChild<PanelText*>();
    QVERIFY(picture && !picture->pixmap().isNull() && text);
    QVERIFY(picture->geometry().right() < text->geometry().left());
    QVERIFY(status->contentsRect().contains(text->geometry()));
    QCOMPARE(text->Text(), status->Text());
}

// A panel's text looks exactly as a plain label with the same font, palette
// and size would show it.
void TestFrmMain::aPanelTextPaintsAsALabelWould() {
    // The comparison is made pixel by pixel against a real label that gets the same text.
    Harness h;
    StatusPanel* panel = h.window->Panel(QStringLiteral("DeviceStatus"));
    auto* text = panel->findChild<PanelText*>();
    QVERIFY(text);
    // As a child of the panel the label inherits the same font and palette as the text beside it.
    QLabel label(panel);
    label.setTextFormat(Qt::PlainText);
    // The label has to fill its own background, or the two images would differ where no letter is
    // drawn.
    label.setAutoFillBackground(true);
    label.setGeometry(text->geometry());
    for (const QString& shown :
         {QStringLiteral("Send:0"), QStringLiteral("Recv:4294967295"), QStringLiteral("状态:作业出错 0x0000"),
          QStringLiteral("שלום 12"), QString()}) {
        // The cases include Chinese, Hebrew mixed with digits, which is laid out from right to
        // left, and an empty text.
        text->SetText(shown);
        label.setText(shown);
        QCOMPARE(text->grab().toImage(), label.grab().toImage());
        QCOMPARE(text->accessibleName(), shown);
    }
    // The disabled state has its own text colours, which must agree as well.
    text->setEnabled(false);
    label.setEnabled(false);
    text->SetText(QStringLiteral("Retry: 3"));
    label.setText(QStringLiteral("Retry: 3"));
    QCOMPARE(text->grab().toImage(), label.grab().toImage());
}

// An empty picture folder must cost neither panel its text. The error code is not set, so it shows
// as 0x0000, and bit 11 of the bank flags gives the count of 4.
void TestFrmMain::missingPictureCostsOnlyThePicture() {
    Harness h;
    QTemporaryDir empty;
    h.window->SetPictureFolder(empty.path());
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Failed);
    h.Image().SetWord(Reg::BankFlags, 0x0800);
    h.Pass();
    QCOMPARE(h.window->Panel("DeviceStatus")->Text(), QStringLiteral("状态:作业出错 0x0000"));
    QVERIFY(!h.window->Panel("DeviceStatus")->HasPicture());
    QCOMPARE(h.window->Panel("OTP")->Text(), QStringLiteral("设置区:0  设置次数:4"));
    QVERIFY(!h.window->Panel("OTP")->HasPicture());
}

// The warning comes and goes with every line lost and found again: its
// picture is the one read the first time, not a new one each time (each new
// one stayed in Qt's pixmap cache). A file missing at first is shown once there.
void TestFrmMain::aPictureIsReadOnceHoweverOftenItComesBack() {
    StatusPanel panel(QStringLiteral("DeviceStatus"));
    // The cache key names the pixel data. Copies of one pixmap share it, while a pixmap loaded
    // anew gets another, so equal keys show that the file was not read again.
    const auto shown = [&] { return panel.findChild<QLabel*>()->pixmap().cacheKey(); };
    panel.SetPicture(QStringLiteral("Warning.ico"), IconFolder);
    QVERIFY(panel.HasPicture());
    const qint64 first = shown();
    for (int i = 0; i < 100; ++i) {
        panel.SetPicture(QString(), IconFolder);
        QVERIFY(!panel.HasPicture());
        panel.SetPicture(QStringLiteral("Warning.ico"), IconFolder);
        QCOMPARE(shown(), first);
    }
    panel.SetPicture(QStringLiteral("Error.ico"), IconFolder);
    // A different file must not be answered with the picture kept for the first.
    QVERIFY(shown() != first);

    QTemporaryDir later;
    // The same file name in another folder: the picture kept from the icon folder must not be
    // shown for it. The failed attempt is not remembered either, for once the file is copied the
    // same call finds it.
    panel.SetPicture(QStringLiteral("Warning.ico"), later.path());
    QVERIFY(!panel.HasPicture());
    QVERIFY(QFile::copy(IconFolder + QStringLiteral("/Warning.ico"),
                        later.filePath(QStringLiteral("Warning.ico"))));
    panel.SetPicture(QStringLiteral("Warning.ico"), later.path());
    QVERIFY(panel.HasPicture());
}

// The input polarity button turns red and back on every reconnect. Each
// setPalette gives a new cache key, under which the style would keep a new
// picture of the button; the button paints with the palette it kept for
// those colours, and still in the colour it has now.
void TestFrmMain::aButtonsColoursComingBackPaintWithTheKeptPalette() {
    KeptPaletteButton button(QStringLiteral("输入取反"));
    button.resize(80, 25);
    // Both the active and the inactive colours are set, because the button is painted here without
    // being part of an active window.
    const auto paintIn = [&](const QColor& colour) {
        QPalette palette = button.palette();
        palette.setColor(QPalette::Active, QPalette::Button, colour);
        palette.setColor(QPalette::Inactive, QPalette::Button, colour);
        button.setPalette(palette);
        return button.grab().toImage();
    };
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QImage red = paintIn(Qt::red);
    const QImage plain = paintIn(face);
    QVERIFY(red != plain);
    for (int i = 0; i < 50; ++i) {
        // Comparing with the first image of each colour shows that a kept palette is not mixed up
        // with the other one.
        QCOMPARE(paintIn(Qt::red), red);
        QCOMPARE(paintIn(face), plain);
    }
    // After more than a hundred paints two palettes are kept, one for each colour, although
    // setPalette was called every time.
    QCOMPARE(button.KeptCount(), 2);
    // Many colours: no more than KeptPalettes are kept.
    for (int i = 0; i < 3 * KeptPaletteButton::KeptPalettes; ++i)
        paintIn(QColor(i, 0, 0));
    // Three times as many colours as may be kept: the count has to stop at the limit, or it would
    // grow with each new colour.
    QCOMPARE(button.KeptCount(), KeptPaletteButton::KeptPalettes);
}

// Portable use and Windows keep the pictures beside the executable; an
// installed program has them in ../share/dvk3e from its bin folder.
void TestFrmMain::picturesBesideTheProgramThenInstalled_data() {
    QTest::addColumn<QStringList>("beside");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("folder"); // where they are taken from, under the prefix
    QTest::addColumn<bool>("found");
    // The list of pictures comes from the program, so a new picture is covered without a change
    // here.
    const QStringList all = StatusPictureFiles();
    const QStringList none;
    const QString bin = QStringLiteral("bin");
    const QString share = QStringLiteral("share/dvk3e");
    QTest::newRow("beside wins") << all << all << bin << true;
    QTest::newRow("beside only") << all << none << bin << true;
    QTest::newRow("installed layout") << none << all << share << true;
    // A folder is taken when it holds the whole set. One picture beside the program does not win
    // over a complete installed folder.
    QTest::newRow("one beside, all installed")
        << QStringList{QStringLiteral("Error.ico")} << all << share << true;
    // With no complete folder the answer is the one beside the program, with found false.
    QTest::newRow("neither") << none << none << bin << false;
    QTest::newRow("neither whole") << QStringList{QStringLiteral("Warning.ico")}
                                   << QStringList{QStringLiteral("Error.ico")} << bin << false;
}

void TestFrmMain::picturesBesideTheProgramThenInstalled() {
    QFETCH(QStringList, beside);
    QFETCH(QStringList, installed);
    QFETCH(QString, folder);
    QFETCH(bool, found);
    QTemporaryDir root;
    const QDir prefix(root.path());
    QVERIFY(prefix.mkpath(QStringLiteral("bin")) && prefix.mkpath(QStringLiteral("share/dvk3e")));
    // The QVERIFY in this lambda leaves just the lambda when it fails; the test goes on but is
    // marked as failed.
    const auto place = [](const QStringList& files, const QString& to) {
        for (const QString& file : files)
            QVERIFY(QFile::copy(IconFolder + QLatin1Char('/') + file, to + QLatin1Char('/') + file));
    };
    place(beside, prefix.filePath(QStringLiteral("bin")));
    place(installed, prefix.filePath(QStringLiteral("share/dvk3e")));

    // The search is given the program's own folder and finds the installed one from there.
    const PictureFolder pictures = FindPictureFolder(prefix.filePath(QStringLiteral("bin")));
    QCOMPARE(pictures.found, found);
    // Canonical paths are compared, since the folder found may be written with ".." in it.
    QCOMPARE(QDir(pictures.path).canonicalPath(), QDir(prefix.filePath(folder)).canonicalPath());

    // The window shows the pictures that folder has; a missing one costs that picture alone.
    const QStringList shown = folder == QLatin1String("bin") ? beside : installed;
    Harness h;
    h.window->SetPictureFolder(pictures.path);
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Failed);
    h.Image().SetWord(Reg::BankFlags, 0x0800);
    h.Pass();
    QCOMPARE(h.window->Panel("DeviceStatus")->Text(), QStringLiteral("状态:作业出错 0x0000"));
    // In the row "neither whole" Warning.ico alone lies in bin, so the status panel has no picture
    // while the OTP panel has one.
    QCOMPARE(h.window->Panel("DeviceStatus")->HasPicture(), shown.contains(QStringLiteral("Error.ico")));
    QCOMPARE(h.window->Panel("OTP")->Text(), QStringLiteral("设置区:0  设置次数:4"));
    QCOMPARE(h.window->Panel("OTP")->HasPicture(), shown.contains(QStringLiteral("Warning.ico")));
}

// The state is the one expected after the click: a search stays in state 3, a zero calibration
// goes to state 4.
void TestFrmMain::clickReachesHandlerAndBoard_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("state");
    QTest::newRow("search") << "cmSearch" << 0x4001 << 3;
    QTest::newRow("zero") << "cmZeroCalcu" << 0x5000 << 4;
}

void TestFrmMain::clickReachesHandlerAndBoard() {
    QFETCH(QString, button);
    QFETCH(int, command);
    QFETCH(int, state);
    Harness h;
    ReachZeroReady(h);
    // A finished status from an earlier step is put in first. The last check shows that the click
    // clears it, so an old result cannot be taken for the new step's.
    h.Image().SetWord(Reg::OperationStatus, OpStatus::Done);
    QTest::mouseClick(h.window->findChild<QPushButton*>(button), Qt::LeftButton);
    // The command goes to register 190, either already sent or still in the queue.
    QVERIFY(h.Wrote(WriteFrame(190, static_cast<std::uint16_t>(command))));
    QCOMPARE(StateNumber(h.program->State()), state);
    QCOMPARE(h.Image().OperationStatus(), std::uint16_t{0});
}

// From the choice of a type to the range written to the board, with both frames checked.
void TestFrmMain::listChoicesWriteCodeAndRange() {
    Harness h;
    frmMain& w = *h.window;
    h.Connect();
    h.BoardKnown();
    ChooseItem(w.cboDeviceType, 1);
    QCOMPARE(w.cboFunctionSelect->count(), 11);
    QVERIFY(w.cboFunctionSelect->isEnabled());
    ChooseItem(w.cboFunctionSelect, 4); // A4(0~5V)
    QVERIFY(h.Wrote(WriteFrame(190, 0x3104)));
    // Picking an item ends the editing that opening the list began.
    QVERIFY(!h.program->Workflow().Flags().UserEditingSelection);
    QCOMPARE(w.cboDeviceSubType->itemText(2), QStringLiteral("0.5-4.5V"));
    ChooseItem(w.cboDeviceSubType, 2);
    // A Modbus write of two registers from hex 8A: function 10, count 2, 4 bytes of data. 01F4 is
    // 500 and 1194 is 4500, the range 0.5 to 4.5 V in thousandths.
    QVERIFY(h.Wrote(AppendCrc("0110008A00020401F41194")));
    QCOMPARE(w.cboDeviceSubType->currentText(), QStringLiteral("0.5-4.5V"));
    // A fixed range shows its zero value but does not let it be changed.
    QVERIFY(!w.txtZeroValue->isHidden());
    QVERIFY(!w.txtZeroValue->isEnabled());
}

// The editing flag has to rise as soon as a list is opened or text is typed, not when an item is
// picked.
void TestFrmMain::dropDownAndTypedTextMarkEditing() {
    Harness h;
    frmMain& w = *h.window;
    h.Connect();
    h.BoardKnown();
    QVERIFY(!h.program->Workflow().Flags().UserEditingSelection);
    w.cboDeviceType->showPopup();
    QVERIFY(h.program->Workflow().Flags().UserEditingSelection);
    w.cboDeviceType->hidePopup();

    ChooseItem(w.cboDeviceType, 1);
    ChooseItem(w.cboFunctionSelect, 1);
    QVERIFY(!h.program->Workflow().Flags().UserEditingSelection);
    w.cboFunctionSelect->setFocus();
    w.cboFunctionSelect->lineEdit()->selectAll();
    QTest::keyClicks(w.cboFunctionSelect->lineEdit(), QStringLiteral("x"));
    QVERIFY(h.program->Workflow().Flags().UserEditingSelection);
    // Typed text reaches the view with no item selected, so the next pass writes the same text
    // back and the operator's input stays.
    QCOMPARE(Q(h.View().cboFunctionSelect.text), QStringLiteral("x"));
    QCOMPARE(h.View().cboFunctionSelect.selectedIndex, -1);
    h.Pass();
    QCOMPARE(w.cboFunctionSelect->currentText(), QStringLiteral("x"));

    // Opening the list over typed text and picking an item is one choice.
    ChooseItem(w.cboFunctionSelect, 4);
    const auto frames = h.Writes();
    // Exactly one write of the code: the typed text, the opened list and the click must not each
    // send their own.
    QCOMPARE(std::count(frames.begin(), frames.end(), WriteFrame(190, 0x3104)), 1);
    QCOMPARE(h.View().cboFunctionSelect.selectedIndex, 4);
}

void TestFrmMain::typedRangeIsAChoiceOnceConfirmed_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("confirmKey"); // Enter, or Tab: the focus leaves the list
    QTest::addColumn<int>("index");      // selected afterwards
    QTest::newRow("enter") << "4-20mA" << int(Qt::Key_Return) << 1;
    // The index is -1 where the text names no item. The match is exact: "4-20ma" and "4-20 mA"
    // both differ from "4-20mA".
    QTest::newRow("focus out") << "4-20mA" << int(Qt::Key_Tab) << 1;
    QTest::newRow("enter, no such item") << "4-20ma" << int(Qt::Key_Return) << -1;
    QTest::newRow("focus out, no such item") << "4-20 mA" << int(Qt::Key_Tab) << -1;
}

void TestFrmMain::typedRangeIsAChoiceOnceConfirmed() {
    QFETCH(QString, typed);
    QFETCH(int, confirmKey);
    QFETCH(int, index);
    Harness h;
    frmMain& w = *h.window;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    h.Connect();
    h.BoardKnown();
    ChooseItem(w.cboDeviceType, 1);
    ChooseItem(w.cboFunctionSelect, 1); // A1(4~20mA): "选择量程", "4-20mA", "输出设定"
    // The board's code is confirmed before a range is chosen, so the range is the one thing still
    // missing for state 3.
    h.BoardConfirms(257);
    QCOMPARE(h.program->State(), WorkflowState::DeviceFound);
    // 0FA0 is 4000 and 4E20 is 20000, the ends of 4-20mA in thousandths.
    const std::string rangeWrite = AppendCrc("0110008A0002040FA04E20");
    const auto rangeWrites = [&h, &rangeWrite] {
        const auto frames = h.Writes();
        return std::count(frames.begin(), frames.end(), rangeWrite);
    };

    // The operator types the range as the keyboard would bring it.
    w.activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), w.windowHandle(), 2000);
    w.cboDeviceSubType->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(w.cboDeviceSubType->hasFocus(), 2000);
    w.cboDeviceSubType->lineEdit()->selectAll();
    // The keys go to whatever widget has the focus, as a keyboard would send them.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    h.Pass();
    QCOMPARE(w.cboDeviceSubType->currentText(), typed);
    // Until it is confirmed the text is not a choice: no write, no new state, even though it names
    // an item in full.
    QCOMPARE(h.View().cboDeviceSubType.selectedIndex, -1);
    QCOMPARE(h.program->State(), WorkflowState::DeviceFound);
    QVERIFY(!w.cmZeroCalcu->isEnabled());
    QCOMPARE(rangeWrites(), 0);

    // Return leaves the focus in the list, while Tab moves it on; both must confirm the text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(confirmKey));
    h.Pass();
    QCOMPARE(h.View().cboDeviceSubType.selectedIndex, index);
    QCOMPARE(w.cboDeviceSubType->currentIndex(), index);
    // A text that names no item writes nothing and leaves the program in state 2.
    QCOMPARE(rangeWrites(), index == 1 ? 1 : 0);
    QCOMPARE(h.program->State(), index == 1 ? WorkflowState::ZeroReady : WorkflowState::DeviceFound);
    QCOMPARE(w.cmZeroCalcu->isEnabled(), index == 1);
    QCOMPARE(w.cboDeviceSubType->hasFocus(), confirmKey == Qt::Key_Return);

    // Confirming again, or the focus then leaving, chooses nothing more.
    if (confirmKey == Qt::Key_Return)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(!w.cboDeviceSubType->hasFocus(), 2000);
    h.Pass();
    // Still one write: the focus leaving after Return must not confirm the same text again.
    QCOMPARE(rangeWrites(), index == 1 ? 1 : 0);
    QCOMPARE(h.View().cboDeviceSubType.selectedIndex, index);
}

void TestFrmMain::focusedValueBoxKeepsTypedText() {
    Harness h;
    frmMain& w = *h.window;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    h.Connect();
    h.BoardKnown();
    ChooseItem(w.cboDeviceType, 1);
    ChooseItem(w.cboFunctionSelect, 1);
    // This item opens the two value boxes and the set button for a range of the operator's own.
    ChooseItem(w.cboDeviceSubType, 2); // "输出设定": manual entry
    QCOMPARE(w.cboDeviceSubType->currentText(), QStringLiteral("输出设定"));
    QVERIFY(w.txtZeroValue->isVisible() && w.txtZeroValue->isEnabled());
    QVERIFY(w.cmSetRange->isVisible());
    // The registers count thousandths, so 4000 is shown as "4.000".
    h.Image().SetWord(Reg::ZeroSetValue, 4000);
    h.Image().SetWord(Reg::SpanSetValue, 20000);
    h.Pass();
    QCOMPARE(w.txtZeroValue->text(), QStringLiteral("4.000"));

    QTest::mouseClick(w.txtZeroValue, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.txtZeroValue->hasFocus(), 2000);
    // The click marks the zero value as being edited and leaves the span value alone.
    QVERIFY(h.program->Workflow().Flags().ZeroValueEdited);
    QVERIFY(!h.program->Workflow().Flags().SpanValueEdited);
    w.txtZeroValue->selectAll();
    QTest::keyClicks(w.txtZeroValue, QStringLiteral("-0.5"));
    // The board now reports other values. The box in use keeps what was typed, while the span box
    // follows the register.
    h.Image().SetWord(Reg::ZeroSetValue, 1000);
    h.Image().SetWord(Reg::SpanSetValue, 5000);
    h.Pass();
    QCOMPARE(w.txtZeroValue->text(), QStringLiteral("-0.5")); // focused: left alone
    QCOMPARE(w.txtSpanValue->text(), QStringLiteral("5.000"));

    QTest::mouseClick(w.cmSetRange, Qt::LeftButton);
    // -0.5 is -500 in thousandths, which as a 16-bit two's complement number is 65536 - 500 =
    // 65036, or hex FE0C. 1388 is 5000, the span value taken from the box that was not touched.
    QVERIFY(h.Wrote(AppendCrc("0110008A000204FE0C1388")));
    // Once the range is sent the box follows the board's value again.
    QVERIFY(!h.program->Workflow().Flags().ZeroValueEdited);
}

// The buttons stop at both ends of the list and do not wrap around.
void TestFrmMain::portStepButtons() {
    Harness h;
    frmMain& w = *h.window;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.cmPortDec->click();
    QCOMPARE(w.coCom->currentIndex(), 0);
    w.cmPortInc->click();
    QCOMPARE(w.coCom->currentText(), QStringLiteral("COM2"));
    // A step changes the program's port number too, and not just the list.
    QCOMPARE(h.program->CommPort().CommPort, std::int16_t{2});
    // After a step the focus moves to the list.
    QTRY_VERIFY_WITH_TIMEOUT(w.coCom->hasFocus(), 2000);
    ChooseItem(w.coCom, 10);
    QCOMPARE(h.program->CommPort().CommPort, std::int16_t{11});
    w.cmPortInc->click();
    QCOMPARE(w.coCom->currentText(), QStringLiteral("COM11"));
}

// The whole procedure by keyboard. A key reaches its button when the state has enabled it, so the
// board's answers are put in between the presses.
void TestFrmMain::accessKeys() {
    Harness h;
    frmMain& w = *h.window;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    PressAccessKey(w, Qt::Key_O);
    QTRY_COMPARE_WITH_TIMEOUT(h.program->State(), WorkflowState::WaitingDevice, 2000);
    // This pass shows the connected state before the board gives its identity.
    h.Pass();
    h.BoardKnown();
    ChooseItem(w.cboDeviceType, 1);
    ChooseItem(w.cboFunctionSelect, 1);
    ChooseItem(w.cboDeviceSubType, 1);
    h.BoardConfirms(257);
    PressAccessKey(w, Qt::Key_Z);
    QTRY_COMPARE_WITH_TIMEOUT(h.program->State(), WorkflowState::ZeroCalibrating, 2000);
    QVERIFY(h.Wrote(WriteFrame(190, 0x5000)));
    // The pass after each flag is what enables the next button and with it its access key.
    h.Image().SetWord(Reg::StepFlags, 0x02);
    h.Pass();
    PressAccessKey(w, Qt::Key_G);
    QTRY_COMPARE_WITH_TIMEOUT(h.program->State(), WorkflowState::SpanCalibrating, 2000);
    h.Image().SetWord(Reg::StepFlags, 0x08);
    h.Pass();
    PressAccessKey(w, Qt::Key_T);
    QTRY_COMPARE_WITH_TIMEOUT(h.program->State(), WorkflowState::Correcting, 2000);
    h.Image().SetWord(Reg::StepFlags, 0x20);
    h.Pass();
    PressAccessKey(w, Qt::Key_W);
    QTRY_COMPARE_WITH_TIMEOUT(h.program->State(), WorkflowState::OtpWriting, 2000);
    QVERIFY(h.Wrote(WriteFrame(190, 0x4003)));
    h.Pass();
    // The connect button's caption is now "&C关闭串口": Alt+C disconnects.
    PressAccessKey(w, Qt::Key_C);
    QTRY_COMPARE_WITH_TIMEOUT(h.program->State(), WorkflowState::PortClosed, 2000);
}

void TestFrmMain::accessKeySharedWithTheMenuBarOpensTheMenu() {
    Harness h;
    frmMain& w = *h.window;
    QCOMPARE(w.cmSearch->text(), QStringLiteral("搜索(&S)"));
    // The button is disabled while the port is closed and then would not compete for Alt+S, so it
    // is enabled by hand.
    w.cmSearch->setEnabled(true);
    // The clicks are counted for the whole test; the three presses of the key must add none.
    QSignalSpy clicks(w.cmSearch, &QPushButton::clicked);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Every press opens the menu; none goes to the button in turn.
    for (int press = 0; press < 3; ++press) {
        PressAccessKey(w, Qt::Key_S);
        QTRY_VERIFY_WITH_TIMEOUT(w.mnuSetting->isVisible(), 2000);
        w.mnuSetting->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w.mnuSetting->isVisible(), 2000);
        QTest::keyClick(&w, Qt::Key_Escape); // leaves the menu bar
    }
    // The later counts build on this zero: Space makes it one and the mouse two.
    QCOMPARE(clicks.count(), 0);
    // The button still clicks by Space when it has the focus, and by mouse.
    w.cmSearch->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(w.cmSearch->hasFocus(), 2000);
    QTest::keyClick(w.cmSearch, Qt::Key_Space);
    QCOMPARE(clicks.count(), 1);
    QTest::mouseClick(w.cmSearch, Qt::LeftButton);
    QCOMPARE(clicks.count(), 2);
    // The other buttons keep their access keys.
    QCOMPARE(w.coOpenCom->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
}

// A port that does not open gives one message and leaves the window as it was, free for another
// try.
void TestFrmMain::invalidPortMessage() {
    Harness h;
    h.port.failOpen = true;
    h.window->coOpenCom->click();
    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(Q(h.messages[0].first), QStringLiteral("Invalid Port"));
    QCOMPARE(Q(h.messages[0].second), QStringLiteral("OpenPort"));
    QCOMPARE(h.window->coOpenCom->text(), QStringLiteral("连接调试器(&O)"));
    QCOMPARE(h.program->State(), WorkflowState::PortClosed);
    QVERIFY(h.window->coCom->isEnabled());
}

void TestFrmMain::aMissingDeviceIsNamedWhenItWillNotOpen() {
    // What QSerialPort says, and whether the device is there and usable, to the cause.
    struct Case {
        QSerialPort::SerialPortError error;
        bool exists;
        bool accessible;
        PortOpenCause cause;
    };
    // A permission error is read by what the device shows: missing gives NotFound, not accessible
    // gives NoPermission, and accessible means that something else holds it, so Busy.
    const Case cases[] = {
        {QSerialPort::DeviceNotFoundError, false, false, PortOpenCause::NotFound},
        {QSerialPort::PermissionError, true, false, PortOpenCause::NoPermission},
        {QSerialPort::PermissionError, true, true, PortOpenCause::Busy},
        {QSerialPort::PermissionError, false, false, PortOpenCause::NotFound},
        {QSerialPort::OpenError, true, true, PortOpenCause::Busy},
        {QSerialPort::UnsupportedOperationError, true, true, PortOpenCause::Unknown},
    };
    for (const Case& c : cases)
        QCOMPARE(OpenCauseOf(c.error, c.exists, c.accessible), c.cause);

    // The real port, on a device that is not there, through the connect button's path.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A name in the empty temporary folder, so the device is certain to be missing.
    const std::string device = dir.filePath(QStringLiteral("ttyNone")).toStdString();
    QtSerialPort port;
    // The override gives port 9 this device instead of the name the number would lead to.
    port.PortNames().SetOverride(9, device);
    Platform platform = QtWidgetsPlatform();
    std::vector<std::string> shown;
    platform.messageBox = [&shown](const std::string& text, const std::string& title, MessageIcon) {
        shown.push_back(title + "|" + text);
    };
    ProgramOptions options;
    options.executableFolder = dir.path().toStdString();
    Program program(port, platform, options);
    program.Main();
    // The number is set directly, since no window takes part here, and OpenComClick is the path
    // the connect button uses.
    program.CommPort().CommPort = 9;
    program.Connection().OpenComClick();
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(Q(shown[0]), QStringLiteral("OpenPort|Invalid Port\n%1: 设备不存在").arg(Q(device)));
    // The port keeps the failure, so the device it tried can be asked for after the message.
    QCOMPARE(port.LastOpenFailure().device, device);
    QCOMPARE(program.State(), WorkflowState::PortClosed);
    // Another port number: its device is named, and missing too.
    port.PortNames().ClearOverride(9);
    // The device's name for this number is not fixed here, so just the start and the end of the
    // message are compared.
    program.CommPort().CommPort = 200;
    program.Connection().OpenComClick();
    QCOMPARE(shown.size(), std::size_t{2});
    QVERIFY2(Q(shown[1]).startsWith(QStringLiteral("OpenPort|Invalid Port\n")) &&
                 Q(shown[1]).endsWith(QStringLiteral(": 设备不存在")),
             shown[1].c_str());

    // In English the cause is said in English after the same words.
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/i18n/dvk3e_en.qm")));
    // The translator is in place for this one text. It is taken out before the comparison, which
    // would otherwise leave the test on a failure and leave the tests after it in English.
    QCoreApplication::installTranslator(&english);
    const QString text = CoreText(InvalidPortText({device, PortOpenCause::NoPermission}));
    QCoreApplication::removeTranslator(&english);
    QCOMPARE(
        text,
        QStringLiteral("Invalid Port\n%1: no permission: add the user to the dialout group").arg(Q(device)));
}

void TestFrmMain::otpRefusedMessage() {
    Harness h;
    ReachCorrectionDone(h);
    QCOMPARE(h.program->State(), WorkflowState::CorrectionDone);
    // 0xA0 is the done flag 0x20 together with the refusal flag 0x80.
    h.Image().SetWord(Reg::StepFlags, 0xA0);
    h.Pass();
    // The button stays enabled: the refusal comes as a message after the press.
    QVERIFY(h.window->cmWriteOTP->isEnabled());
    // The number of frames, sent and waiting together, must not grow: a refused write sends
    // nothing to the board.
    const auto before = h.Writes().size();
    QTest::mouseClick(h.window->cmWriteOTP, Qt::LeftButton);
    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(Q(h.messages[0].first), QStringLiteral("无法进行写入操作"));
    QCOMPARE(Q(h.messages[0].second), QStringLiteral("错误"));
    QCOMPARE(h.Writes().size(), before);
    QCOMPARE(h.program->State(), WorkflowState::CorrectionDone);
}

void TestFrmMain::qtMessageBoxShowsTextAndTitle_data() {
    QTest::addColumn<MessageIcon>("icon");
    QTest::addColumn<QMessageBox::Icon>("shown");
    // The program's own boxes ask for none.
    QTest::newRow("none") << MessageIcon::None << QMessageBox::NoIcon;
    QTest::newRow("information") << MessageIcon::Information << QMessageBox::Information;
    QTest::newRow("critical") << MessageIcon::Critical << QMessageBox::Critical;
}

void TestFrmMain::qtMessageBoxShowsTextAndTitle() {
    QFETCH(MessageIcon, icon);
    QFETCH(QMessageBox::Icon, shown);
    QString text;
    QString title;
    // The starting values cannot be mistaken for results: -1 is no icon, and the texts are empty,
    // so a box that did not come up fails below.
    int boxIcon = -1;
    bool pictureShown = true;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        text = box->text();
        title = box->windowTitle();
        boxIcon = box->icon();
        pictureShown = !box->iconPixmap().isNull();
        // One button, so the box can be closed by OK and asks nothing.
        QCOMPARE(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    // This is the platform's own message box, not the recorder of the harness, so the handler must
    // be set up beforehand to close it.
    QtWidgetsPlatform().MessageBox("Invalid Port", "OpenPort", icon);
    QVERIFY(ModalClosed());
    QCOMPARE(text, QStringLiteral("Invalid Port"));
    QCOMPARE(title, QStringLiteral("OpenPort"));
    QCOMPARE(boxIcon, static_cast<int>(shown));
    QCOMPARE(pictureShown, shown != QMessageBox::NoIcon);
}

// Everything changed in the dialog must reach the program when OK is pressed, and the port when it
// is next opened.
void TestFrmMain::settingDialogOk() {
    Harness h;
    bool seen = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmSettingComm*>(modal);
        if (!dialog)
            return;
        seen = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog Caption"));
        QCOMPARE(dialog->ComSet->title(), QStringLiteral("Parameter Setting"));
        QCOMPARE(dialog->coBaud->currentText(), QStringLiteral("9600"));
        QCOMPARE(dialog->coParity->currentText(), QStringLiteral("None"));
        QCOMPARE(dialog->coCom->currentText(), QStringLiteral("COM1"));
        // Index 4 is COM5, as the list starts at COM1.
        dialog->coCom->setCurrentIndex(4);
        dialog->coBaud->setEditText(QStringLiteral("19200"));
        dialog->coParity->setCurrentIndex(1);
        // Data and stop bits are typed as text and arrive in the program as numbers.
        dialog->coData->setEditText(QStringLiteral("7"));
        dialog->coStop->setEditText(QStringLiteral("2"));
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
    });
    h.window->mnuSettingComm->trigger();
    QVERIFY(ModalClosed());
    QVERIFY(seen);
    const clsCommPort& comm = h.program->CommPort();
    QCOMPARE(comm.CommPort, std::int16_t{5});
    QCOMPARE(comm.Baudrate, 19200);
    QCOMPARE(comm.Parity, std::int16_t{1});
    QCOMPARE(comm.DataBits, std::int16_t{7});
    QCOMPARE(comm.StopBits, std::int16_t{2});
    // The main window's list keeps what it showed.
    QCOMPARE(h.window->coCom->currentText(), QStringLiteral("COM1"));
    h.window->coOpenCom->click();
    // The four values as the port gets them; parity index 1 has become "E".
    QCOMPARE(Q(h.port.settings), QStringLiteral("19200,E,7,2"));
    QCOMPARE(h.port.portNumber, 5);
}

// A pseudo-terminal stands for a USB adapter: Qt's enumeration does not list
// one, so the dialog is given the list, with a by-id link made for it.
void TestFrmMain::settingDialogMapsAPortPresentByItsStableName() {
#ifdef _WIN32
    QSKIP("pseudo-terminals and /dev/serial/by-id are of the Unix systems");
#else
    // The master side stays open to the end of the test, because the terminal that stands for the
    // adapter exists with it.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString tty = QString::fromLocal8Bit(ptsname(master));
    QTemporaryDir byId;
    const QString stable = byId.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    // A link with a lasting name to a device whose own name may change, as the system makes them
    // for USB adapters.
    QVERIFY(QFile::link(tty, stable));

    PresentPort adapter;
    adapter.device = tty;
    adapter.description = QStringLiteral("FT232R USB UART");
    adapter.manufacturer = QStringLiteral("FTDI");
    adapter.usbId = QStringLiteral("0403:6001");
    adapter.serialNumber = QStringLiteral("A1B2C3");
    // Finds the link in the folder that leads to this device; the test gives its own folder in
    // place of the system's.
    adapter.byIdPath = ByIdPathOf(tty, byId.path());
    QCOMPARE(adapter.byIdPath, stable);
    std::vector<PresentPort> present;
    int asked = 0;

    Harness h;
    PortNameResolver resolver;
    // The resolver reads the same settings that the program writes, so a mapping made in the
    // dialog is seen by the window at once.
    resolver.SetSettingsFile(&h.program->Settings().File());
    // The first source turns a port number into a device and the second lists the ports present.
    // Both work on local variables by reference, so the list can change while the dialog is open;
    // asked counts how often it was read.
    h.window->SetPortDeviceSources({[&resolver](int number) { return resolver.Resolve(number); },
                                    [&present, &asked] {
                                        ++asked;
                                        return present;
                                    },
                                    {}});
    // Without a mapping COM3 leads to /dev/ttyS2: the system counts from 0.
    QCOMPARE(h.window->coCom->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS2"));

    bool seen = false;
    WhenSettingDialog(seen, [&](frmSettingComm* dialog) {
        QVERIFY(dialog->lblSettingsFile->toolTip().endsWith(QStringLiteral("DVK3E.INI")));
        QCOMPARE(dialog->lblComDevice->text(), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(dialog->coPresent->count(), 1); // "(none found)"
        // The adapter is plugged in while the dialog is open: the list shows it
        // without being reopened, and again when it is opened.
        present = {adapter};
        QTRY_COMPARE_WITH_TIMEOUT(dialog->coPresent->count(), 2, 5000);
        QVERIFY(dialog->coPresent->itemText(1).contains(QStringLiteral("FT232R USB UART")));
        QVERIFY(dialog->coPresent->itemText(1).contains(QStringLiteral("0403:6001")));
        // Opening the list must read the ports again and not show what was found before.
        const int before = asked;
        dialog->coPresent->showPopup();
        QVERIFY(asked > before);
        dialog->coPresent->hidePopup();
        dialog->coCom->setCurrentIndex(2);
        QCOMPARE(dialog->lblComDevice->text(), QStringLiteral("/dev/ttyS2"));
        dialog->coPresent->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, the signal of an operator's choice, so it is
        // emitted here.
        emit dialog->coPresent->activated(1);
        // The stable name is taken for COM3, not the name of the terminal, which could be another
        // one next time.
        QCOMPARE(dialog->lblComDevice->toolTip(), stable);
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
    });
    h.window->mnuSettingComm->trigger();
    QVERIFY(ModalClosed());
    QVERIFY(seen);
    QCOMPARE(h.program->CommPort().CommPort, std::int16_t{3});
    QCOMPARE(h.window->coCom->itemData(2, Qt::ToolTipRole).toString(), stable);

    // After a restart the settings file opens the adapter by its stable name.
    const SettingsFile reread(h.dir.filePath(QStringLiteral("DVK3E.INI")).toStdString());
    // The mapping is read back from the file through a new object, so nothing kept in memory can
    // stand in for it.
    QCOMPARE(Q(reread.ReadString("Ports", "COM3").value_or("")), stable);
    PortNameResolver restarted;
    restarted.SetSettingsFile(&reread);
    QCOMPARE(Q(restarted.Resolve(3)), stable);
    QtSerialPort port;
    port.PortNames().SetSettingsFile(&reread);
    port.SetPortNumber(3);
    // The port really opens by the stable name, following the link to the terminal.
    QVERIFY(port.Open());
    port.Close();
    ::close(master);
#endif
}

// Every field is changed to a value the dialog would accept, so the unchanged settings afterwards
// are the work of Cancel and not of a refusal.
void TestFrmMain::settingDialogCancel() {
    Harness h;
    bool seen = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmSettingComm*>(modal);
        if (!dialog)
            return;
        seen = true;
        dialog->coCom->setCurrentIndex(7);
        dialog->coBaud->setEditText(QStringLiteral("115200"));
        dialog->coParity->setCurrentIndex(2);
        dialog->coData->setEditText(QStringLiteral("5"));
        dialog->coStop->setEditText(QStringLiteral("2"));
        QTest::mouseClick(dialog->CancelButton, Qt::LeftButton);
    });
    h.window->mnuSettingComm->trigger();
    QVERIFY(ModalClosed());
    QVERIFY(seen);
    const clsCommPort& comm = h.program->CommPort();
    // The values of a start without a settings file: COM1, 9600, no parity, 8 data bits, 1 stop
    // bit.
    QCOMPARE(comm.CommPort, std::int16_t{1});
    QCOMPARE(comm.Baudrate, 9600);
    QCOMPARE(comm.Parity, std::int16_t{0});
    QCOMPARE(comm.DataBits, std::int16_t{8});
    QCOMPARE(comm.StopBits, std::int16_t{1});
}

// Each check box below the one before it, the first below the classic
// controls; it shows what the program holds, and OK gives the program what it
// shows, the other flag left as it was.
void TestFrmMain::settingDialogCheckBoxesBelowTheClassicControls_data() {
    // The column "below" names the widget that must stand above the box: the first box comes under
    // the OK button, the second under the first box.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("below");
    QTest::newRow("echo cancel") << "chkEchoCancel"
                                 << "RS-485 回波抑制"
                                 << "OKButton";
    QTest::newRow("fast poll") << "chkFastPoll"
                               << "快速轮询"
                               << "chkEchoCancel";
}

void TestFrmMain::settingDialogCheckBoxesBelowTheClassicControls() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, below);
    // One body serves both boxes; this says which of the two flags is the one under test.
    const bool echo = box == QStringLiteral("chkEchoCancel");
    Harness h;
    // First on, then off, in the same program. The second round opens with the box checked, which
    // shows that the first OK was taken.
    for (const bool check : {true, false}) {
        bool seen = false;
        WhenSettingDialog(seen, [&](frmSettingComm* dialog) {
            // The frame and the two buttons where they always were.
            QCOMPARE(dialog->ComSet->geometry(), TwipsRect(120, 120, 4215, 2760));
            QCOMPARE(dialog->OKButton->geometry().top(), Px(3000));
            QCOMPARE(dialog->CancelButton->geometry().top(), Px(3000));
            auto* checkBox = dialog->findChild<QCheckBox*>(box);
            auto* above = dialog->findChild<QWidget*>(below);
            QVERIFY(checkBox && above);
            QCOMPARE(checkBox->text(), text);
            // The top must lie strictly under the other widget's bottom edge, and the dialog must
            // be large enough to hold the box.
            QVERIFY(checkBox->geometry().top() > above->geometry().bottom());
            QVERIFY(dialog->rect().contains(checkBox->geometry()));
            QCOMPARE(checkBox->isChecked(), !check); // as the program holds it
            checkBox->setChecked(check);
            QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
        });
        h.window->mnuSettingComm->trigger();
        QVERIFY(ModalClosed());
        QVERIFY(seen);
        QCOMPARE(echo ? h.program->CommPort().EchoCancel : h.program->CommPort().FastPoll, check);
        // The other flag starts as false and has to stay so in both rounds.
        QCOMPARE(echo ? h.program->CommPort().FastPoll : h.program->CommPort().EchoCancel, false);
    }
}

// One wrong value in each row, so the message and the box it points to are certain. The last baud
// rate is too large for 32 bits and must be refused like the others, not cut down to a smaller
// number.
void TestFrmMain::settingDialogRefusesWhatThePortCannotUse_data() {
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    const QString baudText = QStringLiteral("波特率须为 50 到 4000000 之间的整数。");
    QTest::newRow("baud 0") << "0"
                            << "8"
                            << "1"
                            << "coBaud" << baudText;
    QTest::newRow("baud -9600") << "-9600"
                                << "8"
                                << "1"
                                << "coBaud" << baudText;
    QTest::newRow("baud 99999999999") << "99999999999"
                                      << "8"
                                      << "1"
                                      << "coBaud" << baudText;
    QTest::newRow("4 data bits") << "9600"
                                 << "4"
                                 << "1"
                                 << "coData" << QStringLiteral("数据位须为 5、6、7 或 8。");
    QTest::newRow("3 stop bits") << "9600"
                                 << "8"
                                 << "3"
                                 << "coStop" << QStringLiteral("停止位须为 1 或 2。");
}

void TestFrmMain::settingDialogRefusesWhatThePortCannotUse() {
    QFETCH(QString, baud);
    QFETCH(QString, data);
    QFETCH(QString, stop);
    QFETCH(QString, box);
    QFETCH(QString, text);
    Harness h;
    bool seen = false;
    bool stayedOpen = false;
    QStringList shown;
    QWidget* focused = nullptr;
    QComboBox* refusedBox = nullptr;
    // The findings go into local variables and are compared after the dialog has closed, so a
    // failed comparison cannot leave it open.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmSettingComm*>(modal);
        if (!dialog)
            return;
        seen = true;
        dialog->coCom->setCurrentIndex(4);
        dialog->coBaud->setEditText(baud);
        dialog->coData->setEditText(data);
        dialog->coStop->setEditText(stop);
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
        // The press of OK must leave the dialog up, so the operator can correct the value.
        stayedOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
        // The refused text stays in its box beside the accepted ones.
        shown = {dialog->coBaud->currentText(), dialog->coData->currentText(), dialog->coStop->currentText()};
        focused = dialog->focusWidget();
        refusedBox = dialog->findChild<QComboBox*>(box);
        QTest::mouseClick(dialog->CancelButton, Qt::LeftButton);
    });
    h.window->mnuSettingComm->trigger();
    QVERIFY(ModalClosed());
    QVERIFY(seen);
    QVERIFY(stayedOpen);
    QCOMPARE(shown, QStringList({baud, data, stop}));
    QVERIFY(refusedBox != nullptr);
    // The focus is on the box at fault. An editable list may pass it on to its line edit, so
    // either counts.
    QVERIFY(focused == refusedBox || focused == refusedBox->lineEdit());
    QCOMPARE(h.messages.size(), std::size_t{1});
    QCOMPARE(Q(h.messages.front().first), text);
    QCOMPARE(Q(h.messages.front().second), QStringLiteral("错误"));
    // Nothing was taken, not even the port.
    const clsCommPort& comm = h.program->CommPort();
    // COM5 was chosen and would have been valid, yet it is not taken: the values go in together or
    // not at all.
    QCOMPARE(comm.CommPort, std::int16_t{1});
    QCOMPARE(comm.Baudrate, 9600);
    QCOMPARE(comm.DataBits, std::int16_t{8});
    QCOMPARE(comm.StopBits, std::int16_t{1});
}

// The edition the board reports decides which dialog opens. An edition of 0 opens none.
void TestFrmMain::boardCalibrationDialogByEdition_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("5100") << 5100 << "frmDeviceSet";
    QTest::newRow("5199") << 5199 << "frmDeviceSet";
    QTest::newRow("31000") << 31000 << "frmDeviceSet_VZ650";
    QTest::newRow("30050") << 30050 << "frmDeviceSet_VZ650";
    QTest::newRow("0") << 0 << "";
}

void TestFrmMain::boardCalibrationDialogByEdition() {
    QFETCH(int, edition);
    QFETCH(QString, dialog);
    Harness h;
    h.Image().SetWord(Reg::EditionCode, static_cast<std::uint16_t>(edition));
    QString shown;
    QSize size;
    QString title;
    WhenModal([&](QWidget* modal) {
        // For edition 0 no window is up and the handler gets null, so the name stays empty as
        // expected.
        if (!modal)
            return;
        shown = modal->objectName();
        size = modal->size();
        title = modal->windowTitle();
        modal->close();
    });
    h.window->mnuDeviceSet->trigger();
    // Runs the handler even when no dialog opened. ModalClosed would return at once in that case
    // and leave a timer behind that refers to this test's variables.
    QCoreApplication::processEvents();
    QVERIFY(ModalClosed());
    QCOMPARE(shown, dialog);
    // The size is 6195 / 15 = 413 less 6, and 5970 / 15 = 398 less 6 and the caption's 19.
    if (!dialog.isEmpty()) {
        QCOMPARE(title, QStringLiteral("调试板标定"));
        // Outer 6195 x 5970 twips less the dialog frame.
        QCOMPARE(size, QSize(407, 373));
    }
}

// Closing the main window is the program's end: it saves the positions, closes the other windows
// and stops both timers.
void TestFrmMain::unloadWritesPositionAndClosesOtherWindows() {
    Harness h;
    frmMain& w = *h.window;
    // 200 pixels from the left are saved as 3000 twips and 100 from the top as 1500.
    w.move(200, 100);
    w.mnuShowBigWindow->trigger();
    auto* bigValue = w.findChild<frmBigValue*>();
    QVERIFY(bigValue && bigValue->isVisible());
    QSignalSpy unloaded(&w, &frmMain::unloaded);
    w.close();
    QCOMPARE(unloaded.count(), 1);
    // The window may be hidden or already deleted; both count as closed.
    QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<frmBigValue*>() || !w.findChild<frmBigValue*>()->isVisible(), 2000);
    QSettings ini(h.dir.filePath(QStringLiteral("DVK3E.INI")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("MainView/Top")).toString(), QStringLiteral("1500"));
    QCOMPARE(ini.value(QStringLiteral("MainView/left")).toString(), QStringLiteral("3000"));
    QCOMPARE(ini.value(QStringLiteral("Setting/CommPort")).toString(), QStringLiteral("1"));
    // The big value window saves its own position as it is closed along with the main one.
    QVERIFY(ini.contains(QStringLiteral("BigView/Top")));
    QVERIFY(!w.tmCommProcess->isActive());
    QVERIFY(!w.tmDataRefresh->isActive());
}

void TestFrmMain::renderSetsOnlyWhatChanged() {
    Harness h;
    frmMain& w = *h.window;
    h.Pass();
    // A control changed behind the view's back stays as it is while the view
    // does not change it: the rendering compares views, not widgets.
    w.txtSerialNo->setText(QStringLiteral("marker"));
    h.Pass();
    QCOMPARE(w.txtSerialNo->text(), QStringLiteral("marker"));
    // A change in the register reaches the view, which then differs from the one drawn before, so
    // the marker is replaced.
    h.Image().SetWord(Reg::DeviceId, 1);
    h.Pass();
    QCOMPARE(w.txtSerialNo->text(), QStringLiteral("设备ID号: 000000010000000000000000"));
}

// A lamp that goes out paints only the background and lets the mouse through, but stays a
// shown widget: hiding it would cost a round trip to the display server on
// every flash.
void TestFrmMain::lampsGoDarkWithoutLeavingTheWindow() {
    Harness h;
    frmMain& w = *h.window;
    h.Pass();
    // The dark picture is kept for the comparison after the lamp has been lit and put out again.
    const QImage dark = w.ledRXD->grab().toImage();
    // The view is set directly and drawn without a refresh, because the refresh would put the lamp
    // out before it could be seen.
    h.View().ledRXD.visible = true;
    w.Render();
    QVERIFY(w.ledRXD->Shown());
    QVERIFY(!w.ledRXD->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage lit = w.ledRXD->grab().toImage();
    QCOMPARE(lit.pixelColor(lit.width() / 2, lit.height() / 2), QColor(255, 128, 0));
    // The lit picture is kept from flash to flash; a new colour or size shows at once.
    h.View().ledRXD.backColour = Colours::Blue;
    w.Render();
    QImage blue = w.ledRXD->grab().toImage();
    QCOMPARE(blue.pixelColor(blue.width() / 2, blue.height() / 2), QColor(0, 0, 255));
    w.ledRXD->resize(w.ledRXD->size() + QSize(8, 8));
    // The picture has to be made anew for the new size. A kept one would leave the centre in place
    // but not reach the new upper edge.
    blue = w.ledRXD->grab().toImage();
    QCOMPARE(blue.size(), w.ledRXD->size());
    QCOMPARE(blue.pixelColor(blue.width() / 2, blue.height() / 2), QColor(0, 0, 255));
    // The pixel near the top in the middle differs from the background in the corner, so the shape
    // fills the larger widget.
    QVERIFY(blue.pixelColor(blue.width() / 2, 1) != lit.pixelColor(0, 0));
    w.ledRXD->resize(w.ledRXD->size() - QSize(8, 8));
    // Back to the first size and colour, the picture must equal the first one in every pixel.
    h.View().ledRXD.backColour = Colours::Orange;
    w.Render();
    QCOMPARE(w.ledRXD->grab().toImage(), lit);
    h.Pass(); // the refresh pass puts the lamps out
    // Shown is the lamp's own state; the widget itself stays in the window and is not hidden.
    QVERIFY(!w.ledRXD->Shown());
    QVERIFY(!w.ledRXD->isHidden());
    QVERIFY(w.ledRXD->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(w.ledRXD->grab().toImage(), dark);
    QVERIFY(dark.pixelColor(dark.width() / 2, dark.height() / 2) != QColor(255, 128, 0));
    // A lamp paints its own background, the window's beside it, so that the
    // window under it need not be painted again at each flash.
    QVERIFY(w.ledRXD->testAttribute(Qt::WA_OpaquePaintEvent));
    const QRect lamp = w.ledRXD->geometry();
    // A pixel two to the left of the lamp, taken from the window itself, is the colour the lamp's
    // background must match.
    const QColor beside =
        w.centralWidget()->grab(QRect(lamp.left() - 2, lamp.top(), 1, 1)).toImage().pixelColor(0, 0);
    for (int y = 0; y < dark.height(); ++y)
        for (int x = 0; x < dark.width(); ++x)
            QCOMPARE(dark.pixelColor(x, y), beside);
    // The corner lies outside the round shape, so it shows the background even when the lamp is
    // lit.
    QCOMPARE(lit.pixelColor(0, 0), beside);
}

void TestFrmMain::unitLabelSizesToItsText() {
    Harness h;
    QLabel* unit = h.window->lblValueUnit;
    // The place and width from the layout, where the text is "mA".
    const QRect designed = unit->geometry();
    h.Image().SetWord(Reg::UnitCode, 1);
    h.Pass();
    QCOMPARE(unit->text(), QStringLiteral("V"));
    QCOMPARE(unit->x(), designed.x());
    // The width shrinks to exactly that of the new text while the left edge stays where it was.
    QCOMPARE(unit->width(), QFontMetrics(unit->font()).horizontalAdvance(QStringLiteral("V")));
    QVERIFY(unit->width() < designed.width());
    h.Image().SetWord(Reg::UnitCode, 9); // outside the table: the unit stays
    h.Pass();
    QCOMPARE(unit->text(), QStringLiteral("V"));
    h.Image().SetWord(Reg::UnitCode, 3);
    h.Pass();
    QCOMPARE(unit->text(), QStringLiteral("mV"));
}

void TestFrmMain::fontsResolveToMetricCompatibleFaces() {
    // Where Arial is missing, Qt takes a face with its metrics; 宋体 becomes a CJK face.
    Harness h;
    // QFontInfo tells which face is really used, where font().family() would repeat the name asked
    // for.
    const QString arial = QFontInfo(h.window->txtADCConv->font()).family();
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QVERIFY2((QStringList{"Arial", "Liberation Sans", "Arimo"}.contains(arial)), qPrintable(arial));
    const QString song = QFontInfo(h.window->txtCalcuZero->font()).family();
    QVERIFY2(
        (QStringList{"宋体", "SimSun", "AR PL UMing CN", "WenQuanYi Micro Hei", "Noto Sans CJK SC"}.contains(
            song)),
        qPrintable(song));
}

// The start and the number of registers each item hands to the window. The last two items share a
// caption and a start and differ in their counts.
void TestFrmMain::dataViewMenuItems_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("type"); // the number form: 0 unsigned
    QTest::newRow("mnuDataView") << "mnuDataView" << 0 << 290 << "所有数据一览表" << 0;
    QTest::newRow("mnuSavedSetting") << "mnuSavedSetting" << 70 << 50 << "调试器参数一览表" << 0;
    QTest::newRow("mnuRealData") << "mnuRealData" << 120 << 30 << "实时数据一览表" << 0;
    QTest::newRow("mnuDeviceParam") << "mnuDeviceParam" << 120 << 90 << "实时数据一览表" << 0;
}

void TestFrmMain::dataViewMenuItems() {
    QFETCH(QString, item);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, caption);
    QFETCH(int, type);
    // In service mode the four items are all shown; the edition profile hides three of them.
    Harness h({}, true);
    // Starting values of -1, so a window that did not come up fails the comparisons.
    int shownStart = -1;
    int shownCount = -1;
    int shownType = -1;
    QString shownCaption;
    WhenModal([&](QWidget* modal) {
        auto* view = qobject_cast<frmDataView*>(modal);
        if (!view)
            return;
        shownStart = view->Start();
        shownCount = view->Count();
        shownCaption = view->windowTitle();
        // The position of the checked button is the number form; exactly one is expected to be
        // set.
        for (std::size_t form = 0; form < view->opType.size(); ++form) {
            if (view->opType[form]->isChecked())
                shownType = static_cast<int>(form);
        }
        view->OKButton->click();
    });
    h.window->findChild<QAction*>(item)->trigger();
    QVERIFY(ModalClosed());
    QCOMPARE(shownStart, start);
    QCOMPARE(shownCount, count);
    QCOMPARE(shownCaption, caption);
    QCOMPARE(shownType, type);
}

// Silence, an answer, and a pulled adapter, as the operator sees them.
void TestFrmMain::lineNoticesAndGreyValues() {
    Harness h({}, true);
    frmMain& w = *h.window;
    h.Connect();
    h.BoardKnown();
    // The big value window has its own refresh and is checked beside the main one, so both must
    // turn grey and come back together.
    w.mnuShowBigWindow->trigger();
    auto* big = w.findChild<frmBigValue*>();
    QVERIFY(big != nullptr);
    StatusPanel* status = w.Panel(QStringLiteral("DeviceStatus"));
    const auto grey = QColor(128, 128, 128);
    const auto labelColour = [](QWidget* label) {
        return label->palette().color(QPalette::Active, QPalette::WindowText);
    };

    // Nothing accepted for three seconds: grey values and "无响应".
    for (int i = 0; i < SilentTicks; ++i)
        h.program->CommTick();
    h.Pass();
    // The big window's own tick is called by hand; Pass does not reach it.
    big->OnRefreshTick();
    QCOMPARE(status->Text(), QStringLiteral("无响应"));
    QVERIFY(status->HasPicture());
    QCOMPARE(TextColour(w.txtADCConv), grey);
    QCOMPARE(labelColour(w.lblValueUnit), grey);
    QCOMPARE(TextColour(w.txtVinZero), grey);
    QCOMPARE(TextColour(big->txtADCConv), grey);

    // The board answers again: each value is live once its own block is
    // read, here after the whole map.
    const LinkTransaction& link = h.program->Engine().Link();
    // The silence ended in a time-out, so the first request afterwards asks for the whole map
    // again.
    h.program->CommTick();
    QVERIFY(link.Phase == LinkPhase::ReplyAwaited && link.Command == ReadPlan::All);
    std::uint32_t answered = 0;
    // Answers requests until four have been accepted. The limit of 80 ends the loop if the link
    // stops asking.
    for (int i = 0; i < 80 && link.ReceivedCount < 4; ++i) {
        // SentCount tells a new request from one already answered, so each gets a single reply.
        if (link.Phase == LinkPhase::ReplyAwaited && link.SentCount != answered) {
            answered = link.SentCount;
            // Byte 5 of a read request is the low half of the register count. For 010300000050 it
            // is hex 50, or 80 registers, so the reply announces 160 bytes, hex A0, followed by 80
            // zero words.
            const auto request = HexToBytes(h.port.LastWritten());
            std::string reply = "0103" + HexPad(2 * request[5], 2);
            for (int k = 0; k < request[5]; ++k)
                reply += "0000";
            h.port.Feed(AppendCrc(reply));
            h.program->OnReceive(2);
        }
        // After a time-out a reply is taken once a tick has passed in quiet.
        h.program->CommTick();
    }
    QCOMPARE(link.ReceivedCount, 4u);
    h.Pass();
    big->OnRefreshTick();
    QCOMPARE(status->Text(), QStringLiteral("状态: 空闲"));
    QVERIFY(!status->HasPicture());
    QCOMPARE(TextColour(w.txtADCConv), QColor(0, 0, 255));
    QCOMPARE(TextColour(big->txtADCConv), QColor(0, 0, 255));

    // The adapter is pulled: disconnected at once, and said so.
    h.port.open = false;
    // One tick is enough to notice the closed port; there is no wait for three seconds of silence.
    h.program->CommTick();
    h.Pass();
    // The notice speaks of reconnecting, while the button already offers to connect and the search
    // is disabled as in state 0.
    QCOMPARE(status->Text(), QStringLiteral("通讯中断，正在重连…"));
    QVERIFY(status->HasPicture());
    QCOMPARE(w.coOpenCom->text(), QStringLiteral("&O连接调试器"));
    QVERIFY(!w.cmSearch->isEnabled());
    big->OnRefreshTick();
    QCOMPARE(TextColour(big->txtADCConv), grey);
}

// Three kinds of modal window, each opened from a different menu item.
void TestFrmMain::modalWindowsDoNotStopTheLink_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("data view") << "mnuDataView";
    QTest::newRow("board dialog") << "mnuDeviceSet";
    QTest::newRow("port settings") << "mnuSettingComm";
}

// A modal window asked for from inside a reply time-out's event processing:
// the link goes on ticking and sending behind it.
void TestFrmMain::modalWindowsDoNotStopTheLink() {
    QFETCH(QString, item);
    Harness h({}, true);
    h.Connect(); // nothing answers: every request times out
    // An edition with a board dialog, so the second row has a window to open.
    h.Image().SetWord(Reg::EditionCode, 5100);
    QWidget* modal = nullptr;
    // The harness runs this once from within processEvents, the place where a window that blocked
    // would hold up the link's own call.
    h.duringEvents = [&] {
        h.window->findChild<QAction*>(item)->trigger();
        // Read right after the trigger, since the window has to be up when the call returns.
        modal = QApplication::activeModalWidget();
    };
    // Should the window block after all, this ends it instead of the test hanging.
    QTimer::singleShot(15000, qApp, [] {
        if (QWidget* open = QApplication::activeModalWidget())
            open->close();
    });
    // The time-outs need running ticks, so the timers stopped by the harness are started.
    h.window->tmCommProcess->start();
    h.window->tmDataRefresh->start();
    QTRY_VERIFY_WITH_TIMEOUT(modal != nullptr, 5000);
    QCOMPARE(QApplication::activeModalWidget(), modal);
    const auto sent = h.program->Engine().Link().SentCount;
    // Two more requests and not one: the first could still belong to the time-out that was running
    // when the window opened, the second shows that the link goes on.
    QTRY_VERIFY_WITH_TIMEOUT(h.program->Engine().Link().SentCount >= sent + 2, 5000);
    // The window must still be the same one, so the traffic went on behind it and not after it.
    QCOMPARE(QApplication::activeModalWidget(), modal);
    modal->close();
    QVERIFY(ModalClosed());
}

void TestFrmMain::logAndBigValueMenuItems() {
    Harness h({}, true);
    frmMain& w = *h.window;
    w.mnuLogger->trigger();
    auto* log = w.findChild<frmCommLog*>();
    QVERIFY(log && log->isVisible());
    w.mnuShowBigWindow->trigger();
    w.mnuShowBigWindow->trigger(); // a second time brings the same window forward
    // The second trigger must not make another window.
    QCOMPARE(w.findChildren<frmBigValue*>().size(), 1);
    QVERIFY(w.findChild<frmBigValue*>()->isVisible());
    w.close();
    // Closing the main window takes the log with it; hidden or already deleted both count.
    QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<frmCommLog*>() || !w.findChild<frmCommLog*>()->isVisible(), 2000);
}

QTEST_MAIN(TestFrmMain)
#include "test_frm_main.moc"
