// The whole calibration by mouse and access key, as an operator runs it: the
// real program and window, the Qt serial port adapter, and the simulated board
// answering on a pseudo-terminal. From connecting to the OTP write, with a
// zero calibration that the board fails on the way.

#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/calibration_records.h"
#include "app/program.h"
#include "runtime/qt_serial_port.h"
#include "ui/drop_down_list.h"
#include "ui/frm_main.h"
#include "ui/status_panel.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"

#ifdef DVK3E_HAVE_SIM
#include "sim/simulator_runner.h"
#endif

namespace {

// Board steps take up to two seconds of wall-clock time in the simulator.
constexpr int StepTimeoutMs = 15000;

void ChooseItem(DropDownList* list, int index) {
    QVERIFY(list->isEnabled());
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 2000);
    const QRect rect = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 2000);
}

void PressAccessKey(QWidget& window, Qt::Key key) {
    // The offscreen platform leaves a closed popup list as the focus window,
    // and a window counts as active while its popup has the focus: wait for
    // the window itself.
    window.activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), window.windowHandle(), 2000);
    QTest::keyClick(&window, key, Qt::AltModifier);
}

// Answers the next question box with this button as soon as it shows, and
// keeps the text it asked. The timer goes with the answer.
void AnswerNextQuestion(QMessageBox::StandardButton answer, QString* asked) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->objectName() != QStringLiteral("questionBox"))
            return;
        *asked = box->text();
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        timer->stop();
        timer->deleteLater();
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
    });
    timer->start(20);
}

} // namespace

class TestCalibrationByClicks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeCalibrationAgainstSimulatedBoard();
};

void TestCalibrationByClicks::initTestCase() {
    UiFonts::InstallFontSubstitutions();
}

