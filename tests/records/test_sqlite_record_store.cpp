// The records file on the bench: made on first use, read back as written,
// whole after a crash, migrated from the first schema, filtered by date, text
// and result.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "records/sqlite_record_store.h"
#include "support/record_samples.h"

namespace {

using Step = CalibrationStep;
using Outcome = AttemptOutcome;

// Runs statements on the file with SQLite itself, as another program would.
std::vector<std::string> Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> values;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK)
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int count, char** row, char**) {
                for (int i = 0; i < count; ++i)
                    static_cast<std::vector<std::string>*>(out)->push_back(row[i] ? row[i] : "NULL");
                return 0;
            },
            &values, nullptr);
    sqlite3_close(db);
    return values;
}

CalibrationRecord WriteSample(SqliteRecordStore& store, const RecordHeader& header, RecordResult result) {
    CalibrationRecord record;
    record.header = header;
    EXPECT_TRUE(store.OpenRecord(header)) << store.LastError();
    for (int seq = 1; seq <= 3; ++seq) {
        StepAttempt a = SampleAttempt(seq, seq == 2 ? Step::Span : Step::Zero,
                                      seq == 1 ? Outcome::Failed : Outcome::Done, seq == 1 ? 0x12 : 0);
        EXPECT_TRUE(store.AppendAttempt(header.uuid, a)) << store.LastError();
        record.attempts.push_back(a);
    }
    if (result != RecordResult::Open) {
        record.result = result;
        record.ended = {"2026-12-17T09:50:00.000Z", "2026-12-17 17:50:00"};
        EXPECT_TRUE(store.CloseRecord(header.uuid, result, record.ended)) << store.LastError();
    }
    return record;
}

TEST(SqliteRecordStore, IsMadeOnFirstUseInWalModeAndReadsBackWhatWasWritten) {
    TempFolder folder;
    const std::string path = folder.File("数据/DVK3E.db");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SqliteRecordStore store(path);
    EXPECT_FALSE(std::filesystem::exists(path));

    RecordHeader header = SampleHeader("0b9e6c1e-4b1a-4c55-9d4e-1f2a3b4c5d6e", "0001A2B30000C4D5E6F70809",
                                       "2026-12-17 17:46:01");
    header.identity.boardSerialNumber = 4294967295U; // never negative
    header.selection.rangeName = "0.5-4.5V, \"自定\"";
    const CalibrationRecord written = WriteSample(store, header, RecordResult::Passed);

    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(Sql(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(Sql(path, "SELECT version FROM schema_version"),
              std::vector<std::string>{std::to_string(SqliteRecordStore::SchemaVersion)});
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front(), written);
    EXPECT_EQ(store.PendingCount(), 0U);
}

// The child writes and dies without closing anything; what it wrote is there.
void WriteThenCrash(const std::string& path) {
    SqliteRecordStore store(path);
    const RecordHeader header = SampleHeader("crash-1", "0001A2B30000C4D5E6F70809", "2026-12-17 17:46:01");
    bool ok = store.OpenRecord(header);
    ok = ok && store.AppendAttempt(header.uuid, SampleAttempt(1, Step::Zero, Outcome::Done));
    ok = ok && store.AppendAttempt(header.uuid, SampleAttempt(2, Step::Span, Outcome::Failed, 0x21));
    std::_Exit(ok ? 3 : 4);
}

TEST(SqliteRecordStoreDeathTest, ACrashBetweenAttemptsLosesNothingWritten) {
    // Forked as it stands, so that the child writes to this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    EXPECT_EXIT(WriteThenCrash(path), testing::ExitedWithCode(3), "");
    ASSERT_TRUE(std::filesystem::exists(path + "-wal")); // left as the crash left it

    SqliteRecordStore reopened(path);
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(reopened.Query({}, records)) << reopened.LastError();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().result, RecordResult::Open);
    ASSERT_EQ(records.front().attempts.size(), 2U);
    EXPECT_EQ(records.front().attempts[1], SampleAttempt(2, Step::Span, Outcome::Failed, 0x21));
    // And the record goes on where it stopped.
    ASSERT_TRUE(reopened.AppendAttempt("crash-1", SampleAttempt(3, Step::Span, Outcome::Done)));
    ASSERT_TRUE(reopened.Query({}, records));
    EXPECT_EQ(records.front().attempts.size(), 3U);
}

