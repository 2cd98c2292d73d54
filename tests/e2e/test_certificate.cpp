// dvk3e --certificate run as the operator would, with no display: a copy of
// the executable in a portable folder of its own with its settings and
// records beside it. The PDF is read back with poppler's pdftotext, pdffonts
// and pdftoppm.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "records/sqlite_record_store.h"
#include "support/record_samples.h"

namespace fs = std::filesystem;

namespace {

// Prints calibration certificates with a copy of dvk3e and checks the PDFs through poppler's
// tools. SetUp builds a portable folder holding the program, its settings and a database with one
// passed and one failed record; Start then runs the program inside that folder, and PdfText turns
// the result into plain words for ExpectHolds and ExpectLacks. External commands go through Shell,
// which yields an exit code and the captured text. The tests rely on the exact values SetUp
// stores, so a change there has to be carried into the expected strings.
struct Outcome {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Reads the pipe to its end before pclose, so a talkative command is neither blocked nor cut off.
// Only stdout comes through the pipe; a command whose errors matter has to add 2>&1 itself. A pipe
// that cannot be opened and a command ended by a signal both give exit code -1.
Outcome Shell(const std::string& command) {
    Outcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
        run.output += buffer.data();
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool HavePoppler() {
    // The && chain ends with 0 only if all three tools are found.
    return Shell("command -v pdftotext && command -v pdftoppm && command -v pdffonts").exitCode == 0;
}

// Text with every run of blanks made one space, so that a line the PDF lays
// out in columns still reads as words in order.
std::string Squeezed(const std::string& text) {
    // A blank is dropped at the start or after another blank, so "A  4.000\n\fB" becomes "A 4.000
    // B". One trailing blank may stay. Working by bytes does not harm the Chinese text: in UTF-8
    // the bytes of such characters are 0x80 or above and cannot equal an ASCII blank.
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    return out;
}

constexpr const char* PassedUuid = "5d6c1f7e-0a4b-4c1e-9a51-7f0e2b3c4d01";
constexpr const char* FailedUuid = "5d6c1f7e-0a4b-4c1e-9a51-7f0e2b3c4d02";

class CertificateTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running as well, so a machine without the tools
        // reports a skip and not a failure.
        if (!HavePoppler())
            GTEST_SKIP()
                << "poppler-utils (pdftotext, pdftoppm, pdffonts) is not installed: scripts/install-deps";
        fs::copy_file(DVK3E_EXECUTABLE, Exe(), fs::copy_options::overwrite_existing);
        // Opening the stream is enough to create the marker file, which stays empty.
        std::ofstream(folder.File("DVK3E.portable")).flush();
        // The temporary stream is destroyed at the end of the statement, which writes the settings
        // out before the program can read them.
        std::ofstream(folder.File("DVK3E.INI"))
            << "[Certificate]\nTitle=压力变送器校准证书\nCompany=Example Instruments Ltd.\n";
        // The store is local to SetUp and goes out of scope before a test starts the program on
        // the same database.
        SqliteRecordStore store(folder.File("DVK3E.db"));
        // A transmitter that passed after a failed span, and one whose OTP write failed.
        RecordHeader passedHeader =
            SampleHeader(PassedUuid, "AAAA0000000000000000C0DE", "2026-12-16 09:00:00", 461220007);
        passedHeader.operatorName = "王工";
        passedHeader.referenceIdentity = "Example Instruments,PC-600,SN 4711,2.1";
        ASSERT_TRUE(store.OpenRecord(passedHeader));
        const std::array<std::pair<CalibrationStep, AttemptOutcome>, 5> passed{
            {{CalibrationStep::Zero, AttemptOutcome::Done},
             {CalibrationStep::Span, AttemptOutcome::Failed},
             {CalibrationStep::Span, AttemptOutcome::Done},
             {CalibrationStep::Correction, AttemptOutcome::Done},
             {CalibrationStep::Otp, AttemptOutcome::Done}}};
        for (std::size_t i = 0; i < passed.size(); ++i) {
            // Attempts are numbered from 1, so the failed span at index 1 is stored as number 2.
            // It alone carries the code 0x00A5, which the certificate is expected to print as "2
            // 满度 失败 0x00A5".
            const int seq = static_cast<int>(i) + 1;
            ASSERT_TRUE(store.AppendAttempt(
                PassedUuid, SampleAttempt(seq, passed[i].first, passed[i].second,
                                          passed[i].second == AttemptOutcome::Failed ? 0x00A5 : 0)));
        }
        // Two as-left checks: the first failed, the last (the one printed) passed.
        ASSERT_TRUE(store.AppendCheck(PassedUuid, SampleCheck(1, 0.5)));
        // The two checks need different errors, or the test could not tell which was printed. With
        // 0.2 the top point reads 20.032 mA: 0.032 mA over the 16 mA between 4 and 20 is 0.200
        // %FS.
        ASSERT_TRUE(store.AppendCheck(PassedUuid, SampleCheck(2, 0.2)));
        // The same moment is given twice, in UTC and in local time eight hours ahead; the
        // certificate is expected to show the local one, 09:10:00.
        ASSERT_TRUE(store.CloseRecord(PassedUuid, RecordResult::Passed,
                                      {"2026-12-16T01:10:00.000Z", "2026-12-16 09:10:00"}));
        ASSERT_TRUE(store.OpenRecord(
            SampleHeader(FailedUuid, "BBBB0000000000000000BEEF", "2026-12-16 10:00:00", 461220008)));
        // This record gets no as-left check at all, which is what the expected "未校验" and "Not
        // checked" rest on.
        ASSERT_TRUE(store.AppendAttempt(
            FailedUuid, SampleAttempt(1, CalibrationStep::Otp, AttemptOutcome::Failed, 0x0012)));
        ASSERT_TRUE(store.CloseRecord(FailedUuid, RecordResult::Failed,
                                      {"2026-12-16T02:10:00.000Z", "2026-12-16 10:10:00"}));
    }
    std::string Exe() const { return folder.File("dvk3e"); }