void TestCalibrationByClicks::wholeCalibrationAgainstSimulatedBoard() {
#ifndef DVK3E_HAVE_SIM
    QSKIP("built without the board simulator");
#else
    SimulatorRunner board;
    QVERIFY2(board.Start(SimulatorOptions{}), board.LastError().c_str());

    QTemporaryDir dir;
    QtSerialPort port;
    port.PortNames().SetOverride(1, board.DevicePath());
    std::vector<std::string> messages;
    Platform platform = QtWidgetsPlatform();
    platform.messageBox = [&messages](const std::string& text, const std::string&, MessageIcon) {
        messages.push_back(text);
    };
    ProgramOptions options;
    options.executableFolder = dir.path().toStdString();
    Program program(port, platform, options);
    program.Main();
    frmMain w(program);
    w.SetPictureFolder(QStringLiteral(DVK3E_SOURCE_DIR "/ui/icons"));
    QObject::connect(&port, &QtSerialPort::bytesReceived, &w, &frmMain::OnComm);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // Connect: the first full read brings the board's identity.
    QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
    QCOMPARE(w.coOpenCom->text(), QStringLiteral("&C关闭串口"));
    QTRY_COMPARE_WITH_TIMEOUT(w.txtSerialNo->text(), QStringLiteral("设备ID号: 004700313133510B20383653"),
                              StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.cboDeviceType->isEnabled(), StepTimeoutMs);
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("压力变送器调试软件V3.25-KT50专用--Local Version")));

    // Type, output type and range; the board takes the device code and reports ready.
    ChooseItem(w.cboDeviceType, 1);
    ChooseItem(w.cboFunctionSelect, 1);
    QCOMPARE(w.cboFunctionSelect->currentText(), w.cboFunctionSelect->itemText(1));
    ChooseItem(w.cboDeviceSubType, 1);
    QCOMPARE(w.cboDeviceSubType->currentText(), QStringLiteral("4-20mA"));
    QTRY_VERIFY_WITH_TIMEOUT(w.frameDebug->isVisible() && w.cmZeroCalcu->isEnabled(), StepTimeoutMs);
    QCOMPARE(board.Registers()[Reg::BoardDeviceCode], std::uint16_t{257});
    QCOMPARE(board.Registers()[Reg::ZeroSetValue], std::uint16_t{4000});
    QCOMPARE(board.Registers()[Reg::SpanSetValue], std::uint16_t{20000});
    QCOMPARE(w.txtCalcuZero->palette().color(QPalette::Active, QPalette::Text), QColor(0, 0, 255));

    // The board fails the zero calibration: the error shows and the step can be repeated.
    board.WithModel([](BoardModel& model) { model.FailStep(BoardStep::Zero, 0x00A5); });
    QTest::mouseClick(w.cmZeroCalcu, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Panel(QStringLiteral("DeviceStatus"))->Text(),
                              QStringLiteral("状态:作业出错 0x00A5"), StepTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(program.State(), WorkflowState::ZeroReady, StepTimeoutMs);
    QVERIFY(w.Panel(QStringLiteral("DeviceStatus"))->HasPicture());
    QTRY_VERIFY_WITH_TIMEOUT(w.cmZeroCalcu->isEnabled(), StepTimeoutMs);
    QVERIFY(!w.cmGainCalcu->isEnabled());
    board.WithModel([](BoardModel& model) { model.FailStep(BoardStep::Zero, 0); });

    // Zero again, by access key; then span, correction and the OTP write.
    PressAccessKey(w, Qt::Key_Z);
    QTRY_COMPARE_WITH_TIMEOUT(program.State(), WorkflowState::ZeroDone, StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.cmGainCalcu->isEnabled(), StepTimeoutMs);
    QCOMPARE(w.Panel(QStringLiteral("DeviceStatus"))->Text(), QStringLiteral("状态:作业完成"));

    QTest::mouseClick(w.cmGainCalcu, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(program.State(), WorkflowState::SpanDone, StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.cmCalcuCorrect->isEnabled(), StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.txtGT->isVisible(), StepTimeoutMs);

    PressAccessKey(w, Qt::Key_T);
    QTRY_COMPARE_WITH_TIMEOUT(program.State(), WorkflowState::CorrectionDone, StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.cmWriteOTP->isEnabled(), StepTimeoutMs);
    QCOMPARE(w.txtWriteOTP->palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 0));

    const std::uint16_t banksBefore = board.Registers()[Reg::BankFlags];
    PressAccessKey(w, Qt::Key_W);
    QTRY_COMPARE_WITH_TIMEOUT(program.State(), WorkflowState::OtpWriting, StepTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(board.Registers()[Reg::BankFlags] & 0x0F00, 0x0100, StepTimeoutMs);
    QCOMPARE(banksBefore & 0x0F00, 0);
    QTRY_COMPARE_WITH_TIMEOUT(w.Panel(QStringLiteral("OTP"))->Text(), QStringLiteral("设置区:1  设置次数:1"),
                              StepTimeoutMs);
    QVERIFY(messages.empty());
    QTRY_VERIFY_WITH_TIMEOUT(w.cmWriteOTP->isEnabled(), StepTimeoutMs);
    QCOMPARE(board.WritesSeen(Reg::CommandRegister, Cmd::WriteOtp), 1u);

    // The transmitter has been burned: a press asks first. No sends nothing.
    QString asked;
    AnswerNextQuestion(QMessageBox::No, &asked);
    QTest::mouseClick(w.cmWriteOTP, Qt::LeftButton);
    QCOMPARE(asked, QStringLiteral("该变送器已写入 1 次，确定再次写入？"));
    QTest::qWait(500);
    QCOMPARE(board.WritesSeen(Reg::CommandRegister, Cmd::WriteOtp), 1u);
    QVERIFY(w.cmWriteOTP->isEnabled());

    // Yes sends one write, the button takes no press until it has ended, and the burn is recorded.
    asked.clear();
    AnswerNextQuestion(QMessageBox::Yes, &asked);
    QTest::mouseClick(w.cmWriteOTP, Qt::LeftButton);
    QCOMPARE(asked, QStringLiteral("该变送器已写入 1 次，确定再次写入？"));
    QVERIFY(!w.cmWriteOTP->isEnabled());
    QTest::mouseClick(w.cmWriteOTP, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(board.Registers()[Reg::BankFlags] & 0x0F00, 0x0300, StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.cmWriteOTP->isEnabled(), StepTimeoutMs);
    QCOMPARE(board.WritesSeen(Reg::CommandRegister, Cmd::WriteOtp), 2u);
    QVERIFY(program.Records() != nullptr);
    std::vector<CalibrationRecord> records;
    QVERIFY(program.Records()->Store().Query({}, records));
    QCOMPARE(records.size(), std::size_t{2});
    QCOMPARE(records[0].result, RecordResult::Passed);
    QCOMPARE(records[0].header.productionSerial, records[1].header.productionSerial);
    QVERIFY(messages.empty());

    // Disconnect.
    QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
    QCOMPARE(program.State(), WorkflowState::PortClosed);
    QCOMPARE(w.coOpenCom->text(), QStringLiteral("&O连接调试器"));
    w.close();
    board.Stop();
#endif
}

QTEST_MAIN(TestCalibrationByClicks)
#include "test_calibration_by_clicks.moc"