// The first schema, as the first program that kept records made it.
const char* const SchemaVersion1 =
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "INSERT INTO schema_version VALUES (1);"
    "CREATE TABLE records (id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE,"
    " production_serial INTEGER NOT NULL, start_utc TEXT NOT NULL, start_local TEXT NOT NULL,"
    " end_utc TEXT, end_local TEXT, bench_host TEXT NOT NULL, program_version TEXT NOT NULL,"
    " device_id TEXT NOT NULL, board_serial INTEGER NOT NULL, firmware_version INTEGER NOT NULL,"
    " edition_code INTEGER NOT NULL, device_type_name TEXT NOT NULL, device_type_code INTEGER NOT NULL,"
    " output_type_name TEXT NOT NULL, output_type_code INTEGER NOT NULL, range_name TEXT NOT NULL,"
    " range_code INTEGER NOT NULL, zero_set_value INTEGER NOT NULL, span_set_value INTEGER NOT NULL,"
    " result TEXT NOT NULL);"
    "CREATE INDEX records_start ON records (start_utc);"
    "CREATE TABLE attempts (id INTEGER PRIMARY KEY, record_uuid TEXT NOT NULL REFERENCES records (uuid),"
    " seq INTEGER NOT NULL, step TEXT NOT NULL, sent_utc TEXT NOT NULL, sent_local TEXT NOT NULL,"
    " ended_utc TEXT NOT NULL, ended_local TEXT NOT NULL, outcome TEXT NOT NULL, error_code INTEGER NOT NULL,"
    " measured_value DOUBLE PRECISION NOT NULL, unit TEXT NOT NULL, vin_zero DOUBLE PRECISION NOT NULL,"
    " vin_span DOUBLE PRECISION NOT NULL, scale_factor DOUBLE PRECISION NOT NULL, UNIQUE (record_uuid, seq));"
    "INSERT INTO records VALUES (1, 'old-1', 461220007, '2026-12-16T01:00:00.000Z', '2026-12-16 09:00:00',"
    " '2026-12-16T01:10:00.000Z', '2026-12-16 09:10:00', 'bench-1', '0.9.0', '0001A2B30000C4D5E6F70809',"
    " 100000, 325, 5199, '压力变送器', 256, 'A1(4~20mA)', 1, '4-20mA', 1, 4000, 20000, 'passed');"
    "INSERT INTO attempts VALUES (1, 'old-1', 1, 'zero', '2026-12-16T01:01:00.000Z', '2026-12-16 09:01:00',"
    " '2026-12-16T01:02:00.000Z', '2026-12-16 09:02:00', 'done', 0, 4.001, 'mA', 0.0125, 0.0875, 1.5);";

TEST(SqliteRecordStore, MigratesAFileOfTheFirstSchemaKeepingItsRecords) {
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    Sql(path, SchemaVersion1);
    ASSERT_EQ(Sql(path, "SELECT count(*) FROM attempts"), std::vector<std::string>{"1"});

    SqliteRecordStore store(path);
    ASSERT_TRUE(store.Open()) << store.LastError();
    EXPECT_EQ(Sql(path, "SELECT version FROM schema_version"),
              std::vector<std::string>{std::to_string(SqliteRecordStore::SchemaVersion)});
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().header.productionSerial, 461220007);
    EXPECT_EQ(records.front().result, RecordResult::Passed);
    ASSERT_EQ(records.front().attempts.size(), 1U);
    EXPECT_EQ(records.front().attempts.front().readouts.vinZero, 0.0125);
    EXPECT_FALSE(records.front().attempts.front().stability); // not kept then

    // What the new schema added works on the migrated file.
    const StepAttempt withVerdict = SampleAttempt(2, Step::Span, Outcome::Done);
    ASSERT_TRUE(withVerdict.stability);
    ASSERT_TRUE(store.AppendAttempt("old-1", withVerdict)) << store.LastError();
    store.SetQueueing(true);
    ASSERT_TRUE(store.CloseRecord("old-1", RecordResult::Passed, {"x", "y"}));
    EXPECT_EQ(store.PendingCount(), 1U);
    ASSERT_TRUE(store.Query({}, records));
    EXPECT_EQ(records.front().attempts.back(), withVerdict);
}

