#pragma once

// The built program (DVK3E_EXECUTABLE) run as a process, as from a shell.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// The program with no display and no chosen toolkit platform, unless the
// case gives one.
inline Outcome Start(const QStringList& arguments, const QStringList& environment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const QString& setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(DVK3E_EXECUTABLE), arguments);
    Outcome run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The program refuses these arguments with status 2 and one line on stderr
// that names it, says `says` and points to --help.
inline void ExpectRefused(const QStringList& arguments, const char* says) {
    SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
    const Outcome run = Start(arguments, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("dvk3e: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(says))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("dvk3e --help"))) << run.err.toStdString();
}
