// The export a spreadsheet opens: byte-order mark, header, one row per record
// with its cells quoted where they must be, and the choice of records by date.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "records/record_time.h"
#include "records/records_csv.h"
#include "records/sqlite_record_store.h"
#include "support/record_samples.h"

namespace {

using Step = CalibrationStep;
using Outcome = AttemptOutcome;

// Exactly three bytes long, which is why the tests skip the mark with substr(3) before they parse
// or slice the text.
const std::string Bom = "\xEF\xBB\xBF";

// The rows of a CSV text as column name -> cell, after checking the mark.
std::vector<std::map<std::string, std::string>> Rows(const std::string& text) {
    // EXPECT and not ASSERT, because the fatal form needs a function that returns void. A wrong
    // mark is reported and parsing goes on; a text shorter than three bytes makes the substr(3)
    // below throw.
    EXPECT_EQ(text.substr(0, 3), Bom);
    const auto lines = ParseCsv(text.substr(3));
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t r = 1; r < lines.size(); ++r) {
        EXPECT_EQ(lines[r].size(), lines[0].size()) << "row " << r;
        std::map<std::string, std::string> row;
        // Bounded by both lengths, so that a ragged row, already reported above, cannot index past
        // the header. A cell missing from a short row stays out of the map, and at() on its column
        // then throws in the test.
        for (std::size_t c = 0; c < lines[r].size() && c < lines[0].size(); ++c)
            row[lines[0][c]] = lines[r][c];
        rows.push_back(row);
    }
    return rows;
}

// Read in binary, so that the line ends and the mark arrive byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The finished record that the tests start from and alter. Callers get their own copy, so a change
// made for one case does not reach the next.
CalibrationRecord Passed() {
    CalibrationRecord r;
    r.header = SampleHeader("8a3c", "0001A2B30000C4D5E6F70809", "2026-12-17 17:46:01", 461230001);
    r.result = RecordResult::Passed;
    r.ended = {"2026-12-17T09:50:00.000Z", "2026-12-17 17:50:00"};
    // The order matters: the tests reach the Otp attempt with attempts.back(). Span is tried
    // twice, failed with 0x12 and then done, to tell the count of attempts from the outcome of the
    // last one.
    r.attempts = {
        SampleAttempt(1, Step::Zero, Outcome::Done), SampleAttempt(2, Step::Span, Outcome::Failed, 0x12),
        SampleAttempt(3, Step::Span, Outcome::Done), SampleAttempt(4, Step::Correction, Outcome::Done),
        SampleAttempt(5, Step::Otp, Outcome::Done)};
    return r;
}

TEST(RecordsCsv, OneRowPerRecordWithItsStepsAndLastReadouts) {
    // Given a header only: no result is set and there are no attempts, which is the state of a
    // record just opened.
    CalibrationRecord open;
    open.header = SampleHeader("77f0", "00FFEE110022DD3300CC4400", "2026-12-17 18:00:00", 461230002);
    open.header.operatorName = "=王工";
    const std::string text = RecordsCsv({Passed(), open});
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    const auto rows = Rows(text);
    ASSERT_EQ(rows.size(), 2U);
    const auto& row = rows[0];
    EXPECT_EQ(row.at("device_id"), "0001A2B30000C4D5E6F70809");
    EXPECT_EQ(row.at("result"), "passed");
    EXPECT_EQ(row.at("production_serial"), "461230001");
    EXPECT_EQ(row.at("start_local"), "2026-12-17 17:46:01");
    EXPECT_EQ(row.at("firmware_version"), "3.25");
    EXPECT_EQ(row.at("device_type"), "压力变送器");
    EXPECT_EQ(row.at("output_type"), "A1(4~20mA)");
    EXPECT_EQ(row.at("zero_set_value"), "4.000");
    EXPECT_EQ(row.at("span_set_value"), "20.000");
    EXPECT_EQ(row.at("zero_attempts"), "1");
    // Attempts 2 and 3 are both Span, so the count is 2, while the outcome is that of attempt 3,
    // done. The earlier failure shows only in the count.
    EXPECT_EQ(row.at("span_attempts"), "2");
    EXPECT_EQ(row.at("span_outcome"), "done");
    EXPECT_EQ(row.at("otp_outcome"), "done");
    EXPECT_EQ(row.at("measured_value"), "4.004");
    EXPECT_EQ(row.at("record_uuid"), "8a3c");
    EXPECT_EQ(rows[1].at("result"), "open");
    // A step not yet tried has a count of 0 but an empty outcome, and without attempts there is no
    // readout to show, so that cell is empty rather than zero.
    EXPECT_EQ(rows[1].at("zero_attempts"), "0");
    EXPECT_EQ(rows[1].at("zero_outcome"), "");
    EXPECT_EQ(rows[1].at("measured_value"), "");
    // The operator last, after the columns as they always were; a formula-like name stays text.
    EXPECT_EQ(row.at("operator"), "");
    EXPECT_EQ(rows[1].at("operator"), "'=王工");
    // The header without its mark: it starts at offset 3 and ends before the first line end. With
    // that line end at offset 200, the length is 200 - 3 = 197.
    const std::string header = text.substr(3, text.find("\r\n") - 3);
    EXPECT_TRUE(header.ends_with(",scale_factor,record_uuid,check_result,check_max_error,operator"))
        << header;
    EXPECT_TRUE(header.starts_with("production_serial,device_id,result,start_local,")) << header;
}