// Version 4 added the operator and the indexes, version 5 the pressure
// controller's identity: a version 2 file (brought through the checks'
// version 3 on the way) keeps its records, which had neither, and takes new
// ones with theirs.
TEST(SqliteRecordStore, MigratesAFileOfTheSecondSchemaToTheOperatorAndIndexes) {
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    Sql(path, SchemaVersion1);
    Sql(path,
        "ALTER TABLE attempts ADD COLUMN stable INTEGER; ALTER TABLE attempts ADD COLUMN peak_to_peak "
        "DOUBLE PRECISION; CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
        "record_uuid TEXT NOT NULL, seq INTEGER NOT NULL); UPDATE schema_version SET version = 2;");
    SqliteRecordStore store(path);
    ASSERT_TRUE(store.Open()) << store.LastError();
    EXPECT_EQ(Sql(path, "SELECT version FROM schema_version"),
              std::vector<std::string>{std::to_string(SqliteRecordStore::SchemaVersion)});
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                        "('records_start_local', 'records_bench_start', 'records_operator_start', "
                        "'records_result_start', 'records_serial')"),
              std::vector<std::string>{"5"});
    RecordHeader header = SampleHeader("new-1", "0001A2B30000C4D5E6F70809", "2026-12-18 08:00:00");
    header.operatorName = "张三";
    header.referenceIdentity = "Example Instruments,PC-600,SN 4711,2.1";
    ASSERT_TRUE(store.OpenRecord(header)) << store.LastError();
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].header, header);
    EXPECT_EQ(records[1].header.uuid, "old-1");
    EXPECT_EQ(records[1].header.operatorName, "");
    EXPECT_EQ(records[1].header.referenceIdentity, "");
    // The window's filter by operator: exactly that name.
    for (const auto& [name, count] :
         std::vector<std::pair<std::string, std::size_t>>{{"张三", 1}, {"张", 0}, {"", 1}}) {
        RecordFilter filter;
        filter.operatorName = name;
        ASSERT_TRUE(store.Query(filter, records)) << store.LastError();
        EXPECT_EQ(records.size(), count) << name;
    }
}

// The file as version 5 left it: what version 6 adds (the totals of each
// day, the text filter's trigrams, and their triggers) taken away from a file
// of this program.
const char* const BackToVersion5 =
    "DROP TRIGGER records_text_insert; DROP TRIGGER records_text_delete; DROP TRIGGER records_text_update;"
    "DROP TABLE records_text; DROP TRIGGER record_days_totalled_insert; DROP TRIGGER "
    "record_days_totalled_delete; DROP TRIGGER record_days_totalled_update; DROP TABLE record_day_totals;"
    "UPDATE schema_version SET version = 5;";

// The totals of each day are those of record_days added up per day.
void ExpectDayTotalsOfTheCounts(const std::string& path) {
    std::string columns = "n_records, n_passed, n_failed, n_abandoned, n_open, n_first";
    std::string sums =
        "sum(n_records), sum(n_passed), sum(n_failed), sum(n_abandoned), sum(n_open), sum(n_first)";
    for (int h = 0; h < 24; ++h) {
        const std::string hour = (h < 10 ? "h0" : "h") + std::to_string(h);
        columns += ", " + hour;
        sums += ", sum(" + hour + ")";
    }
    const auto kept = Sql(path, "SELECT day, " + columns + " FROM record_day_totals ORDER BY day");
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept, Sql(path, "SELECT day, " + sums + " FROM record_days GROUP BY day ORDER BY day"));
}

// The trigrams hold each record's DeviceId and its serial as text, the
// record's id their rowid, and nothing else: FTS5's own check of its index
// against them, and the rows compared with the records.
void ExpectTrigramsOfTheRecords(const std::string& path) {
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM sqlite_master WHERE name = 'records_text'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(Sql(path, "INSERT INTO records_text (records_text) VALUES ('integrity-check'); SELECT 'whole'"),
              std::vector<std::string>{"whole"});
    EXPECT_EQ(Sql(path, "SELECT rowid, device_id, serial FROM records_text ORDER BY rowid"),
              Sql(path, "SELECT id, device_id, CAST(production_serial AS TEXT) FROM records ORDER BY id"));
}

