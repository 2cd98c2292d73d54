// The program started from a shell: options it refuses, the display it needs,
// and the answers it gives without one.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "support/program_process.h"

namespace {

// Starts the program with various arguments and checks its exit status and what it prints on
// stdout and stderr. Most cases sit in tables of arguments and an expected piece of text, run
// through ExpectRefused or Start. The statuses keep the outcomes apart: 2 for a mistake on the
// command line, 1 when a window is wanted but no display exists, 0 for an answer in text. Mistakes
// are expected to be told before the missing display, so several tests check which of the two is
// reported.
struct Refused {
    QStringList arguments;
    const char* says;
};

TEST(CommandLine, MistakesAreRefusedWithOneLineAndStatusTwo) {
    // The text in each row is the part of the message that names the culprit, so a refusal for
    // some other reason does not pass. The --port rows cover a missing value, no device, a port
    // number of 0, an empty device and a name that is not COMn.
    const Refused cases[] = {
        {{QStringLiteral("--bogus")}, "bogus"},
        {{QStringLiteral("-x")}, "'x'"},
        {{QStringLiteral("--port")}, "--port"},
        {{QStringLiteral("--port"), QStringLiteral("COM3")}, "\"COM3\""},
        {{QStringLiteral("--port"), QStringLiteral("COM0=/dev/ttyUSB0")}, "\"COM0=/dev/ttyUSB0\""},
        {{QStringLiteral("--port=COM2=")}, "\"COM2=\""},
        {{QStringLiteral("--port=ttyUSB0=/dev/ttyUSB0")}, "ttyUSB0"},
        {{QStringLiteral("stray")}, "stray"},
        // A mistake is told even where a display is.
        {{QStringLiteral("--demo"), QStringLiteral("--bogus")}, "bogus"},
        // The export's options go with the export alone.
        {{QStringLiteral("--since"), QStringLiteral("2026-12-17")},
         "--since goes only with --export-records"},
        {{QStringLiteral("--local"), QStringLiteral("--demo")}, "--local goes only with --export-records"},
        {{QStringLiteral("--export-records")}, "--export-records"},
    };
    for (const Refused& c : cases)
        ExpectRefused(c.arguments, c.says);
    // Without a display the mistake is still what is told.
    const Outcome bare = Start({QStringLiteral("--bogus")});
    // Status 1 here would mean that the display was looked for before the arguments were read.
    EXPECT_EQ(bare.status, 2);
    EXPECT_TRUE(bare.err.contains(QStringLiteral("bogus"))) << bare.err.toStdString();
    // The toolkit's own options are no mistake, and -platform chooses a display.
    const Outcome toolkit = Start({QStringLiteral("-platform"), QStringLiteral("minimal"),
                                   QStringLiteral("-reverse"), QStringLiteral("--bogus")});
    // The toolkit's options come first, so a parser that did not know them would name one of those
    // instead of 'bogus'.
    EXPECT_EQ(toolkit.status, 2);
    EXPECT_TRUE(toolkit.err.contains(QStringLiteral("'bogus'"))) << toolkit.err.toStdString();
    EXPECT_FALSE(toolkit.err.contains(QStringLiteral("display"))) << toolkit.err.toStdString();
}

TEST(CommandLine, WithoutADisplayTheProgramSaysSoAndHowToRunHeadless) {
    // All three are valid command lines that lead to a window, so the display is the only thing
    // missing. /dev/null stands in as a device path, and no real port is needed.
    const QStringList cases[] = {
        {}, {QStringLiteral("--service")}, {QStringLiteral("--port=COM1=/dev/null")}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = Start(arguments);
        EXPECT_EQ(run.status, 1);
        // Exactly one line break means one line of message, with no further complaint from the
        // toolkit after it.
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("display"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("QT_QPA_PLATFORM=offscreen"))) << run.err.toStdString();
    }
}

TEST(CommandLine, HelpNamesTheProgramAndListsEveryOption) {
    const Outcome help = Start({QStringLiteral("--help")});
    ASSERT_EQ(help.status, 0) << help.err.toStdString();
    // Tied to the first line in full, line break included, so a heading or warning printed before
    // it would fail the test.
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: dvk3e [options]\n"))) << help.out.toStdString();
    const char* const options[] = {"--help-all",
                                   "--version",
                                   "--demo",
                                   "--service",
                                   "--port <COMn=DEVICE>",
                                   "--list-ports",
                                   "--connect",
                                   "--screenshot <PATH>",
                                   "--board <OPTIONS>",
                                   "--trend",
                                   "--check",
                                   "--big-value",
                                   "--lang <LANG>",
                                   "--export-records <FILE.csv>",
                                   "--since <YYYY-MM-DD>",
                                   "--local"};
    for (const char* option : options)
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
    // The toolkit's options are for --help-all.
    EXPECT_FALSE(help.out.contains(QStringLiteral("--platform"))) << help.out.toStdString();

    // --help-all prints the same and the toolkit's options, and quits: no
    // window is started (without a display that would be status 1).
    const Outcome all = Start({QStringLiteral("--help-all")});
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    // Status 0 alone would not show a warning from the toolkit; an empty stderr does.
    EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();
    EXPECT_TRUE(all.out.startsWith(QStringLiteral("Usage: dvk3e [options]\n"))) << all.out.toStdString();
    for (const char* option : options)
        EXPECT_TRUE(all.out.contains(QLatin1String(option))) << option;
    // Spelled with two dashes as the help prints them, while the test above passes the toolkit's
    // options with one.
    for (const char* option : {"--platform <name[:options]>", "--style <style>", "--reverse"})
        EXPECT_TRUE(all.out.contains(QLatin1String(option))) << option;
}

TEST(CommandLine, TextAnswersNeedNoDisplay) {
    struct Case {
        QStringList arguments;
        const char* says;
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, "--list-ports"},
        {{QStringLiteral("-h")}, "COMn=DEVICE"},
        {{QStringLiteral("--help")}, "--export-records FILE.csv"},
        {{QStringLiteral("--version")}, "dvk3e "},
        {{QStringLiteral("--list-ports")}, "DEVICE"},
        {{QStringLiteral("--list-ports"), QStringLiteral("--service")}, "DEVICE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        // The second text is for --list-ports on a machine with no serial port, where no table
        // with a DEVICE heading is expected. Without it the result would depend on the hardware
        // the tests run on.
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.says)) ||
                    run.out.contains(QStringLiteral("no serial ports found")))
            << run.out.toStdString();
    }
}

} // namespace