// The check's two columns come last; the columns before stay where they were.
TEST(RecordsCsv, TheChecksResultAndLargestErrorAreTheLastColumns) {
    CalibrationRecord checked = Passed();
    checked.checks = {SampleCheck(1, 0.41)};
    checked.checkResult = CheckResult::Failed;
    checked.checkMaxError = 0.41;
    // This record has a check result and a largest error but no check entries, so its two cells
    // must come from those fields and not from the list of checks.
    CalibrationRecord stopped = Passed();
    stopped.checkResult = CheckResult::Stopped;
    // One sixteenth is exact in binary, so three decimals meet a true tie between 0.062 and 0.063.
    // The expected cell is 0.062, the even neighbour.
    stopped.checkMaxError = 0.0625;
    const std::string text = RecordsCsv({checked, stopped, Passed()});
    const auto lines = ParseCsv(text.substr(3));
    ASSERT_EQ(lines.size(), 4U);
    const std::vector<std::string>& header = lines[0];
    // Fatal, because the size is unsigned: with fewer than four columns, size() - 4 would wrap
    // round to a huge index.
    ASSERT_GE(header.size(), 4U);
    // After them only the operator, appended later.
    EXPECT_EQ(header[header.size() - 4], "record_uuid");
    EXPECT_EQ(header[header.size() - 3], "check_result");
    EXPECT_EQ(header[header.size() - 2], "check_max_error");
    EXPECT_EQ(header[header.size() - 1], "operator");
    // The terms add up to 37 columns. Adding or dropping one anywhere in the row fails here, even
    // where the names at the end still match.
    EXPECT_EQ(header.size(), 20U + 8U + 6U + 2U + 1U);
    const auto rows = Rows(text);
    EXPECT_EQ(rows[0].at("check_result"), "failed");
    EXPECT_EQ(rows[0].at("check_max_error"), "0.410");
    EXPECT_EQ(rows[1].at("check_result"), "stopped");
    EXPECT_EQ(rows[1].at("check_max_error"), "0.062");
    EXPECT_EQ(rows[2].at("check_result"), "");
    EXPECT_EQ(rows[2].at("check_max_error"), "");
    EXPECT_EQ(rows[0].at("record_uuid"), "8a3c");
}