// Version 6 adds the totals of each day and the text filter's trigrams: a
// file of version 5 with records gets them made from its records, and every
// later write, through the store or by hand, keeps them.
TEST(SqliteRecordStore, MigratesAFileOfTheFifthSchemaToTheDayTotalsAndTheTextFiltersTrigrams) {
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    {
        SqliteRecordStore old(path);
        WriteSample(old, SampleHeader("v5-a", "0001A2B30000C4D5E6F70809", "2026-12-15 09:00:00", 461210001),
                    RecordResult::Passed);
        WriteSample(old, SampleHeader("v5-b", "00FFEE110022DD3300CC4400", "2026-12-16 09:00:00", 461220002),
                    RecordResult::Failed);
    }
    Sql(path, BackToVersion5);
    ASSERT_EQ(Sql(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'records_text%' OR name LIKE "
                        "'record_day%total%'"),
              std::vector<std::string>{"0"});
    ASSERT_EQ(Sql(path, "SELECT version FROM schema_version"), std::vector<std::string>{"5"});

    SqliteRecordStore store(path);
    ASSERT_TRUE(store.Open()) << store.LastError();
    EXPECT_EQ(Sql(path, "SELECT version FROM schema_version"),
              std::vector<std::string>{std::to_string(SqliteRecordStore::SchemaVersion)});
    ExpectTrigramsOfTheRecords(path);
    ExpectDayTotalsOfTheCounts(path);
    std::vector<CalibrationRecord> records;
    RecordFilter filter;
    filter.text = "e6f708";
    ASSERT_TRUE(store.Query(filter, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().header.uuid, "v5-a");
    EXPECT_EQ(records.front().attempts.size(), 3U);

    WriteSample(store, SampleHeader("v6-c", "00FFEE11002_DD3300CC4400", "2026-12-17 09:00:00", 461230003),
                RecordResult::Open);
    ExpectTrigramsOfTheRecords(path);
    Sql(path, "UPDATE records SET device_id = '0001A2B30000FFFFFFFF0001' WHERE uuid = 'v5-a';"
              "UPDATE records SET production_serial = 461299999 WHERE uuid = 'v5-b';"
              "UPDATE records SET result = 'abandoned' WHERE uuid = 'v6-c';"
              "DELETE FROM attempts WHERE record_uuid = 'v6-c'; DELETE FROM records WHERE uuid = 'v6-c';");
    ExpectTrigramsOfTheRecords(path);
    ExpectDayTotalsOfTheCounts(path);
    RecordStatistics figures;
    ASSERT_TRUE(store.Statistics({"2026-12-01", "2026-12-31", std::nullopt, std::nullopt}, figures))
        << store.LastError();
    EXPECT_EQ(figures.records, 2);
    EXPECT_EQ(figures.passed, 1);
    EXPECT_EQ(figures.failed, 1);
    EXPECT_EQ(figures.days.size(), 2U);
    for (const auto& [text, uuids] : std::vector<std::pair<std::string, std::set<std::string>>>{
             {"e6f708", {}}, {"ffffffff", {"v5-a"}}, {"1299999", {"v5-b"}}, {"11002_", {}}}) {
        filter.text = text;
        ASSERT_TRUE(store.Query(filter, records)) << store.LastError();
        std::set<std::string> found;
        for (const CalibrationRecord& record : records)
            found.insert(record.header.uuid);
        EXPECT_EQ(found, uuids) << text;
    }
}

// Which records the trigrams are asked for: a text of three characters or
// more found in a few records comes from them (a record whose trigrams were
// taken away by hand is then not found); a shorter text, or one in more
// records than the trigrams help with, from the narrow scan, which still
// finds it. Either way the records are those the LIKE finds.
TEST(SqliteRecordStore, TheTextFilterReadsTheTrigramsOnlyWhereTheyHelp) {
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    SqliteRecordStore store(path);
    ASSERT_TRUE(store.Open()) << store.LastError();
    // 2500 records, each DeviceId ending in its own number, one written by the store.
    Sql(path,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) INSERT INTO records "
        "(uuid, production_serial, start_utc, start_local, bench_host, program_version, device_id, "
        "board_serial, firmware_version, edition_code, device_type_name, device_type_code, output_type_name, "
        "output_type_code, range_name, range_code, zero_set_value, span_set_value, result) SELECT 'n' || i, "
        "461000000 + i, '2026-12-16T01:00:00.000Z', '2026-12-16 09:00:00', 'bench-1', '1.4.0', "
        "printf('0001A2B3%016d', i), 1, 325, 5199, 'x', 1, 'y', 1, 'z', 1, 4000, 20000, 'passed' FROM n");
    WriteSample(store, SampleHeader("w", "00FFEE110022DD3300CC4400", "2026-12-17 09:00:00", 461230003),
                RecordResult::Passed);
    ExpectTrigramsOfTheRecords(path);
    const auto found = [&](const std::string& text) {
        RecordFilter filter;
        filter.text = text;
        std::vector<CalibrationRecord> records;
        EXPECT_TRUE(store.Query(filter, records)) << store.LastError();
        return records.size();
    };
    EXPECT_EQ(found("0001a2b3"), 2500U);
    EXPECT_EQ(found("0000001234"), 1U);
    EXPECT_EQ(found("ee11"), 1U);
    EXPECT_EQ(found("dd"), 1U);
    Sql(path, "DELETE FROM records_text WHERE rowid = (SELECT id FROM records WHERE uuid = 'w');"
              "DELETE FROM records_text WHERE rowid = (SELECT id FROM records WHERE uuid = 'n1234')");
    EXPECT_EQ(found("0000001234"), 0U) << "a text in few records: from the trigrams";
    EXPECT_EQ(found("ee11"), 0U) << "a text in few records: from the trigrams";
    EXPECT_EQ(found("dd"), 1U) << "two characters: the narrow scan";
    EXPECT_EQ(found("0001a2b3"), 2500U) << "a text in every record: the narrow scan";
}

