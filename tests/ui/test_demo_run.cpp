// A calibration run as --demo runs it, beside a bench's own settings file and
// records file: the demo's serial and record go to its own folder, the bench's
// files stay byte for byte as they were, and a line database named in the
// settings is never contacted. The same run without the demo shows what
// it keeps away. The real program and window, the Qt serial port adapter and
// the simulated board on a pseudo-terminal.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/program.h"
#include "runtime/qt_serial_port.h"
#include "settings/program_settings.h"
#include "settings/settings_values.h"
#include "ui/drop_down_list.h"
#include "ui/frm_main.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"

#ifdef DVK3E_HAVE_SIM
#include "sim/simulator_runner.h"
#endif
#include "app/calibration_records.h"
#include "records/sqlite_record_store.h"
#include "ui/frm_records.h"

namespace {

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

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file of a folder with its bytes.
QMap<QString, QByteArray> Files(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = Bytes(QDir(folder).filePath(name));
    return files;
}

// A TCP port on the loopback where the settings' line database points: it
// takes every connection and closes it at once (so the caller's connect ends
// without waiting), and counts them.
class Listener {
public:
    Listener() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_socket, 4) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            // Shutting the socket down ends the wait with an error.
            for (int connection; (connection = accept(m_socket, nullptr, nullptr)) >= 0;) {
                ++m_contacts;
                close(connection);
            }
        });
    }
    ~Listener() {
        if (m_thread.joinable()) {
            shutdown(m_socket, SHUT_RDWR);
            m_thread.join();
        }
        if (m_socket >= 0)
            close(m_socket);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Port() const { return m_port; }
    bool Contacted() const { return m_contacts > 0; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<int> m_contacts{0};
    std::thread m_thread;
};

} // namespace

class TestDemoRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void calibrationBesideTheBenchFiles_data();
    void calibrationBesideTheBenchFiles();
};

void TestDemoRun::initTestCase() {
    UiFonts::InstallFontSubstitutions();
}

void TestDemoRun::calibrationBesideTheBenchFiles_data() {
    // A demo's folder is fresh at its first run; one the operator filled
    // with a copy of the bench's settings names the line database too.
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("demoHasBenchSettings");
    QTest::addColumn<int>("serialIndexAfter"); // in the settings file the run used
    QTest::newRow("first demo") << true << false << 2;
    QTest::newRow("demo with the bench's settings copied") << true << true << 8;
    QTest::newRow("the bench itself") << false << false << 8;
}

