// The demo's simulated board with its pressure controller beside it, and the
// window that sets the applied pressure by hand: the sources of main/ that
// --demo runs, on the real program and main window.

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "app/program.h"
#include "main/demo_board.h"
#include "runtime/qt_serial_port.h"
#include "ui/frm_main.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"

namespace {

// Lines to the controller on its line and the first answer; empty after 3 s of silence.
std::string Ask(const QString& device, const std::string& question);
// Forwards to the QString overload, declared above this one because its definition comes later.
std::string Ask(const std::string& device, const std::string& question) {
    return Ask(QString::fromStdString(device), question);
}

// Opens and closes the device on every call, so nothing is kept between questions. The question
// may hold several lines joined by newlines; just the last newline is added here. If time runs out
// in the middle of an answer, the part received is returned.
std::string Ask(const QString& device, const std::string& question) {
    const int fd = open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    termios tio{};
    // Raw mode turns off echo and the translation of CR to NL. With that translation left on, the
    // "\r\n" that ends an answer would not be found and each question would run into the time-out.
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    std::string answer;
    const std::string line = question + "\n";
    // A short write counts as a failure: nothing is read and the answer stays empty.
    if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        QElapsedTimer timer;
        timer.start();
        // The wait is cut into slices of 100 ms so that the clock is looked at even when nothing
        // arrives.
        while (answer.find("\r\n") == std::string::npos && timer.elapsed() < 3000) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            char buffer[128];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer;
}

// The prefix is 11 characters long, so ":SENS:PRES 800.0\r\n" gives 800.0: stod stops at the CR.
// An answer without the prefix, an empty one included, gives -1.0, which matches no pressure
// expected here.
double ReadingOf(const std::string& answer) {
    return answer.starts_with(":SENS:PRES ") ? std::stod(answer.substr(11)) : -1.0;
}

} // namespace

class TestDemoBoard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theControllerAnswersBesideTheBoard();
    void boardOptionsReachTheControllerToo();
    void thePressureWindowSetsTheAppliedPressure();
};

void TestDemoBoard::initTestCase() {
    UiFonts::InstallFontSubstitutions();
}

// The device name is empty before Start, a link while the demo runs, and the link is gone after
// Stop.
void TestDemoBoard::theControllerAnswersBesideTheBoard() {
    QtSerialPort port;
    DemoBoard demo;
    QVERIFY(demo.ControllerDevice().empty());
    QVERIFY(demo.Start({QStringLiteral("--nonlinearity"), QStringLiteral("1")}, 1, port));
    const QString device = QString::fromStdString(demo.ControllerDevice());
    QVERIFY(!device.isEmpty());
    QVERIFY(QFileInfo(device).isSymLink());
    QCOMPARE(Ask(device, "*IDN?"), std::string("DVK3E-SIM,PC-1,0001,1.0\r\n"));
    demo.Stop();
    QVERIFY(!QFileInfo::exists(device));
}

void TestDemoBoard::boardOptionsReachTheControllerToo() {
    QtSerialPort port;
    {
        DemoBoard demo;
        QVERIFY(demo.Start({QStringLiteral("--controller-full-scale"), QStringLiteral("700"),
                            QStringLiteral("--settle-noise"), QStringLiteral("0")},
                           1, port));
        // Both lines go out in one write. The set point of 701 lies above the full scale of 700
        // and brings no answer of its own, so the first answer is the one to the error query.
        QCOMPARE(Ask(demo.ControllerDevice(), ":SOUR:PRES:LEV:IMM:AMPL 701\n:SYST:ERR?"),
                 std::string("-222,\"Data out of range\"\r\n"));
    }
    {
        // Served on TCP, the controller has no device of the demo's: its
        // address on the loopback stands for it.
        DemoBoard demo;
        // Port 0 lets the system pick a free port, so just the start of the address can be
        // compared.
        QVERIFY(demo.Start({QStringLiteral("--controller"), QStringLiteral("tcp:0")}, 1, port));
        QVERIFY(
            QString::fromStdString(demo.ControllerDevice()).startsWith(QStringLiteral("tcp://127.0.0.1:")));
    }
    {
        DemoBoard demo;
        QVERIFY(!demo.Start({QStringLiteral("--controller"), QStringLiteral("serial")}, 1, port));
    }
}

void TestDemoBoard::thePressureWindowSetsTheAppliedPressure() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QtSerialPort port;
    ProgramOptions options;
    options.executableFolder = dir.path().toStdString();
    options.settingsFolder = dir.path().toStdString();
    options.demo = true;
    Program program(port, QtWidgetsPlatform(), options);
    program.Main();
    DemoBoard demo;
    // Without settle noise the readings can be compared with exact values.
    QVERIFY(demo.Start({QStringLiteral("--settle-noise"), QStringLiteral("0")}, 1, port));
    frmMain w(program);
    // Announce adds the menu item and the hidden window that the lines below look up.
    demo.Announce(w, dir.path());
    auto* item = w.mnuView->findChild<QAction*>(QStringLiteral("mnuDemoPressure"));
    QVERIFY(item != nullptr);
    QVERIFY(w.mnuView->actions().contains(item));
    QCOMPARE(item->text(), QStringLiteral("演示压力源(&M)"));
    auto* window = w.findChild<QWidget*>(QStringLiteral("frmDemoPressure"));
    QVERIFY(window != nullptr);
    QVERIFY(!window->isVisible());
    item->trigger();
    QVERIFY(window->isVisible());

    // Half the range of 1600 kPa: the controller, its output off, holds it.
    auto* spin = window->findChild<QDoubleSpinBox*>(QStringLiteral("spnPressure"));
    QVERIFY(spin != nullptr);
    // The box is in percent: 50.0 of 1600 kPa is 800 kPa. The slider counts tenths of a percent
    // and stands at 500.
    spin->setValue(50.0);
    QCOMPARE(ReadingOf(Ask(demo.ControllerDevice(), ":SENS:PRES?")), 800.0);
    auto* slider = window->findChild<QSlider*>(QStringLiteral("sldPressure"));
    QVERIFY(slider != nullptr);
    QCOMPARE(slider->value(), 500);
    QTRY_COMPARE(window->findChild<QLabel*>(QStringLiteral("lblApplied"))->text(),
                 QStringLiteral("变送器上的压力: 50.0 %"));
    // The other direction: moving the slider must carry the box and the controller along, 1000
    // tenths being 100.0 % or 1600 kPa.
    slider->setValue(1000);
    QCOMPARE(spin->value(), 100.0);
    QCOMPARE(ReadingOf(Ask(demo.ControllerDevice(), ":SENS:PRES?")), 1600.0);
    demo.Stop();
}

QTEST_MAIN(TestDemoBoard)
#include "test_demo_board.moc"