// The window's first page and its filters, and the statistics, find their
// rows through an index (SQLite's own plan of the statements' shapes).
TEST(SqliteRecordStore, TheWindowsQueriesAndTheStatisticsUseIndexes) {
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    SqliteRecordStore store(path);
    ASSERT_TRUE(store.Open()) << store.LastError();
    struct Case {
        const char* description;
        const char* sql;
        const char* index;
    };
    const Case cases[] = {
        {"first page",
         "SELECT r.uuid FROM records r WHERE 1 = 1 ORDER BY r.start_utc DESC, r.id DESC LIMIT 201",
         "records_start"},
        {"a date range",
         "SELECT r.uuid FROM records r WHERE 1 = 1 AND r.start_local >= '2026-12-01' AND r.start_local < "
         "'2026-12-02' ORDER BY r.start_utc DESC, r.id DESC LIMIT 201",
         "records_start"},
        {"a result",
         "SELECT r.uuid FROM records r WHERE 1 = 1 AND r.result = 'failed' ORDER BY r.start_utc DESC, "
         "r.id DESC LIMIT 201",
         "records_result_start"},
        {"an operator",
         "SELECT r.uuid FROM records r WHERE 1 = 1 AND r.operator_name = 'x' ORDER BY r.start_utc "
         "DESC, r.id DESC LIMIT 201",
         "records_operator_start"},
        {"a certificate's serial",
         "SELECT r.uuid FROM records r WHERE 1 = 1 AND (r.uuid = 'x' OR "
         "r.production_serial = 461230001)",
         "records_serial"},
        {"the statistics of a month",
         "SELECT count(*) FROM records r WHERE r.start_local >= '2026-12-01' AND r.start_local < "
         "'2027-01-01'",
         "records_start_local"},
        {"the statistics of a bench",
         "SELECT count(*) FROM records r WHERE r.start_local >= '2026-12-01' AND r.start_local < "
         "'2027-01-01' "
         "AND r.bench_host = 'bench-3'",
         "records_bench_start"},
        {"a date range and a result: the result's records of the UTC range in the list's order",
         "SELECT r.id FROM records r WHERE 1 = 1 AND r.start_local >= '2026-12-01' AND r.start_utc >= "
         "'2026-11-30' AND r.start_local < '2026-12-02' AND r.start_utc < '2026-12-03' AND r.result = "
         "'failed' ORDER BY r.start_utc DESC, r.id DESC LIMIT 201",
         "records_result_start (result=? AND start_utc>? AND start_utc<?)"},
        {"a part of a DeviceId in few records: their ids from the trigrams",
         "SELECT r.uuid FROM records r WHERE r.id IN (SELECT r.id FROM records r WHERE 1 = 1 AND r.id IN "
         "(SELECT t.id FROM records t WHERE t.id IN (SELECT rowid FROM records_text WHERE records_text MATCH "
         "'device_id : \"E6F708\"') AND (t.device_id LIKE '%E6F708%' ESCAPE '!')) ORDER BY r.start_utc "
         "DESC, r.id DESC LIMIT 201) ORDER BY r.start_utc DESC, r.id DESC",
         "SCAN records_text VIRTUAL TABLE INDEX"},
        {"a part of a DeviceId: the narrow index scanned, not the records",
         "SELECT r.uuid FROM records r WHERE 1 = 1 AND r.id IN (SELECT t.id FROM records t WHERE t.device_id "
         "LIKE '%A2B3%' ESCAPE '!') ORDER BY r.start_utc DESC, r.id DESC LIMIT 201",
         "SCAN t USING COVERING INDEX records_device"},
        {"the statistics' counts of a bench",
         "SELECT s.day, sum(s.n_records) FROM record_days s WHERE s.day >= '2026-12-01' AND s.day < "
         "'2027-01-01' AND s.bench_host = 'bench-3' GROUP BY s.day",
         "SEARCH s USING PRIMARY KEY (day>? AND day<?)"},
        {"the statistics' totals of every bench and operator",
         "SELECT s.day, sum(s.n_records) FROM record_day_totals s WHERE s.day >= '2026-12-01' AND s.day < "
         "'2027-01-01' GROUP BY s.day",
         "SEARCH s USING PRIMARY KEY (day>? AND day<?)"},
        {"the statistics' median",
         "SELECT s.duration_ms, sum(s.n_passed) FROM record_times s WHERE s.day >= '2026-12-01' AND s.day < "
         "'2027-01-01' GROUP BY s.duration_ms",
         "SEARCH s USING PRIMARY KEY (day>? AND day<?)"},
        {"the attempts of a page",
         "SELECT a.seq FROM attempts a JOIN (SELECT r.uuid FROM records r ORDER BY r.start_utc DESC LIMIT "
         "201) p "
         "ON p.uuid = a.record_uuid",
         "sqlite_autoindex_attempts_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::string plan;
        for (const std::string& line : Sql(path, std::string("EXPLAIN QUERY PLAN ") + c.sql))
            plan += line + " | ";
        // A date range may be served by either index on the start; the others by their own.
        EXPECT_NE(plan.find(c.index), std::string::npos) << plan;
    }
}

// The file as version 2 left it: the first schema, the stability columns and
// the outbox, one record with an attempt and an entry waiting for the line.
const std::string SchemaVersion2 = std::string(SchemaVersion1) +
                                   "ALTER TABLE attempts ADD COLUMN stable INTEGER;"
                                   "ALTER TABLE attempts ADD COLUMN peak_to_peak DOUBLE PRECISION;"
                                   "CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT "
                                   "NULL, record_uuid TEXT NOT NULL,"
                                   " seq INTEGER NOT NULL);"
                                   "UPDATE attempts SET stable = 1, peak_to_peak = 0.002;"
                                   "INSERT INTO outbox (kind, record_uuid, seq) VALUES ('close', 'old-1', 0);"
                                   "UPDATE schema_version SET version = 2;";

TEST(SqliteRecordStore, MigratesAFileOfTheSecondSchemaKeepingItsRecordsAndOutbox) {
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    Sql(path, SchemaVersion2);
    ASSERT_EQ(Sql(path, "SELECT version FROM schema_version"), std::vector<std::string>{"2"});

    SqliteRecordStore store(path);
    ASSERT_TRUE(store.Open()) << store.LastError();
    EXPECT_EQ(Sql(path, "SELECT version FROM schema_version"),
              std::vector<std::string>{std::to_string(SqliteRecordStore::SchemaVersion)});
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    const CalibrationRecord& old = records.front();
    EXPECT_EQ(old.header.productionSerial, 461220007);
    ASSERT_EQ(old.attempts.size(), 1U);
    EXPECT_EQ(old.attempts.front().stability, (Stability{true, 0.002}));
    // No check then: none now.
    EXPECT_EQ(old.checkResult, CheckResult::None);
    EXPECT_FALSE(old.checkMaxError);
    EXPECT_TRUE(old.checks.empty());
    EXPECT_EQ(store.PendingCount(), 1U);

    // A check kept with the old record, and noted for the line.
    store.SetQueueing(true);
    const CheckRecord check = SampleCheck(1, 0.5);
    ASSERT_TRUE(store.AppendCheck("old-1", check)) << store.LastError();
    std::vector<SqliteRecordStore::OutboxEntry> outbox;
    ASSERT_TRUE(store.Outbox(10, outbox));
    ASSERT_EQ(outbox.size(), 2U);
    EXPECT_EQ(outbox.back().kind, SqliteRecordStore::OutboxEntry::Kind::Check);
    EXPECT_EQ(outbox.back().seq, 1);
    ASSERT_TRUE(store.Query({}, records));
    EXPECT_EQ(records.front().checks, std::vector<CheckRecord>{check});
    EXPECT_EQ(records.front().checkResult, CheckResult::Failed);
    EXPECT_EQ(records.front().checkMaxError, 0.5);
}

TEST(SqliteRecordStore, KeepsEveryCheckAndTheLastOnesResultWrittenOnce) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    const RecordHeader header = SampleHeader("u-1", "0001A2B30000C4D5E6F70809", "2026-12-17 17:46:01");
    WriteSample(store, header, RecordResult::Open);
    WriteSample(store, SampleHeader("u-2", "0001A2B30000C4D5E6F7080A", "2026-12-17 17:56:01"),
                RecordResult::Open);
    const CheckRecord unstable = SampleCheck(1, std::nan(""));
    const CheckRecord passed = SampleCheck(2, 0.25);
    ASSERT_EQ(unstable.result, CheckResult::Failed);
    ASSERT_EQ(passed.result, CheckResult::Passed);
    ASSERT_TRUE(store.AppendCheck("u-1", unstable)) << store.LastError();
    ASSERT_TRUE(store.AppendCheck("u-1", passed)) << store.LastError();
    // Written again (a forward retried): one copy, and the later check's result stays.
    ASSERT_TRUE(store.AppendCheck("u-1", unstable)) << store.LastError();
    ASSERT_TRUE(store.AppendCheck("u-1", passed)) << store.LastError();

    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "ForEach" : "Query");
        std::vector<CalibrationRecord> records;
        if (walk)
            ASSERT_TRUE(store.ForEach({}, [&](const CalibrationRecord& r) {
                records.push_back(r);
                return true;
            }));
        else
            ASSERT_TRUE(store.Query({}, records));
        ASSERT_EQ(records.size(), 2U);
        const CalibrationRecord& checked = records[walk ? 0 : 1];
        ASSERT_EQ(checked.header.uuid, "u-1");
        EXPECT_EQ(checked.checks, (std::vector<CheckRecord>{unstable, passed}));
        EXPECT_FALSE(checked.checks.front().points.back().reading);
        EXPECT_TRUE(checked.checks.front().points[1].takenByOperator);
        EXPECT_EQ(checked.checkResult, CheckResult::Passed);
        EXPECT_EQ(checked.checkMaxError, 0.25);
        EXPECT_EQ(checked.attempts.size(), 3U);
        const CalibrationRecord& unchecked = records[walk ? 1 : 0];
        EXPECT_TRUE(unchecked.checks.empty());
        EXPECT_EQ(unchecked.checkResult, CheckResult::None);
    }
    CheckRecord back;
    ASSERT_TRUE(store.LocalCheck("u-1", 2, back));
    EXPECT_EQ(back, passed);
    EXPECT_FALSE(store.LocalCheck("u-1", 3, back));
    // A check of a record that is not there is refused.
    EXPECT_FALSE(store.AppendCheck("none", passed));
}