void TestDemoRun::calibrationBesideTheBenchFiles() {
#ifndef DVK3E_HAVE_SIM
    QSKIP("built without the board simulator");
#else
    QFETCH(bool, demo);
    QFETCH(bool, demoHasBenchSettings);
    QFETCH(int, serialIndexAfter);
    SimulatorRunner board;
    QVERIFY2(board.Start(SimulatorOptions{}), board.LastError().c_str());
    Listener lineDatabase;
    QVERIFY(lineDatabase.Port() != 0);

    // The bench's files where the program keeps them: a settings file with
    // a serial counter and a line database, and a records file.
    QTemporaryDir dir;
    const QString bench = dir.filePath(QStringLiteral("bench"));
    const QString demoFolder = dir.filePath(QStringLiteral("cache/dvk3e/demo"));
    QVERIFY(QDir().mkpath(bench) && QDir().mkpath(demoFolder));
    const QString benchIni = QDir(bench).filePath(QStringLiteral("DVK3E.INI"));
    const QString benchDb = QDir(bench).filePath(QStringLiteral("DVK3E.db"));
    const QByteArray benchSettingsText =
        QStringLiteral("[Setting]\r\nSerialNoDate=%1\r\nSerialNoIndex=7\r\nCommPort=1\r\nBaudRate=9600\r\n"
                       "[Records]\r\nDatabase=host=127.0.0.1 port=%2 dbname=records connect_timeout=2\r\n")
            .arg(DayCount(QtWidgetsPlatform().Now()))
            .arg(lineDatabase.Port())
            .toUtf8();
    for (const QString& folder : demoHasBenchSettings ? QStringList{bench, demoFolder} : QStringList{bench}) {
        QFile ini(QDir(folder).filePath(QStringLiteral("DVK3E.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(benchSettingsText);
    }
    QVERIFY(SqliteRecordStore(benchDb.toStdString()).Open());
    const QMap<QString, QByteArray> benchBefore = Files(bench);

    QtSerialPort port;
    port.PortNames().SetOverride(1, board.DevicePath());
    std::vector<std::string> messages;
    Platform platform = QtWidgetsPlatform();
    platform.messageBox = [&messages](const std::string& text, const std::string&, MessageIcon) {
        messages.push_back(text);
    };
    ProgramOptions options;
    options.executableFolder = bench.toStdString();
    if (demo) {
        options.settingsFolder = demoFolder.toStdString();
        options.demo = true;
    }
    {
        Program program(port, platform, options);
        program.Main();
        QVERIFY(program.Records() != nullptr);
        frmMain w(program);
        if (demo)
            w.SetCaptionNote(QStringLiteral(" [演示]"));
        QObject::connect(&port, &QtSerialPort::bytesReceived, &w, &frmMain::OnComm);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        // Connect, choose the transmitter and run the zero calibration: its
        // record opens and takes a serial.
        QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.cboDeviceType->isEnabled(), StepTimeoutMs);
        ChooseItem(w.cboDeviceType, 1);
        ChooseItem(w.cboFunctionSelect, 1);
        ChooseItem(w.cboDeviceSubType, 1);
        QTRY_VERIFY_WITH_TIMEOUT(w.cmZeroCalcu->isVisible() && w.cmZeroCalcu->isEnabled(), StepTimeoutMs);
        QTest::mouseClick(w.cmZeroCalcu, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(program.State(), WorkflowState::ZeroDone, StepTimeoutMs);
        std::vector<CalibrationRecord> records;
        QVERIFY(program.Records()->Store().Query({}, records));
        QCOMPARE(records.size(), std::size_t{1});

        // The records window shows that record, its caption marked as the main window's.
        w.mnuRecords->trigger();
        auto* window = w.findChild<frmRecords*>();
        QVERIFY(window != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(window->Shown().size(), std::size_t{1}, StepTimeoutMs);
        QCOMPARE(window->windowTitle(),
                 demo ? QStringLiteral("校准记录 [演示]") : QStringLiteral("校准记录"));

        if (demo) {
            // Nothing waits for a line database, and none was asked.
            QCOMPARE(program.Records()->PendingCount(), std::size_t{0});
            QVERIFY(!lineDatabase.Contacted());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(lineDatabase.Contacted(), StepTimeoutMs);
        }
        QTest::mouseClick(w.coOpenCom, Qt::LeftButton);
        w.close();
    }
    board.Stop();
    QVERIFY(messages.empty());

    if (demo) {
        // The bench's files are as they were, to the byte, and no file came beside them.
        QCOMPARE(Files(bench), benchBefore);
        QVERIFY(!lineDatabase.Contacted());
        // The demo counted in its own settings file and kept its record.
        const SettingsFile demoSettings(QDir(demoFolder).filePath(QStringLiteral("DVK3E.INI")).toStdString());
        QCOMPARE(ReadInt(demoSettings, Key::SerialNoIndex), std::int64_t{serialIndexAfter});
        std::vector<CalibrationRecord> demoRecords;
        QVERIFY(SqliteRecordStore(QDir(demoFolder).filePath(QStringLiteral("DVK3E.db")).toStdString())
                    .Query({}, demoRecords));
        QCOMPARE(demoRecords.size(), std::size_t{1});
    } else {
        // The bench's run took serial 7 and wrote its record into the bench's file.
        QCOMPARE(ReadInt(SettingsFile(benchIni.toStdString()), Key::SerialNoIndex),
                 std::int64_t{serialIndexAfter});
        std::vector<CalibrationRecord> benchRecords;
        QVERIFY(SqliteRecordStore(benchDb.toStdString()).Query({}, benchRecords));
        QCOMPARE(benchRecords.size(), std::size_t{1});
        QVERIFY(QDir(demoFolder).isEmpty());
    }
#endif
}

QTEST_MAIN(TestDemoRun)
#include "test_demo_run.moc"