    // The executable with these arguments, without any display or platform setting.
    Outcome Start(const std::string& arguments) const {
        // The cd makes relative PDF names land in the portable folder. HOME is a folder of the
        // test's own and the XDG variables are unset, so nothing of the user's is picked up. The
        // arguments are not quoted: the shell splits them, which lets one string carry several
        // options, but a name with a blank would fall apart. A run stopped by timeout after 120
        // seconds gives exit code 124, which no test expects.
        return Shell("cd '" + folder.File("") + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                     "-u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME='" + home.File("") +
                     "' timeout 120 '" + Exe() + "' " + arguments + " 2>&1");
    }
    // The PDF's text, squeezed.
    std::string PdfText(const std::string& name) const {
        const Outcome text = Shell("pdftotext -layout '" + folder.File(name) + "' - 2>&1");
        // An EXPECT, since gtest's ASSERT macros work only in functions that return void.
        EXPECT_EQ(text.exitCode, 0) << text.output;
        return Squeezed(text.output);
    }
    // Names at the top level only, with nothing about contents. Comparing two of these sets shows
    // files added or removed, not files changed.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.File("")))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Holds the executable, settings, records and PDFs; home below serves only as HOME. gtest
    // makes a new fixture for each test, so both folders start afresh.
    TempFolder folder;
    TempFolder home;
};

// Looks for each part on its own, so the order of the list is not checked. EXPECT carries on after
// a miss, and one run reports all the missing parts.
void ExpectHolds(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << text;
}

void ExpectLacks(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts)
        EXPECT_EQ(text.find(part), std::string::npos) << "unexpected \"" << part << "\" in:\n" << text;
}