// The walk reads its records a chunk at a time and visits each chunk while it
// reads the next: every record comes once, oldest first, and a visitor that
// says stop is called no more, however many chunks are left.
TEST(SqliteRecordStore, TheWalkOverManyChunksVisitsEachRecordOnceInOrderAndStopsWhenTold) {
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    SqliteRecordStore store(path);
    ASSERT_TRUE(store.Open()) << store.LastError();
    constexpr int Count = 1234; // two whole chunks and part of a third
    Sql(path,
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(Count - 1) +
            ") INSERT INTO records (uuid, production_serial, start_utc, start_local, bench_host, "
            "program_version, device_id, board_serial, firmware_version, edition_code, device_type_name, "
            "device_type_code, output_type_name, output_type_code, range_name, range_code, zero_set_value, "
            "span_set_value, result, operator_name) SELECT printf('u-%04d', i), 461000000 + i, "
            "strftime('%Y-%m-%dT%H:%M:%S.000Z', '2026-01-01 00:00:00', '+' || (i / 7) || ' minutes'), "
            "strftime('%Y-%m-%d %H:%M:%S', '2026-01-01 08:00:00', '+' || (i / 7) || ' minutes'), "
            "'bench-1', '1.4.0', '0001A2B30000C4D5E6F70809', 100000, 105, 3, 'KT50', 1, 'A1', 1, "
            "'4-20mA', 1, 4000, 20000, 'passed', '' FROM n");
    for (const int stopAfter : {0, 1, 500, 501, 1000, Count}) {
        SCOPED_TRACE(stopAfter);
        std::vector<std::string> seen;
        const bool walked = store.ForEach({}, [&](const CalibrationRecord& record) {
            seen.push_back(record.header.uuid);
            return static_cast<int>(seen.size()) < stopAfter || stopAfter == Count;
        });
        EXPECT_EQ(walked, stopAfter == Count);
        ASSERT_EQ(static_cast<int>(seen.size()), std::max(stopAfter, 1));
        for (std::size_t i = 0; i < seen.size(); ++i) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "u-%04zu", i);
            ASSERT_EQ(seen[i], expected);
        }
    }
}

