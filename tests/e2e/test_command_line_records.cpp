// The records export's own mistakes on the command line. Built only with the
// records: a build without them refuses --export-records whatever goes with it.

#include <gtest/gtest.h>

#include "support/program_process.h"

namespace {

TEST(CommandLine, OptionsBesideTheExportAreRefusedWithOneLineAndStatusTwo) {
    ExpectRefused({QStringLiteral("--export-records"), QStringLiteral("out.csv"), QStringLiteral("--demo")},
                  "\"--demo\"");
    ExpectRefused(
        {QStringLiteral("--export-records=out.csv"), QStringLiteral("--lang"), QStringLiteral("en")},
        "\"--lang\"");
}

TEST(CommandLine, TheCertificateTakesOneFileAndNoOptionOfTheWindow) {
    ExpectRefused({QStringLiteral("--certificate"), QStringLiteral("461230001"), QStringLiteral("a.pdf"),
                   QStringLiteral("--connect")},
                  "\"--connect\"");
    ExpectRefused({QStringLiteral("--certificate"), QStringLiteral("461230001")}, "PDF file");
    ExpectRefused({QStringLiteral("--certificate"), QStringLiteral("461230001"), QStringLiteral("a.pdf"),
                   QStringLiteral("b.pdf")},
                  "'b.pdf'");
}

} // namespace
