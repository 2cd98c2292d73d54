// dvk3e --auto as a process: the automatic calibration without a window, on
// the demo's simulated board and controller, and its refusals.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/program_process.h"

namespace {

// Runs dvk3e --auto as a separate process and judges it by its exit status, its progress lines on
// stdout and the board's log on stderr. AutoProcess first lays out a temporary home with the
// demo's settings, then Run starts the program with the XDG folders pointed there, so the settings
// must be written before the process starts. The tests expect status 0 for a pass, 1 for a failed
// check and 2 for a bad argument. Whether the board was written is told by counting OtpFrame in
// stderr, and the tests that count pass --verbose to the board.
const QStringList Choice = {QStringLiteral("--device-type"), QStringLiteral("KT50"),
                            QStringLiteral("--output-type"), QStringLiteral("A1(4~20mA)"),
                            QStringLiteral("--range"),       QStringLiteral("4-20mA")};

// The OTP write's request as the simulated board logs its arrival: write
// register 190 (0x00BE) with 0x4003.
const QString OtpFrame = QStringLiteral("==> 010600BE4003");

// dvk3e --demo --auto with the user's folders in a temporary one; the demo's
// settings file there asks for the write after a passed check.
class AutoProcess : public testing::Test {
protected:
    // The path has to agree with Run, which sets XDG_CACHE_HOME to home/cache: the demo's folder
    // is dvk3e/demo below that. The file is closed when settings goes out of scope, so its bytes
    // are on disk before Run starts the program.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        const QString demo = home.filePath(QStringLiteral("cache/dvk3e/demo"));
        ASSERT_TRUE(QDir().mkpath(demo));
        QFile settings(QDir(demo).filePath(QStringLiteral("DVK3E.INI")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Check]\r\nAutoOtp=1\r\n");
    }

    Outcome Run(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these a run that tried to open a window could not borrow the desktop of whoever
        // runs the tests.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(DVK3E_EXECUTABLE), arguments);
        Outcome run;
        // A whole calibration gets 200 seconds. After the kill, the second wait lets the process
        // end before its QProcess is destroyed, and the Outcome goes back with nothing filled in
        // from the run.
        if (!process.waitForFinished(200000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // The exit code means nothing after a crash, so a crash becomes -1 and cannot pass for
        // status 0, 1 or 2.
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    QTemporaryDir home;
};

TEST_F(AutoProcess, TheDemoPassesAndWritesOnce) {
    const Outcome run = Run(QStringList{QStringLiteral("--demo"), QStringLiteral("--auto"),
                                        QStringLiteral("--board"), QStringLiteral("--verbose")} +
                            Choice);
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An ASSERT, because the indexes up to lines[10] would be out of range with fewer lines. The
    // last three lines also fix the order: write, vent, verdict.
    ASSERT_EQ(lines.size(), 11) << run.out.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("连接压力控制器")));
    EXPECT_TRUE(lines[8].endsWith(QStringLiteral("写入压力板")));
    EXPECT_TRUE(lines[9].endsWith(QStringLiteral("排气")));
    EXPECT_TRUE(lines[10].endsWith(QStringLiteral("自动校准通过: 已写入压力板"))) << lines[10].toStdString();
    EXPECT_EQ(run.err.count(OtpFrame), 1);
}

TEST_F(AutoProcess, ANonlinearTransmitterFailsTheCheckAndIsNotWritten) {
    const Outcome run =
        Run(QStringList{QStringLiteral("--demo"), QStringLiteral("--auto"), QStringLiteral("--board"),
                        QStringLiteral("--verbose --nonlinearity 1"), QStringLiteral("--lang"),
                        QStringLiteral("en")} +
            Choice);
    // AutoOtp=1 is set here too, so only the failed check can hold the write back.
    EXPECT_EQ(run.status, 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Automatic calibration failed: As-left check: ")))
        << run.out.toStdString();
    EXPECT_EQ(run.err.count(OtpFrame), 0);
    EXPECT_GT(run.err.count(QStringLiteral("010300")), 10); // the board was polled: the log is there
}

TEST_F(AutoProcess, AListTextThatNamesNoItemIsABadArgument) {
    const Outcome run =
        Run({QStringLiteral("--demo"), QStringLiteral("--auto"), QStringLiteral("--device-type"),
             QStringLiteral("KT99"), QStringLiteral("--output-type"), QStringLiteral("A1(4~20mA)"),
             QStringLiteral("--range"), QStringLiteral("4-20mA")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("--device-type 'KT99' is no item of the list: '选择类型', 'KT50'")))
        << run.err.toStdString();
}

TEST_F(AutoProcess, NoControllerIsABadArgument) {
    // There is no --demo here and the choice is complete, so the missing controller is what is
    // left to refuse.
    const Outcome run = Run(QStringList{QStringLiteral("--auto")} + Choice);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("未设置压力控制器"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

TEST(AutoCommandLine, TheChoiceGoesOnlyWithAutoAndAutoNeedsIt) {
    // Giving the device type in the next case moves the complaint on to the output type, which
    // fixes the order in which missing options are told.
    ExpectRefused({QStringLiteral("--auto")}, "--auto needs --device-type.");
    ExpectRefused({QStringLiteral("--auto"), QStringLiteral("--device-type"), QStringLiteral("KT50")},
                  "--auto needs --output-type.");
    ExpectRefused({QStringLiteral("--range"), QStringLiteral("4-20mA")}, "--range goes only with --auto.");
    ExpectRefused(QStringList{QStringLiteral("--auto"), QStringLiteral("--trend")} + Choice,
                  "does not go with --trend");
}

} // namespace
