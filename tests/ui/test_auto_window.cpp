// The automatic calibration's window and the pressure controller's dialog.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <cmath>
#include <memory>

#include "app/program.h"
#include "settings/settings_values.h"
#include "ui/frm_auto_calibration.h"
#include "ui/frm_controller_settings.h"

#include "support/fake_controller.h"
#include "support/program_rig.h"

namespace {

// The program on the in-memory board with the controller in memory, the
// transmitter following its pressure (4..20 mA over 0..600 kPa).
struct Bench {
    // Takes the program up to Start() with its controller in memory. The settings go into the
    // folder first: COM9 as the controller's port, 600 as full scale, a hold of one second and
    // check points at 0 and 100 %.
    Bench() : run(false) {
        run.rig.folder.Write(
            "DVK3E.INI", "[Controller]\nPort=COM9\nFullScale=600\nHoldSeconds=1\n[Check]\nPoints=0,100\n");
        run.rig.Start();
        // The program keeps using the address of this member, so a Bench must stay where it was
        // built and not be copied or moved.
        run.rig.P().SetControllerStream(&device);
    }
    void Tick() {
        // The output in thousandths of a mA: 0 kPa gives 4000, 300 kPa gives 12000 and 600 kPa
        // gives 20000.
        const auto value = static_cast<std::int32_t>(std::lround(4000 + 16000 * device.pressure / 600));
        // The 32-bit value is split with its low word in 132 and its high word in 133. At full
        // scale 20000 fits in the low word, so 133 gets 0.
        run.board.SetReg(132, static_cast<std::uint16_t>(value & 0xFFFF));
        run.board.SetReg(133, static_cast<std::uint16_t>((value >> 16) & 0xFFFF));
        // Runs after the registers are set, so the step works with the output that belongs to the
        // present pressure.
        run.Tick();
    }
    // The condition is looked at before each tick, so one that already holds costs none, and once
    // more at the end, so one met by the last tick still counts. It is therefore called repeatedly
    // and must not change anything.
    bool TickUntil(const std::function<bool()>& done, int ticks = 6000) {
        for (int i = 0; i < ticks && !done(); ++i)
            Tick();
        return done();
    }
    // Brings the program to ZeroReady, which the tests that really start the sequence need first.
    // A false return means that one of the two waits ran out of ticks.
    bool ConnectAndChoose() {
        Program& p = run.rig.P();
        p.Connection().OpenComClick();
        if (!TickUntil([&] {
                return p.State() == WorkflowState::DeviceFound && p.Engine().Link().ReceivedCount >= 4;
            }))
            return false;
        // The selections go in the order in which the operator makes them: device type, function,
        // then subtype. Each takes the entry at index 1.
        p.OperatorDropDown(MainList::cboDeviceType);
        p.OperatorSelect(MainList::cboDeviceType, 1);
        p.OperatorSelect(MainList::cboFunctionSelect, 1);
        p.OperatorSelect(MainList::cboDeviceSubType, 1);
        return TickUntil([&] { return p.State() == WorkflowState::ZeroReady; });
    }
    // Declared before the program: it vents and closes through the device as it ends.
    FakeController device;
    BoardRun run;
};

} // namespace

// The first four tests each build their own Bench, so no settings or pressure carry over between
// them. The last two need only the dialog and no program.
class TestAutoWindow : public QObject {
    Q_OBJECT
private slots:
    void startRunsTheSequenceAndShowsItsEnd();
    void stopVentsAndSaysSo();
    void aRefusedStartSaysWhy();
    void theSwitchIsTheSettingsAutoOtp();
    void theDialogTestsTheConnectionWithoutWaiting();
    void theDialogHandsBackWhatWasTyped();
};

// No tick runs between the click and the checks on the buttons and the first row, so the click
// itself has to bring the window up to date.
void TestAutoWindow::startRunsTheSequenceAndShowsItsEnd() {
    Bench bench;
    QVERIFY(bench.ConnectAndChoose());
    frmAutoCalibration window(nullptr, bench.run.rig.P());
    QCOMPARE(window.lstStages->count(), AutoStageCount);
    QVERIFY(window.cmStart->isEnabled());
    QVERIFY(!window.cmStop->isEnabled());
    window.cmStart->click();
    QVERIFY(!window.cmStart->isEnabled());
    QVERIFY(window.cmStop->isEnabled());
    QVERIFY(window.lstStages->item(0)->text().startsWith(QStringLiteral("▶ ")));
    QVERIFY(bench.TickUntil([&] { return !bench.run.rig.P().Auto().Running(); }));
    // Ticks drive the program and not the window, so the window is refreshed by hand before its
    // labels are read.
    window.Refresh();
    QCOMPARE(window.lblOutcome->text(), QStringLiteral("自动校准通过"));
    QVERIFY(window.lstStages->item(AutoStageCount - 1)->text().startsWith(QStringLiteral("✓ ")));
    QVERIFY(window.lstStages->item(8)->text().startsWith(QStringLiteral("✓ "))); // passed over
    QVERIFY(window.lblElapsed->text().startsWith(QStringLiteral("用时: ")));
    QVERIFY(window.cmStart->isEnabled());
}