TEST(RecordsCsv, QuotesTheCellsThatNeedIt) {
    struct Case {
        std::string host;
        std::string inFile; // as the cell is written
    };
    // A comma, a quote or a line break makes the cell quoted, and quotes inside it are doubled:
    // the \"third\" bench has each inner quote written twice and one more pair round the whole.
    // Spaces and Chinese text need no quotes.
    const Case cases[] = {
        {"bench 3", "bench 3"},
        {"bench,3", "\"bench,3\""},
        {"the \"third\" bench", "\"the \"\"third\"\" bench\""},
        {"line\r\nbreak", "\"line\r\nbreak\""},
        {"装配线", "装配线"},
    };
    for (const Case& c : cases) {
        CalibrationRecord r = Passed();
        r.header.benchHost = c.host;
        const std::string text = RecordsCsv({r});
        // The commas on both sides pin the whole raw cell, so needless quotes fail as well as
        // missing ones. This works only while bench_host is neither the first nor the last column.
        EXPECT_NE(text.find("," + c.inFile + ","), std::string::npos) << c.host;
        // Parsing the text again must give back the host as it was set, including the line break
        // inside a cell, which must not start a new row.
        const auto rows = Rows(text);
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].at("bench_host"), c.host);
    }
}

TEST(RecordsCsv, AFailedStepShowsItsErrorCode) {
    CalibrationRecord r = Passed();
    r.result = RecordResult::Failed;
    // Replaces the only Otp attempt, so the failure is the last word on that step. A failed
    // outcome carries its code in hexadecimal, where a done one is the bare word.
    r.attempts.back() = SampleAttempt(5, Step::Otp, Outcome::Failed, 0xBEEF);
    EXPECT_EQ(Rows(RecordsCsv({r}))[0].at("otp_outcome"), "failed 0xBEEF");
}

TEST(RecordsCsv, ExportsTheRecordsSinceADayOldestFirst) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    // r2 starts at the very first second of its day, to show that the day given as the limit is
    // itself included.
    for (const auto& [uuid, start] :
         {std::pair{"r1", "2026-12-15 10:00:00"}, std::pair{"r2", "2026-12-16 00:00:00"},
          std::pair{"r3", "2026-12-17 09:30:00"}}) {
        ASSERT_TRUE(store.OpenRecord(SampleHeader(uuid, "0001A2B30000C4D5E6F70809", start)));
    }

    struct Case {
        std::optional<std::string> since;
        std::vector<std::string> uuids;
    };
    // No date means all records. A date after the last record is not an error: the export succeeds
    // and its file has a header and no rows.
    const Case cases[] = {
        {std::nullopt, {"r1", "r2", "r3"}}, {"2026-12-16", {"r2", "r3"}}, {"2026-12-18", {}}};
    for (const Case& c : cases) {
        // The same path serves every case, so each export has to replace the one before; rows left
        // from the first case would show up in the third. The name also has a space and Chinese
        // characters.
        const std::string path = folder.File("导出 records.csv");
        std::string error;
        ASSERT_TRUE(ExportRecordsCsv(store, path, c.since, error)) << error;
        std::vector<std::string> uuids;
        for (const auto& row : Rows(ReadFile(path)))
            uuids.push_back(row.at("record_uuid"));
        EXPECT_EQ(uuids, c.uuids) << c.since.value_or("all");
    }
}