TEST(SqliteRecordStore, RefusesAFileOfANewerSchemaAndLeavesItAlone) {
    TempFolder folder;
    const std::string path = folder.File("DVK3E.db");
    Sql(path,
        "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (9);");
    SqliteRecordStore store(path);
    EXPECT_FALSE(store.Open());
    EXPECT_NE(store.LastError().find("newer"), std::string::npos) << store.LastError();
    EXPECT_FALSE(store.OpenRecord(SampleHeader("u", "01", "2026-12-17 17:46:01")));
    EXPECT_EQ(Sql(path, "SELECT version FROM schema_version"), std::vector<std::string>{"9"});
}

TEST(SqliteRecordStore, AWriteThatFailsChangesNothing) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    store.SetQueueing(true);
    const RecordHeader header = SampleHeader("u-1", "01", "2026-12-17 17:46:01");
    ASSERT_TRUE(store.OpenRecord(header));
    // An attempt of a record that does not exist breaks the reference.
    EXPECT_FALSE(store.AppendAttempt("no-such-record", SampleAttempt(1, Step::Zero, Outcome::Done)));
    EXPECT_FALSE(store.LastError().empty());
    std::vector<SqliteRecordStore::OutboxEntry> outbox;
    ASSERT_TRUE(store.Outbox(10, outbox));
    ASSERT_EQ(outbox.size(), 1U); // the open alone: the failed write queued nothing
    EXPECT_EQ(outbox.front().recordUuid, "u-1");
}

TEST(SqliteRecordStore, ReportsAFolderThatDoesNotExist) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("missing/DVK3E.db"));
    EXPECT_FALSE(store.Open());
    EXPECT_NE(store.LastError().find("missing"), std::string::npos) << store.LastError();
}