// Stops the sequence in the middle of a stage and follows it to its end.
void TestAutoWindow::stopVentsAndSaysSo() {
    Bench bench;
    QVERIFY(bench.ConnectAndChoose());
    frmAutoCalibration window(nullptr, bench.run.rig.P());
    window.cmStart->click();
    // Waiting for this stage fixes where the stop lands: row 3 must carry the cross, and the
    // reason must open with that stage's caption.
    QVERIFY(bench.TickUntil([&] { return bench.run.rig.P().Auto().Stage() == AutoStage::SpanPressure; }));
    window.cmStop->click();
    // The click only asks for the stop; the sequence may need further ticks before it has ended.
    QVERIFY(bench.TickUntil([&] { return !bench.run.rig.P().Auto().Running(); }));
    window.Refresh();
    QCOMPARE(window.lblOutcome->text(), QStringLiteral("自动校准已停止"));
    QCOMPARE(window.lblReason->text(), QStringLiteral("施加 100% 压力: 操作员停止"));
    QVERIFY(window.lstStages->item(3)->text().startsWith(QStringLiteral("✗ ")));
    // One vent command in all: the stop sends it, and the end of the run does not send it again.
    QCOMPARE(bench.device.Count(":SOUR:PRES:LEV:IMM:AMPL:VENT"), 1);
}

// Nothing is connected or chosen here, so the start is refused within the click. The button stays
// enabled for another try, and no line has gone to the controller.
void TestAutoWindow::aRefusedStartSaysWhy() {
    Bench bench;
    frmAutoCalibration window(nullptr, bench.run.rig.P());
    window.cmStart->click();
    QCOMPARE(window.lblReason->text(), QStringLiteral("须在型号选择确认后（状态3）开始"));
    QVERIFY(window.cmStart->isEnabled());
    QVERIFY(bench.device.lines.empty());
}

// One click must reach three places: the running sequence, the settings in memory and the INI file
// on disk.
void TestAutoWindow::theSwitchIsTheSettingsAutoOtp() {
    Bench bench;
    Program& p = bench.run.rig.P();
    frmAutoCalibration window(nullptr, p);
    QVERIFY(!window.chkAutoOtp->isChecked());
    window.chkAutoOtp->click();
    QVERIFY(p.Auto().AutoOtp());
    QVERIFY(ReadFlag(p.Settings().File(), Key::CheckAutoOtp));
    QVERIFY(bench.run.rig.folder.Read("DVK3E.INI").find("AutoOtp=1") != std::string::npos);
}

// The server lives in the test's own thread and can answer only while the event loop runs. A click
// that blocked until the reply came would never get one, so the button must come back disabled
// with the answer still outstanding.
void TestAutoWindow::theDialogTestsTheConnectionWithoutWaiting() {
    // A controller on the loopback that answers the identity query.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (socket->readAll().contains("*IDN?"))
                socket->write("ACME,PACE5000,1,2.0\r\n");
        });
    });
    ControllerParameters stored;
    // listen() was given no port, so the system picked a free one, and the address is built from
    // what it chose.
    stored.port = "tcp://127.0.0.1:" + std::to_string(server.serverPort());
    frmControllerSettings dialog(nullptr, stored, {});
    dialog.cmTest->click();
    QVERIFY(!dialog.cmTest->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(dialog.lblTest->text(), QStringLiteral("识别: ACME,PACE5000,1,2.0"), 10000);
    QVERIFY(dialog.cmTest->isEnabled());

    // Nobody there: the error, as the window goes on.
    const quint16 port = server.serverPort();
    // The port number is kept beforehand, because serverPort() returns 0 once the server has
    // stopped listening.
    server.close();
    dialog.txtPort->setText(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    dialog.cmTest->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.lblTest->text().startsWith(QStringLiteral("错误: 无法连接压力控制器")),
                             10000);
    // A port that is no port at all.
    dialog.txtPort->setText(QStringLiteral("tcp://nowhere"));
    dialog.cmTest->click();
    // Compared without a wait: this text is turned down as an address before any connection is
    // tried, so the error is there when click() returns.
    QVERIFY(dialog.lblTest->text().startsWith(QStringLiteral("错误: 无法连接压力控制器: not COMn")));
}

// Fields left alone come back as stored, here COM4 and MPa, while edited ones come back as typed.
void TestAutoWindow::theDialogHandsBackWhatWasTyped() {
    ControllerParameters stored;
    stored.port = "COM4";
    stored.fullScale = 1.6;
    stored.unit = "MPa";
    frmControllerSettings dialog(nullptr, stored, {});
    QCOMPARE(dialog.txtFullScale->text(), QStringLiteral("1.6"));
    // An emptied vent command must come back empty and not be replaced by a default.
    dialog.txtVent->setText(QString());
    // The blanks around the number are dropped: BandText() gives "0.002".
    dialog.txtBand->setText(QStringLiteral(" 0.002 "));
    const ControllerParameters p = dialog.Parameters();
    QCOMPARE(p.port, std::string("COM4"));
    QCOMPARE(p.unit, std::string("MPa"));
    QCOMPARE(p.commands.vent, std::string());
    QCOMPARE(dialog.BandText(), std::string("0.002"));
    QCOMPARE(dialog.FullScaleText(), std::string("1.6"));
}

QTEST_MAIN(TestAutoWindow)
#include "test_auto_window.moc"