TEST_F(CertificateTest, APassedRecordByUuidInChinese) {
    const Outcome run = Start(std::string("--certificate ") + PassedUuid + " cert.pdf");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string text = PdfText("cert.pdf");
    ExpectHolds(text,
                {"压力变送器校准证书", "Example Instruments Ltd.", PassedUuid, "工位: bench-3",
                 "程序版本: 1.0.0", "操作员: 王工", "开始: 2026-12-16 09:00:00", "结束: 2026-12-16 09:10:00",
                 "设备ID号: AAAA0000000000000000C0DE", "生产序号: 461220007", "板序列号: 100000",
                 "固件版本: 3.25", "版本代码: 5199", "设备类型: 压力变送器", "输出类型: A1(4~20mA)",
                 "量程: 4-20mA", "零点设定值: 4.000", "满度设定值: 20.000",
                 // Every attempt, with its outcome, times and readouts.
                 "1 零位 完成 2026-12-17 17:46:01 2026-12-17 17:47:01 4.000 mA",
                 "2 满度 失败 0x00A5 2026-12-17 17:46:02", "3 满度 完成", "4 修正 完成", "5 写入 完成",
                 "0.0123457 0.0875 1.25", "稳定 0.003", "不稳定 0.003",
                 // The last check, point by point, and the reference controller.
                 "出厂校验 压力点 标准值 实测值 误差 (%FS) 结论", "0.0% 4.000 mA 4.010 mA",
                 "100.0% 20.000 mA 20.032 mA 0.200% 合格", "校验结论: 合格，最大误差 0.200%FS",
                 "压力控制器 (*IDN?): Example Instruments,PC-600,SN 4711,2.1", "结论: 通过。", "校准员签字"});
    // The mark of a failed record must be absent, not merely joined by the passing verdict.
    ExpectLacks(text, {"未通过"});
    // The Chinese face is in the file itself.
    const Outcome fonts = Shell("pdffonts '" + folder.File("cert.pdf") + "' 2>&1");
    ASSERT_EQ(fonts.exitCode, 0) << fonts.output;
    EXPECT_NE(fonts.output.find("WenQuanYi"), std::string::npos) << fonts.output;
    std::istringstream lines(fonts.output);
    std::string line;
    int faces = 0;
    while (std::getline(lines, line)) {
        // This also passes over the table's heading and rule, which name no font.
        if (line.find("WenQuanYi") == std::string::npos && line.find("UMing") == std::string::npos)
            continue;
        ++faces;
        // pdffonts: ... emb sub uni object ID; "yes" for embedded.
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        // Guards the index below: with fewer than five fields the unsigned subtraction would wrap
        // round to a huge number.
        ASSERT_GE(fields.size(), 5u) << line;
        // Counted from the end, because a font type such as "CID TrueType" is itself two words.
        // The object ID is two fields, so the last five are emb, sub, uni and the two numbers: in
        // a row of nine fields emb is at index 4.
        EXPECT_EQ(fields[fields.size() - 5], "yes") << "not embedded: " << line;
    }
    EXPECT_GT(faces, 0) << fonts.output;
    // No part of a file is left beside it.
    for (const std::string& name : Names())
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(CertificateTest, ByProductionSerialInEnglish) {
    // The serial finds the same record that the test above finds by its uuid.
    const Outcome run = Start("--certificate 461220007 cert-en.pdf --lang en");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string text = PdfText("cert-en.pdf");
    ExpectHolds(text, {"压力变送器校准证书",
                       PassedUuid,
                       "Bench: bench-3",
                       "Program version: 1.0.0",
                       "Operator: 王工",
                       "Device ID: AAAA0000000000000000C0DE",
                       "Production serial: 461220007",
                       "Board serial: 100000",
                       "Firmware: 3.25",
                       "Edition: 5199",
                       "Zero set value: 4.000",
                       "Span set value: 20.000",
                       "1 Zero Done",
                       "2 Span Failed 0x00A5",
                       "4 Correction Done",
                       "5 Write Done",
                       "100.0% 20.000 mA 20.032 mA 0.200% pass",
                       "Check result: pass, largest error 0.200%FS",
                       "Pressure controller (*IDN?): Example Instruments,PC-600,SN 4711,2.1",
                       "Result: PASSED.",
                       "Calibrated by"});
    // Not a Chinese word of the certificate's own (the title and names come from the settings and the board).
    ExpectLacks(text, {"工位", "结论", "未校验", "NOT PASSED"});
}

TEST_F(CertificateTest, ARecordThatDidNotPassIsMarkedSo) {
    // The marks must appear and the others must not. The passing verdict is kept with its label,
    // as in "Result: PASSED.", because the bare word also occurs inside "NOT PASSED".
    struct Case {
        const char* language;
        std::vector<std::string> marks;
        std::vector<std::string> never;
    };
    const Case cases[] = {
        {"",
         {"未通过", "出厂校验 未校验", "此变送器未通过校准（失败）", "压力控制器 (*IDN?): ________________",
          "结论: 未通过（失败）。本证书不证明此变送器合格。", "写入 失败 0x0012"},
         {"结论: 通过。"}},
        {"--lang en",
         {"NOT PASSED", "Not checked", "This transmitter did not pass calibration (failed)",
          "Pressure controller (*IDN?): ________________", "Result: NOT PASSED (failed).",
          "Write Failed 0x0012"},
         {"Result: PASSED."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Exit code 0 is expected even here: a failed record still gets its certificate, plainly
        // marked. Both cases write failed.pdf, so the second run also has to replace an existing
        // file.
        const Outcome run = Start(std::string("--certificate ") + FailedUuid + " failed.pdf " + c.language);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string text = PdfText("failed.pdf");
        ExpectHolds(text, c.marks);
        ExpectLacks(text, c.never);
    }
}

TEST_F(CertificateTest, PageOneIsAnA4Picture) {
    ASSERT_EQ(Start(std::string("--certificate ") + PassedUuid + " cert.pdf").exitCode, 0);
    const Outcome info = Shell("pdfinfo '" + folder.File("cert.pdf") + "' 2>&1");
    EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
    // With -singlefile the picture is named after the root alone, page.png, with no page number
    // added.
    const Outcome picture = Shell("pdftoppm -png -r 50 -f 1 -l 1 -singlefile '" + folder.File("cert.pdf") +
                                  "' '" + folder.File("page") + "' 2>&1");
    ASSERT_EQ(picture.exitCode, 0) << picture.output;
    std::ifstream png(folder.File("page.png"), std::ios::binary);
    // Just enough of a PNG: 8 bytes of signature, 4 of chunk length and 4 of chunk type, then the
    // width at byte 16 and the height at byte 20.
    std::array<unsigned char, 24> head{};
    png.read(reinterpret_cast<char*>(head.data()), head.size());
    // A missing file and one shorter than 24 bytes both leave the stream failed, so head is not
    // read half filled.
    ASSERT_TRUE(png) << "no picture";
    const auto be32 = [&](std::size_t at) {
        // PNG numbers have the high byte first: 00 00 01 9D is 256 + 157 = 413. The cast comes
        // before the shift because a byte of 128 or more, promoted to a signed int, would overflow
        // when shifted by 24.
        return (static_cast<unsigned>(head[at]) << 24U) | (static_cast<unsigned>(head[at + 1]) << 16U) |
               (static_cast<unsigned>(head[at + 2]) << 8U) | static_cast<unsigned>(head[at + 3]);
    };
    const unsigned width = be32(16);
    const unsigned height = be32(20);
    // A4 is 210 x 297 mm: at 50 dpi about 413 x 585 pixels, tall by the root of two.
    EXPECT_NEAR(width, 413.0, 2.0);
    EXPECT_NEAR(height, 585.0, 2.0);
    EXPECT_NEAR(static_cast<double>(height) / width, 297.0 / 210.0, 0.01);
}

TEST_F(CertificateTest, BadInputGetsAClearLineAndItsExitCodeAndWritesNothing) {
    // Made before the names are taken, so the folder itself does not count as something the
    // program left.
    fs::create_directories(folder.File("a-folder.pdf"));
    const std::set<std::string> before = Names();
    struct Case {
        const char* description;
        std::string arguments;
        int exitCode;
        const char* says;
    };
    // The exit codes fall into three groups: 2 for a mistake in the arguments, 3 for a record not
    // found, 4 for a file that cannot or may not be written. 46122000 is the stored serial
    // 461220007 without its last digit, so a match by prefix would show up. ./DVK3E.INI spells the
    // path differently from the plain name, so comparing the text alone would not be enough to
    // refuse it.
    const Case cases[] = {
        {"no such uuid", "--certificate 00000000-0000-0000-0000-000000000000 x.pdf", 3, "no record has"},
        {"no such serial", "--certificate 461229999 x.pdf", 3, "no record has"},
        {"a serial that is only a part", "--certificate 46122000 x.pdf", 3, "no record has"},
        {"no file name", std::string("--certificate ") + PassedUuid, 2, "PDF file"},
        {"two file names", std::string("--certificate ") + PassedUuid + " x.pdf y.pdf", 2, "one file"},
        {"another option beside it", std::string("--certificate ") + PassedUuid + " x.pdf --auto", 2,
         "does not go with"},
        {"a folder that is not there", std::string("--certificate ") + PassedUuid + " no-such-folder/x.pdf",
         4, "cannot write"},
        {"a place no one may write, root included",
         std::string("--certificate ") + PassedUuid + " /proc/x.pdf", 4, "cannot write"},
        {"a folder", std::string("--certificate ") + PassedUuid + " a-folder.pdf", 4, "not a regular file"},
        {"the records file", std::string("--certificate ") + PassedUuid + " DVK3E.db", 4, "program's own"},
        {"the settings file", std::string("--certificate ") + PassedUuid + " ./DVK3E.INI", 4,
         "program's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Checked after every case, so a stray file is blamed on the run that left it.
        EXPECT_EQ(Names(), before);
    }
    // The settings file is as it was.
    std::ifstream settings(folder.File("DVK3E.INI"));
    std::stringstream text;
    text << settings.rdbuf();
    // rfind from position 0 can match only at the very start, so this asks whether the text begins
    // with the section line. Names() would not notice a settings file that had been overwritten.
    EXPECT_EQ(text.str().rfind("[Certificate]", 0), 0u);
}

TEST_F(CertificateTest, WithDemoTheDemosRecordsAreRead) {
    // The records of a demo are in its own folder, not beside the executable.
    const fs::path demo = fs::path(home.File("")) / ".cache" / "dvk3e" / "demo";
    fs::create_directories(demo);
    fs::rename(folder.File("DVK3E.db"), demo / "DVK3E.db");

    // With the database moved away, the same serial must not be found without --demo; otherwise
    // the second run would prove nothing about where the records came from.
    const Outcome mine = Start("--certificate 461220007 bench.pdf");
    EXPECT_EQ(mine.exitCode, 3) << mine.output;
    const Outcome demos = Start("--certificate 461220007 demo.pdf --demo");
    ASSERT_EQ(demos.exitCode, 0) << demos.output;
    ExpectHolds(PdfText("demo.pdf"), {PassedUuid, "AAAA0000000000000000C0DE"});
    EXPECT_FALSE(fs::exists(folder.File("bench.pdf")));
}

TEST_F(CertificateTest, AFolderThatCannotBeWrittenLeavesNothingBehind) {
    // The permission bits set below do not stop root, so the write would succeed and the test
    // would fail for no reason.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes in a read-only folder";
    fs::create_directories(folder.File("locked"));
    fs::permissions(folder.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome run = Start(std::string("--certificate ") + PassedUuid + " locked/cert.pdf");
    // Given back before the checks, whatever the run did, so that the temporary folder can be
    // cleared even if a file was left in it.
    fs::permissions(folder.File("locked"), fs::perms::owner_all);
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_TRUE(fs::is_empty(folder.File("locked")));
}

} // namespace