TEST(RecordsCsv, ExportRefusesABadDateAndAFileItCannotWrite) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    std::string error;
    // The month 13 is refused before any file appears, and the message repeats the date as it was
    // given.
    EXPECT_FALSE(ExportRecordsCsv(store, folder.File("out.csv"), "2026-13-01", error));
    EXPECT_NE(error.find("2026-13-01"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.csv")));
    // The folder of this path does not exist, so the file cannot be created; the error has to name
    // the path.
    EXPECT_FALSE(ExportRecordsCsv(store, folder.File("missing/out.csv"), std::nullopt, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(RecordsCsv, TextThatASpreadsheetWouldRunGetsAnApostrophe) {
    struct Case {
        const char* description;
        std::string text;
        std::string inFile; // the cell as a spreadsheet reads it
    };
    // Only the first character counts: a=b and 4-20mA stay as they are, and an empty text has no
    // first character to guard. The expected cells are compared after parsing, so CSV quoting does
    // not appear in them.
    const Case cases[] = {
        {"a formula", "=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"plus", "+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
        {"minus", "-2+3", "'-2+3"},
        {"at", "@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"a tab first", "\t=1", "'\t=1"},
        {"a CR first", "\r=1", "'\r=1"},
        {"inside is harmless", "a=b", "a=b"},
        {"plain", "4-20mA", "4-20mA"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        CalibrationRecord r = Passed();
        // One text goes into four fields from different parts of the record, so a column written
        // without the guard is caught by its name. The unit is taken from the last attempt.
        r.header.benchHost = c.text;
        r.header.selection.rangeName = c.text;
        r.header.identity.deviceId = c.text;
        r.attempts.back().readouts.unit = c.text;
        const auto rows = Rows(RecordsCsv({r}));
        ASSERT_EQ(rows.size(), 1U);
        for (const char* column : {"bench_host", "range", "device_id", "unit"})
            EXPECT_EQ(rows[0].at(column), c.inFile) << column;
    }
}

// A leading minus earns a text cell an apostrophe, but a number must stay a number for the
// spreadsheet, in exponent form too.
TEST(RecordsCsv, NumbersStayNumbersWhateverTheirSign) {
    CalibrationRecord r = Passed();
    r.attempts.back().readouts.measuredValue = -0.012;
    r.attempts.back().readouts.vinZero = -1.5e-05;
    // Set values are held in thousandths: -100000 is written as -100.000.
    r.header.selection.zeroSetValue = -100000;
    const auto rows = Rows(RecordsCsv({r}));
    EXPECT_EQ(rows[0].at("measured_value"), "-0.012");
    EXPECT_EQ(rows[0].at("vin_zero"), "-1.5e-05");
    EXPECT_EQ(rows[0].at("zero_set_value"), "-100.000");
}

// A store that hands on `good` records and then fails, as a server that
// goes away half-way through an export.
class BreaksHalfway : public RecordStore {
public:
    explicit BreaksHalfway(int good) : m_good(good) {}
    bool OpenRecord(const RecordHeader&) override { return false; }
    bool AppendAttempt(const std::string&, const StepAttempt&) override { return false; }
    bool CloseRecord(const std::string&, RecordResult, const RecordTime&) override { return false; }
    bool AppendCheck(const std::string&, const CheckRecord&) override { return false; }
    bool Query(const RecordFilter&, std::vector<CalibrationRecord>&) override { return false; }
    bool ForEach(const RecordFilter&, const RecordVisitor& visit) override {
        for (int i = 0; i < m_good; ++i) {
            // A visitor that returns false ends the walk early, and the walk then reports false as
            // well, without setting a reason of its own.
            if (!visit(Passed()))
                return false;
        }
        return Fail("the server went away");
    }

private:
    int m_good;
};

TEST(RecordsCsv, AFailedExportLeavesTheTargetAsItWasAndNoPartBehind) {
    TempFolder folder;
    const std::string path = folder.File("out.csv");
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
    // the export starts.
    std::ofstream(path) << "the export of yesterday";
    // The failure comes after a thousand records were handed on, so it strikes an export well
    // under way and not one that has yet to begin.
    BreaksHalfway store(1000);
    std::string error;
    EXPECT_FALSE(ExportRecordsCsv(store, path, RecordFilter{}, {}, error));
    EXPECT_EQ(error, "the server went away");
    EXPECT_EQ(ReadFile(path), "the export of yesterday");
    std::size_t files = 0;
    // Counting the entries finds a leftover under whatever name it has: only out.csv may remain.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.File("")))
        ++files;
    EXPECT_EQ(files, 1U);
}

TEST(RecordsCsv, TheTargetIsRefusedWhenItIsOneOfTheProgramsFilesOrNotAFile) {
    TempFolder folder;
    const std::string records = folder.File("DVK3E.db");
    const std::string settings = folder.File("DVK3E.INI");
    {
        // The inner scope closes this store before the links are made and the files are read.
        SqliteRecordStore store(records);
        ASSERT_TRUE(store.OpenRecord(SampleHeader("r1", "0001A2B30000C4D5E6F70809", "2026-12-17 09:30:00")));
    }
    std::ofstream(settings) << "[Setting]\r\nSerialNoIndex=7\r\n";
    // A hard link is the same file under an unrelated name, and the symbolic link below leads to
    // the records. Comparing paths as text would let both through, so the files themselves have to
    // be compared.
    std::filesystem::create_hard_link(settings, folder.File("settings-again"));
    std::filesystem::create_symlink(records, folder.File("records-link.csv"));
    std::filesystem::create_directory(folder.File("a folder"));
    ASSERT_EQ(mkfifo(folder.File("a pipe").c_str(), 0600), 0);
    std::ofstream(folder.File("old.csv")) << "old";
    // The files that the export must not overwrite, with the two side files SQLite keeps next to a
    // database in WAL mode. The folder and the pipe are not listed: they are refused for not being
    // regular files.
    const std::vector<std::string> keep{settings, records, records + "-wal", records + "-shm"};

    struct Case {
        const char* target;
        bool refused;
    };
    const Case cases[] = {
        {"DVK3E.db", true},         {"DVK3E.INI", true},    {"settings-again", true},
        {"records-link.csv", true}, {"DVK3E.db-wal", true}, {"a folder", true},
        {"a pipe", true},           {"old.csv", false},     {"new.csv", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Both files are read before the export and again after it, so a refusal that had already
        // truncated or altered either of them would show.
        const std::string before = ReadFile(records) + ReadFile(settings);
        SqliteRecordStore store(records);
        std::string error;
        // A pipe is never opened: the export would block on it otherwise.
        EXPECT_EQ(ExportRecordsCsv(store, folder.File(c.target), RecordFilter{}, keep, error), !c.refused)
            << error;
        // The error text and the result must agree: a reason for each refusal, and none after a
        // success.
        EXPECT_EQ(!error.empty(), c.refused);
        if (c.refused)
            EXPECT_EQ(ReadFile(records) + ReadFile(settings), before);
        else
            EXPECT_EQ(Rows(ReadFile(folder.File(c.target))).size(), 1U);
    }
    // A refused target must also keep its kind: replacing the pipe with a regular file of the same
    // name would fail here.
    EXPECT_TRUE(std::filesystem::is_fifo(folder.File("a pipe")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("a folder")));
}

TEST(RecordTime, DatesAreRealCalendarDates) {
    // The leap-year rule in full: 2024 divides by 4, 1900 by 100 but not by 400, and 2000 by 400.
    // The form is strict too, with two-digit months, dashes and nothing after the day.
    const std::pair<const char*, bool> cases[] = {
        {"2026-12-17", true},  {"2024-02-29", true},   {"2026-02-29", false}, {"1900-02-29", false},
        {"2000-02-29", true},  {"2026-04-31", false},  {"2026-00-10", false}, {"2026-1-17", false},
        {"2026/12/17", false}, {"2026-12-17x", false}, {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsRecordDate(text), valid) << text;
}

TEST(RecordTime, UtcWithMillisecondsAndLocalToTheSecond) {
    // One millisecond before the epoch, where the count is negative. The seconds have to be
    // rounded down to -1, leaving 999 ms; rounding towards zero would give second 0 and a
    // remainder of -1.
    const auto instant = std::chrono::system_clock::from_time_t(0) - std::chrono::milliseconds(1);
    EXPECT_EQ(MakeRecordTime(instant).utc, "1969-12-31T23:59:59.999Z");
    // Seven milliseconds show the padding: the fraction must read .007 and not .7.
    const auto later = std::chrono::system_clock::from_time_t(1797500000) + std::chrono::milliseconds(7);
    const RecordTime t = MakeRecordTime(later);
    EXPECT_EQ(t.utc, "2026-12-17T09:33:20.007Z");
    // Skips 14 characters, the date, the space, the hour and its colon, and leaves minutes and
    // seconds.
    EXPECT_EQ(t.local.substr(14), "33:20"); // whole-hour zones; the hour is the zone's
}

} // namespace