struct FilterCase {
    const char* name;
    RecordFilter filter;
    std::set<std::string> uuids;
};

class SqliteRecordFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(SqliteRecordFilter, SelectsTheRecords) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    WriteSample(store, SampleHeader("a", "0001A2B30000C4D5E6F70809", "2026-12-15 23:59:59", 461210001),
                RecordResult::Passed);
    WriteSample(store, SampleHeader("b", "0001A2B30000C4D5E6F7080A", "2026-12-16 00:00:00", 461220001),
                RecordResult::Abandoned);
    WriteSample(store, SampleHeader("c", "00FFEE110022DD3300CC4400", "2026-12-16 12:00:00", 461220002),
                RecordResult::Passed);
    WriteSample(store, SampleHeader("d", "00FFEE11002_DD3300CC4400", "2026-12-17 08:00:00", 461230001),
                RecordResult::Open);

    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query(GetParam().filter, records)) << store.LastError();
    std::set<std::string> uuids;
    std::string previousStart = "9";
    for (const CalibrationRecord& r : records) {
        uuids.insert(r.header.uuid);
        EXPECT_LT(r.header.started.utc, previousStart) << "newest first";
        previousStart = r.header.started.utc;
        EXPECT_EQ(r.attempts.size(), 3U);
    }
    EXPECT_EQ(uuids, GetParam().uuids);
}

// A date range is of the bench's local dates, whatever the clock's offset
// from UTC: a record at the first hour of a day at UTC+14 and one at the
// last hour at UTC-12 are both of that day, and of no other.
TEST(SqliteRecordStore, ADateRangeKeepsTheLocalDayAtTheFarthestOffsets) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    RecordHeader east = SampleHeader("east", "0001A2B30000C4D5E6F70809", "2026-12-17 00:30:00");
    east.started.utc = "2026-12-16T10:30:00.000Z";
    RecordHeader west = SampleHeader("west", "0001A2B30000C4D5E6F70809", "2026-12-17 23:30:00");
    west.started.utc = "2026-12-18T11:30:00.000Z";
    WriteSample(store, east, RecordResult::Failed);
    WriteSample(store, west, RecordResult::Failed);
    for (const auto& [from, to, count] :
         std::vector<std::tuple<std::string, std::string, std::size_t>>{{"2026-12-17", "2026-12-17", 2},
                                                                        {"2026-12-16", "2026-12-16", 0},
                                                                        {"2026-12-18", "2026-12-18", 0}}) {
        for (const std::optional<RecordResult> result :
             {std::optional<RecordResult>{}, std::optional(RecordResult::Failed)}) {
            RecordFilter filter;
            filter.fromDate = from;
            filter.toDate = to;
            filter.result = result;
            std::vector<CalibrationRecord> records;
            ASSERT_TRUE(store.Query(filter, records)) << store.LastError();
            EXPECT_EQ(records.size(), count) << from << " to " << to;
        }
    }
}

RecordFilter Filter(std::optional<std::string> from, std::optional<std::string> to,
                    std::optional<std::string> text, std::optional<RecordResult> result) {
    RecordFilter filter;
    filter.fromDate = std::move(from);
    filter.toDate = std::move(to);
    filter.text = std::move(text);
    filter.result = result;
    return filter;
}

const FilterCase FilterCases[] = {
    {"everything", {}, {"a", "b", "c", "d"}},
    {"from a day on", Filter("2026-12-16", {}, {}, {}), {"b", "c", "d"}},
    {"up to a day", Filter({}, "2026-12-16", {}, {}), {"a", "b", "c"}},
    {"one day", Filter("2026-12-16", "2026-12-16", {}, {}), {"b", "c"}},
    {"an empty range", Filter("2026-12-17", "2026-12-16", {}, {}), {}},
    {"DeviceId part in lower case", Filter({}, {}, "c4d5e6f7080", {}), {"a", "b"}},
    {"production serial part", Filter({}, {}, "46122", {}), {"b", "c"}},
    {"an underscore is only an underscore", Filter({}, {}, "11002_", {}), {"d"}},
    {"a percent sign matches nothing here", Filter({}, {}, "%", {}), {}},
    {"result", Filter({}, {}, {}, RecordResult::Passed), {"a", "c"}},
    {"open ones", Filter({}, {}, {}, RecordResult::Open), {"d"}},
    {"all together", Filter("2026-12-16", {}, "00FFEE", RecordResult::Passed), {"c"}},
};

INSTANTIATE_TEST_SUITE_P(Records, SqliteRecordFilter, testing::ValuesIn(FilterCases),
                         [](const testing::TestParamInfo<FilterCase>& p) { return TestName(p.param.name); });

} // namespace
