// The line database on a real PostgreSQL server started for the test: records
// written and read back, then a bench that loses the server, queues locally,
// and forwards in order and exactly once when the server is back, also when a
// forward is cut short and sent again.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/line_record_store.h"
#include "records/postgres_record_store.h"
#include "records/record_sql.h"
#include "records/sqlite_record_store.h"
#include "support/postgres_server.h"
#include "support/record_samples.h"

namespace {

using Step = CalibrationStep;
using Outcome = AttemptOutcome;
namespace fs = std::filesystem;

class LineDatabase : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.Error(); }

    std::string Count(const char* sql) {
        const auto rows = server.Rows(sql);
        return rows.empty() ? "no answer" : rows.front().front();
    }

    // A whole calibration of one transmitter, as the keeper writes it.
    static void Calibrate(RecordStore& store, const std::string& uuid, const std::string& deviceId) {
        ASSERT_TRUE(store.OpenRecord(SampleHeader(uuid, deviceId, "2026-12-17 17:46:01")))
            << store.LastError();
        int seq = 0;
        for (Step step : {Step::Zero, Step::Span, Step::Correction, Step::Otp})
            ASSERT_TRUE(store.AppendAttempt(uuid, SampleAttempt(++seq, step, Outcome::Done)))
                << store.LastError();
        ASSERT_TRUE(store.CloseRecord(uuid, RecordResult::Passed,
                                      {"2026-12-17T09:50:00.000Z", "2026-12-17 17:50:00"}))
            << store.LastError();
    }

    // Takes the database back to its version 3: without the statistics'
    // counts, their triggers, the indexes and the controller's identity of
    // version 4, and the index of the list's order of version 5.
    void DropTheCounts() {
        server.Rows("DROP INDEX IF EXISTS records_start_id");
        server.Rows("DROP TRIGGER records_counted ON records");
        for (const char* trigger : {"insert", "delete", "update"})
            server.Rows(std::string("DROP TRIGGER attempts_counted_") + trigger + " ON attempts");
        server.Rows("DROP FUNCTION dvk3e_records_counted, dvk3e_attempts_counted, dvk3e_ms_between");
        server.Rows("DROP TABLE record_days, record_failures, record_times, record_failed");
        server.Rows("DROP INDEX IF EXISTS records_device_trigrams");
        server.Rows("ALTER TABLE records DROP COLUMN reference_identity");
        server.Rows("UPDATE schema_version SET version = 3");
    }

    PostgresServer server;
    TempFolder folder;
};

TEST_F(LineDatabase, RecordsAreWrittenAndReadBack) {
    PostgresRecordStore store(server.ConnectionString());
    RecordHeader header = SampleHeader("pg-1", "0001A2B30000C4D5E6F70809", "2026-12-17 17:46:01");
    header.identity.boardSerialNumber = 4294967295U;
    header.selection.rangeName = "0.5-4.5V'; DROP TABLE records; --";
    ASSERT_TRUE(store.OpenRecord(header)) << store.LastError();
    const StepAttempt failed = SampleAttempt(1, Step::Zero, Outcome::Failed, 0x12);
    const StepAttempt done = SampleAttempt(2, Step::Zero, Outcome::Done);
    ASSERT_TRUE(store.AppendAttempt("pg-1", failed)) << store.LastError();
    ASSERT_TRUE(store.AppendAttempt("pg-1", done)) << store.LastError();
    // Written twice, kept once.
    ASSERT_TRUE(store.OpenRecord(header)) << store.LastError();
    ASSERT_TRUE(store.AppendAttempt("pg-1", done)) << store.LastError();

    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().header, header);
    EXPECT_EQ(records.front().result, RecordResult::Open);
    EXPECT_EQ(records.front().attempts, (std::vector<StepAttempt>{failed, done}));

    RecordFilter filter;
    filter.text = "c4d5";
    filter.fromDate = "2026-12-17";
    ASSERT_TRUE(store.Query(filter, records)) << store.LastError();
    EXPECT_EQ(records.size(), 1U);
    filter.result = RecordResult::Passed;
    ASSERT_TRUE(store.Query(filter, records)) << store.LastError();
    EXPECT_TRUE(records.empty());
}

// Pages of a query and the walk of an export, on both databases: the same
// records in the same order, ties of the start in the order written, across
// more than one chunk of the walk.
TEST_F(LineDatabase, PagesAndTheWalkAgreeOnBothDatabases) {
    PostgresRecordStore line(server.ConnectionString());
    SqliteRecordStore local(folder.File("DVK3E.db"));
    constexpr int Count = 1203; // the walk reads 500 at a time
    for (RecordStore* store : {static_cast<RecordStore*>(&line), static_cast<RecordStore*>(&local)}) {
        for (int i = 0; i < Count; ++i) {
            // Three records a minute: starts that tie.
            char started[32];
            std::snprintf(started, sizeof started, "2026-12-17 %02d:%02d:00", i / 180, i / 3 % 60);
            RecordHeader header = SampleHeader("u" + std::to_string(10000 + i), "0001A2B30000C4D5E6F70809",
                                               started, 461230000 + i);
            ASSERT_TRUE(store->OpenRecord(header)) << store->LastError();
        }
        if (store == &local)
            continue;
        ASSERT_TRUE(store->AppendAttempt("u10600", SampleAttempt(1, Step::Zero, Outcome::Done)));
    }
    ASSERT_TRUE(local.AppendAttempt("u10600", SampleAttempt(1, Step::Zero, Outcome::Done)));
    for (RecordStore* store : {static_cast<RecordStore*>(&line), static_cast<RecordStore*>(&local)}) {
        std::vector<std::int64_t> walked;
        std::size_t attempts = 0;
        ASSERT_TRUE(store->ForEach({}, [&](const CalibrationRecord& record) {
            walked.push_back(record.header.productionSerial);
            attempts += record.attempts.size();
            return true;
        })) << store->LastError();
        ASSERT_EQ(walked.size(), static_cast<std::size_t>(Count));
        for (int i = 0; i < Count; ++i)
            EXPECT_EQ(walked[static_cast<std::size_t>(i)], 461230000 + i);
        EXPECT_EQ(attempts, 1U);

        RecordFilter page;
        page.limit = 200;
        page.offset = 1000;
        std::vector<CalibrationRecord> records;
        ASSERT_TRUE(store->Query(page, records)) << store->LastError();
        ASSERT_EQ(records.size(), 200U);
        // Newest first: the 1001st newest is the 203rd oldest.
        EXPECT_EQ(records.front().header.productionSerial, 461230000 + Count - 1001);
        EXPECT_EQ(records.back().header.productionSerial, 461230000 + Count - 1200);
        for (const auto& record : records)
            EXPECT_EQ(record.attempts.size(), record.header.uuid == "u10600" ? 1U : 0U);
    }
}

// The text filter on both databases, each through its own index (SQLite's
// trigrams for three characters and more, the narrow scan for fewer;
// PostgreSQL's trigrams): a part of the DeviceId in any case of its ASCII
// letters, or of the serial; '%', '_', quotes and the escape character
// taken as they are; letters beyond ASCII exactly as written.
TEST_F(LineDatabase, TheTextFilterFindsTheSameRecordsOnBothDatabases) {
    PostgresRecordStore line(server.ConnectionString());
    SqliteRecordStore local(folder.File("DVK3E.db"));
    const std::pair<const char*, const char*> written[] = {
        {"a", "0001A2B30000C4D5E6F70809"},
        {"b", "00FFEE11002_DD3300CC4400"},
        {"c", "QX%Y'Z\"W!-77"},
        {"d", "压力Ä-ab"},
    };
    for (RecordStore* store : {static_cast<RecordStore*>(&line), static_cast<RecordStore*>(&local)}) {
        std::int64_t serial = 461210001;
        for (const auto& [uuid, deviceId] : written) {
            ASSERT_TRUE(store->OpenRecord(SampleHeader(uuid, deviceId, "2026-12-17 08:00:00", serial)))
                << store->LastError();
            serial += 10001; // 461210001, 461220002, 461230003, 461240004
        }
    }
    struct Case {
        const char* text;
        std::set<std::string> uuids;
    };
    const Case cases[] = {
        {"9", {"a"}},                   // one character
        {"x", {"c"}},                   // one, in lower case
        {"_", {"b"}},                   // an underscore is itself
        {"%", {"c"}},                   // and a percent sign
        {"!", {"c"}},                   // and the escape character
        {"2_", {"b"}},                  // two
        {"ee", {"b"}},                  // two, in lower case
        {"压力", {"d"}},                // two beyond ASCII
        {"c4d5e6", {"a"}},              // three and more, lower case
        {"C4D5E6", {"a"}},              // upper case
        {"c4D5e6F7", {"a"}},            // both
        {"11002_d", {"b"}},             // an underscore among them
        {"11002%", {}},                 // a percent sign is no wildcard
        {"1100_", {}},                  // nor is an underscore
        {"%y'", {"c"}},                 // a quote
        {"'z\"w", {"c"}},               // both quotes
        {"\"W!-", {"c"}},               // the escape character among them
        {"-77", {"c"}},                 // digits and a minus, in a DeviceId
        {"4612", {"a", "b", "c", "d"}}, // a serial's part in every record
        {"461230003", {"c"}},           // a whole serial
        {"0003", {"c"}},                // a serial's end
        {"力Ä-A", {"d"}},               // ASCII in any case beside letters beyond it
        {"力ä", {}},                    // which are not folded
        {"力ä-", {}},                   // also where the trigrams, which fold them, are asked
        {"\" OR \"", {}},               // the full-text query's words, taken as text
        {"77* (", {}},                  // and its signs
        {"zzzz", {}},                   // nowhere
        {"ZZ", {}},                     // nowhere, two
    };
    for (const Case& c : cases) {
        for (RecordStore* store : {static_cast<RecordStore*>(&line), static_cast<RecordStore*>(&local)}) {
            SCOPED_TRACE(std::string(store == &line ? "PostgreSQL: " : "SQLite: ") + c.text);
            RecordFilter filter;
            filter.text = c.text;
            std::vector<CalibrationRecord> records;
            ASSERT_TRUE(store->Query(filter, records)) << store->LastError();
            std::set<std::string> uuids;
            for (const CalibrationRecord& record : records)
                uuids.insert(record.header.uuid);
            EXPECT_EQ(uuids, c.uuids);
            // The export's walk takes the same filter.
            std::set<std::string> walked;
            ASSERT_TRUE(store->ForEach(filter, [&](const CalibrationRecord& record) {
                walked.insert(record.header.uuid);
                return true;
            })) << store->LastError();
            EXPECT_EQ(walked, c.uuids);
        }
    }
}

// One record by its uuid or its production serial (what a certificate is
// asked for by), the same on both databases: exactly, never a part of either.
TEST_F(LineDatabase, OneRecordByItsUuidOrItsSerial) {
    PostgresRecordStore line(server.ConnectionString());
    SqliteRecordStore local(folder.File("DVK3E.db"));
    for (RecordStore* store : {static_cast<RecordStore*>(&line), static_cast<RecordStore*>(&local)}) {
        ASSERT_TRUE(store->OpenRecord(
            SampleHeader("k-1", "0001A2B30000C4D5E6F70809", "2026-12-17 08:00:00", 461230001)));
        ASSERT_TRUE(store->OpenRecord(
            SampleHeader("k-2", "0001A2B30000C4D5E6F7080A", "2026-12-17 09:00:00", 461230002)));
        // A burn again: a new record with the serial of the first.
        ASSERT_TRUE(store->OpenRecord(
            SampleHeader("k-3", "0001A2B30000C4D5E6F70809", "2026-12-17 10:00:00", 461230001)));
        ASSERT_TRUE(store->AppendAttempt("k-2", SampleAttempt(1, Step::Zero, Outcome::Done)));
        struct Case {
            const char* key;
            std::vector<std::string> uuids; // newest first
        };
        const Case cases[] = {
            {"k-2", {"k-2"}},
            {"461230002", {"k-2"}},
            {"461230001", {"k-3", "k-1"}},
            {"46123000", {}},                 // a part of a serial
            {"k-", {}},                       // a part of a uuid
            {"0001A2B30000C4D5E6F70809", {}}, // a DeviceId is no key
            {"99999999999999999999999", {}},  // past any serial
            {"k-2' OR '1'='1", {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            RecordFilter filter;
            filter.key = c.key;
            std::vector<CalibrationRecord> records;
            ASSERT_TRUE(store->Query(filter, records)) << store->LastError();
            std::vector<std::string> uuids;
            for (const auto& record : records)
                uuids.push_back(record.header.uuid);
            EXPECT_EQ(uuids, c.uuids);
            if (uuids == std::vector<std::string>{"k-2"}) {
                EXPECT_EQ(records.front().attempts.size(), 1U);
            }
        }
    }
}

// The figures of the records window's statistics on a small hand-made set
// where each is known, counted by each database. Six records on two days and
// two benches, a seventh on the day after:
//   16th bench-3 09:00 passed, 600 s, no failure
//   16th bench-3 09:30 passed, 1200 s, after a zero that failed 0x00A5
//   16th bench-4 10:15 failed: the OTP write failed 0x0012
//   17th bench-3 08:00 passed, 300 s, no failure
//   17th bench-3 08:40 abandoned after a zero that failed 0x00A5
//   17th bench-4 09:00 open
//   18th bench-3 08:00 passed, 900 s
TEST_F(LineDatabase, StatisticsOfAKnownSetOnBothDatabases) {
    struct Sample {
        const char* uuid;
        const char* bench;
        const char* started;
        const char* endedUtc; // "" while open
        RecordResult result;
        std::vector<std::pair<Step, int>> attempts; // the step, and the code of a failure (0: done)
    };
    const Sample samples[] = {
        {"s1",
         "bench-3",
         "2026-12-16 09:00:00",
         "2026-12-16T01:10:00.000Z",
         RecordResult::Passed,
         {{Step::Zero, 0}, {Step::Span, 0}, {Step::Correction, 0}, {Step::Otp, 0}}},
        {"s2",
         "bench-3",
         "2026-12-16 09:30:00",
         "2026-12-16T01:50:00.000Z",
         RecordResult::Passed,
         {{Step::Zero, 0xA5}, {Step::Zero, 0}, {Step::Span, 0}, {Step::Correction, 0}, {Step::Otp, 0}}},
        {"s3",
         "bench-4",
         "2026-12-16 10:15:00",
         "2026-12-16T02:20:00.000Z",
         RecordResult::Failed,
         {{Step::Otp, 0x12}}},
        {"s4",
         "bench-3",
         "2026-12-17 08:00:00",
         "2026-12-17T00:05:00.000Z",
         RecordResult::Passed,
         {{Step::Zero, 0}, {Step::Otp, 0}}},
        {"s5",
         "bench-3",
         "2026-12-17 08:40:00",
         "2026-12-17T00:45:00.000Z",
         RecordResult::Abandoned,
         {{Step::Zero, 0xA5}}},
        {"s6", "bench-4", "2026-12-17 09:00:00", "", RecordResult::Open, {}},
        {"s7",
         "bench-3",
         "2026-12-18 08:00:00",
         "2026-12-18T00:15:00.000Z",
         RecordResult::Passed,
         {{Step::Otp, 0}}},
    };
    using Failures = RecordStatistics::Failures;
    using Day = RecordStatistics::Day;
    struct Case {
        const char* description;
        StatisticsFilter filter;
        RecordStatistics expected; // the figures; the yield and rate follow from them
        double yield;
        double perHour;
    };
    const auto figures = [](std::int64_t records, std::int64_t passed, std::int64_t failed,
                            std::int64_t abandoned, std::int64_t open, std::int64_t first,
                            std::vector<Failures> failures, std::optional<double> median, std::int64_t hours,
                            std::vector<Day> days) {
        RecordStatistics s;
        s.records = records;
        s.passed = passed;
        s.failed = failed;
        s.abandoned = abandoned;
        s.open = open;
        s.passedFirstTime = first;
        s.failures = std::move(failures);
        s.medianSeconds = median;
        s.workingHours = hours;
        s.days = std::move(days);
        return s;
    };
    const Case cases[] = {
        {"both days, every bench",
         {"2026-12-16", "2026-12-17", std::nullopt, std::nullopt},
         figures(6, 3, 1, 1, 1, 2, {{Step::Zero, 0xA5, 2}, {Step::Otp, 0x12, 1}}, 600.0, 4,
                 {{"2026-12-16", 3, 2, 1, 0}, {"2026-12-17", 3, 1, 0, 1}}),
         2.0 / 5.0,
         3.0 / 4.0},
        {"one bench",
         {"2026-12-16", "2026-12-17", std::string("bench-4"), std::nullopt},
         figures(2, 0, 1, 0, 1, 0, {{Step::Otp, 0x12, 1}}, std::nullopt, 2,
                 {{"2026-12-16", 1, 0, 1, 0}, {"2026-12-17", 1, 0, 0, 0}}),
         0.0,
         0.0},
        {"an even count of passed: the mean of the middle two",
         {"2026-12-17", "2026-12-18", std::string("bench-3"), std::nullopt},
         figures(3, 2, 0, 1, 0, 2, {{Step::Zero, 0xA5, 1}}, 600.0, 2,
                 {{"2026-12-17", 2, 1, 0, 1}, {"2026-12-18", 1, 1, 0, 0}}),
         2.0 / 3.0,
         1.0},
        {"days with no record",
         {"2027-01-01", "2027-01-31", std::nullopt, std::nullopt},
         figures(0, 0, 0, 0, 0, 0, {}, std::nullopt, 0, {}),
         0.0,
         0.0},
    };
    PostgresRecordStore line(server.ConnectionString());
    SqliteRecordStore local(folder.File("DVK3E.db"));
    for (RecordStore* store : {static_cast<RecordStore*>(&line), static_cast<RecordStore*>(&local)}) {
        SCOPED_TRACE(store == &line ? "PostgreSQL" : "SQLite");
        for (const Sample& sample : samples) {
            RecordHeader header = SampleHeader(sample.uuid, "0001A2B30000C4D5E6F70809", sample.started);
            header.benchHost = sample.bench;
            ASSERT_TRUE(store->OpenRecord(header)) << store->LastError();
            int seq = 0;
            for (const auto& [step, code] : sample.attempts) {
                ++seq;
                ASSERT_TRUE(store->AppendAttempt(
                    sample.uuid, SampleAttempt(seq, step, code ? Outcome::Failed : Outcome::Done, code)));
            }
            if (sample.result != RecordResult::Open) {
                ASSERT_TRUE(store->CloseRecord(sample.uuid, sample.result, {sample.endedUtc, "-"}));
            }
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.description);
            RecordStatistics got;
            got.records = -1;
            ASSERT_TRUE(store->Statistics(c.filter, got)) << store->LastError();
            EXPECT_EQ(got.records, c.expected.records);
            EXPECT_EQ(got.passed, c.expected.passed);
            EXPECT_EQ(got.failed, c.expected.failed);
            EXPECT_EQ(got.abandoned, c.expected.abandoned);
            EXPECT_EQ(got.open, c.expected.open);
            EXPECT_EQ(got.passedFirstTime, c.expected.passedFirstTime);
            EXPECT_EQ(got.failures, c.expected.failures);
            ASSERT_EQ(got.medianSeconds.has_value(), c.expected.medianSeconds.has_value());
            if (got.medianSeconds) {
                EXPECT_NEAR(*got.medianSeconds, *c.expected.medianSeconds, 0.01);
            }
            EXPECT_EQ(got.workingHours, c.expected.workingHours);
            EXPECT_EQ(got.days, c.expected.days);
            EXPECT_DOUBLE_EQ(got.FirstPassYield(), c.yield);
            EXPECT_DOUBLE_EQ(got.PassedPerHour(), c.perHour);
        }
        // Not dates: refused with a reason, nothing counted.
        RecordStatistics none;
        EXPECT_FALSE(store->Statistics({"2026-12-16", "2026-02-30", std::nullopt, std::nullopt}, none));
        EXPECT_NE(store->LastError().find("2026-02-30"), std::string::npos) << store->LastError();
    }
}

// The statistics' counts (record_days, record_failures, record_times),
// side by side with the same counts made from the records and attempts
// there are, each table's rows in order, in both databases' words.
struct CountsOfBoth {
    std::string kept;
    std::string fromRecords;
};

// The file's totals of each day (every bench and operator) and the same
// counted from the records.
CountsOfBoth DayTotalsToCompare() {
    std::string hoursKept;
    std::string hoursCounted;
    for (int h = 0; h < 24; ++h) {
        char hour[4];
        std::snprintf(hour, sizeof hour, "%02d", h);
        hoursKept += std::string(", h") + hour;
        hoursCounted +=
            std::string(", sum(CASE WHEN substr(start_local, 12, 2) = '") + hour + "' THEN 1 ELSE 0 END)";
    }
    const auto sumOf = [](const std::string& condition) {
        return ", sum(CASE WHEN " + condition + " THEN 1 ELSE 0 END)";
    };
    return {
        "SELECT day, n_records, n_passed, n_failed, n_abandoned, n_open, n_first" + hoursKept +
            " FROM record_day_totals WHERE n_records <> 0 ORDER BY 1",
        "SELECT substr(r.start_local, 1, 10), count(*)" + sumOf("result = 'passed'") +
            sumOf("result = 'failed'") + sumOf("result = 'abandoned'") + sumOf("result = 'open'") +
            sumOf("result = 'passed' AND NOT EXISTS (SELECT 1 FROM attempts a WHERE a.record_uuid = r.uuid "
                  "AND a.outcome = 'failed')") +
            hoursCounted + " FROM records r GROUP BY 1 ORDER BY 1"};
}

std::vector<CountsOfBoth> CountsToCompare(const std::string& milliseconds) {
    std::string hoursKept;
    std::string hoursCounted;
    for (int h = 0; h < 24; ++h) {
        char hour[4];
        std::snprintf(hour, sizeof hour, "%02d", h);
        hoursKept += std::string(", h") + hour;
        hoursCounted += std::string(", CAST(sum(CASE WHEN substr(start_local, 12, 2) = '") + hour +
                        "' THEN 1 ELSE 0 END) AS BIGINT)";
    }
    const auto sumOf = [](const std::string& condition) {
        return ", CAST(sum(CASE WHEN " + condition + " THEN 1 ELSE 0 END) AS BIGINT)";
    };
    const std::string key = "substr(r.start_local, 1, 10), r.bench_host, r.operator_name";
    return {
        {"SELECT day, bench_host, operator_name, n_records, n_passed, n_failed, n_abandoned, n_open, "
         "n_first" +
             hoursKept + " FROM record_days WHERE n_records <> 0 ORDER BY 1, 2, 3",
         "SELECT " + key + ", count(*)" + sumOf("result = 'passed'") + sumOf("result = 'failed'") +
             sumOf("result = 'abandoned'") + sumOf("result = 'open'") +
             sumOf("result = 'passed' AND NOT EXISTS (SELECT 1 FROM attempts a WHERE a.record_uuid = r.uuid "
                   "AND a.outcome = 'failed')") +
             hoursCounted + " FROM records r GROUP BY " + key + " ORDER BY 1, 2, 3"},
        {"SELECT day, bench_host, operator_name, step, error_code, n_failed FROM record_failures WHERE "
         "n_failed <> 0 ORDER BY 1, 2, 3, 4, 5",
         "SELECT " + key +
             ", a.step, a.error_code, count(*) FROM attempts a JOIN records r ON r.uuid = "
             "a.record_uuid WHERE a.outcome = 'failed' GROUP BY " +
             key + ", a.step, a.error_code ORDER BY 1, 2, 3, 4, 5"},
        {"SELECT day, bench_host, operator_name, duration_ms, n_passed FROM record_times WHERE n_passed <> 0 "
         "ORDER BY 1, 2, 3, 4",
         "SELECT " + key + ", " + milliseconds + ", count(*) FROM records r WHERE result = 'passed' AND " +
             "end_utc IS NOT NULL GROUP BY " + key + ", " + milliseconds + " ORDER BY 1, 2, 3, 4"},
    };
}

using Rows = std::vector<std::vector<std::string>>;

Rows SqliteRows(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    Rows rows;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int count, char** row, char**) {
                std::vector<std::string> cells;
                for (int i = 0; i < count; ++i)
                    cells.emplace_back(row[i] ? row[i] : "NULL");
                static_cast<Rows*>(out)->push_back(std::move(cells));
                return 0;
            },
            &rows, nullptr) != SQLITE_OK)
        rows = {{"error: " + std::string(sqlite3_errmsg(db))}};
    sqlite3_close(db);
    return rows;
}

// Whatever is written, through the store or by hand, the counts the triggers
// keep are the counts of the records: opens, attempts done and failed,
// closes (one sent twice, as a forward does), a record opened again, checks,
// then by hand a result changed back, a record moved to another day, bench
// and operator, attempts changed both ways and removed, and a record removed.
TEST_F(LineDatabase, TheKeptCountsAreTheCountsOfTheRecordsAfterEveryKindOfWrite) {
    PostgresRecordStore line(server.ConnectionString());
    const std::string file = folder.File("DVK3E.db");
    SqliteRecordStore local(file);
    struct Database {
        RecordStore* store;
        std::function<Rows(const std::string&)> rows;
        std::string milliseconds;
    };
    const Database databases[] = {
        {&line, [&](const std::string& sql) { return server.Rows(sql); },
         "CAST(round(EXTRACT(EPOCH FROM (CAST(end_utc AS TIMESTAMPTZ) - CAST(start_utc AS TIMESTAMPTZ))) * "
         "1000) AS BIGINT)"},
        {&local, [&](const std::string& sql) { return SqliteRows(file, sql); },
         "CAST(round((julianday(end_utc) - julianday(start_utc)) * 86400000.0) AS INTEGER)"},
    };
    for (const Database& d : databases) {
        RecordStore& store = *d.store;
        SCOPED_TRACE(&store == &line ? "PostgreSQL" : "SQLite");
        const auto compare = [&](const char* when) {
            SCOPED_TRACE(when);
            std::vector<CountsOfBoth> all = CountsToCompare(d.milliseconds);
            if (&store == &local)
                all.push_back(DayTotalsToCompare());
            for (const CountsOfBoth& counts : all) {
                const Rows kept = d.rows(counts.kept);
                EXPECT_FALSE(kept.empty()) << counts.kept;
                EXPECT_EQ(kept, d.rows(counts.fromRecords)) << counts.kept;
            }
        };
        for (int i = 0; i < 12; ++i) {
            const std::string uuid = "k" + std::to_string(i);
            char started[32];
            std::snprintf(started, sizeof started, "2026-12-%02d %02d:%02d:00", 16 + i % 3, 8 + i % 5, i * 4);
            RecordHeader header = SampleHeader(uuid, "0001A2B30000C4D5E6F70809", started, 461230001 + i);
            header.benchHost = "bench-" + std::to_string(1 + i % 2);
            header.operatorName = i % 3 == 0 ? "" : "op-" + std::to_string(i % 2);
            ASSERT_TRUE(store.OpenRecord(header)) << store.LastError();
            const int failures = i % 4; // 0 to 3 failed attempts before the rest
            int seq = 0;
            for (int f = 0; f < failures; ++f)
                ASSERT_TRUE(store.AppendAttempt(
                    uuid, SampleAttempt(++seq, f % 2 ? Step::Span : Step::Zero, Outcome::Failed, 0xA5 + f)));
            for (Step step : {Step::Zero, Step::Span, Step::Otp})
                ASSERT_TRUE(store.AppendAttempt(uuid, SampleAttempt(++seq, step, Outcome::Done)));
            if (i % 5 == 4)
                continue; // left open
            const RecordResult result = i % 5 == 3   ? RecordResult::Abandoned
                                        : i % 5 == 2 ? RecordResult::Failed
                                                     : RecordResult::Passed;
            char ended[32];
            std::snprintf(ended, sizeof ended, "2026-12-%02dT%02d:%02d:%02d.%03dZ", 16 + i % 3, i % 5, 50, i,
                          i * 37);
            ASSERT_TRUE(store.CloseRecord(uuid, result, {ended, "-"})) << store.LastError();
            if (i % 2 == 0) {
                ASSERT_TRUE(store.CloseRecord(uuid, result, {ended, "-"})) << store.LastError();
                ASSERT_TRUE(store.OpenRecord(header)) << store.LastError();
                ASSERT_TRUE(store.AppendAttempt(uuid, SampleAttempt(1, Step::Zero, Outcome::Done)));
            }
            ASSERT_TRUE(store.AppendCheck(uuid, SampleCheck(1, 0.1))) << store.LastError();
        }
        compare("written through the store");
        d.rows("UPDATE records SET result = 'open', end_utc = NULL WHERE uuid = 'k0'");
        d.rows("UPDATE records SET start_local = '2026-12-20 23:10:00', bench_host = 'bench-9', "
               "operator_name = 'op-9' WHERE uuid = 'k3'");
        d.rows("UPDATE records SET operator_name = 'op-8' WHERE uuid = 'k5'");
        d.rows("UPDATE attempts SET outcome = 'done', error_code = 0 WHERE record_uuid = 'k1' AND seq = 1");
        d.rows(
            "UPDATE attempts SET outcome = 'failed', error_code = 18 WHERE record_uuid = 'k6' AND seq = 3");
        d.rows("UPDATE attempts SET error_code = 19 WHERE record_uuid = 'k7' AND seq = 2");
        d.rows("DELETE FROM attempts WHERE record_uuid = 'k2' AND seq = 1");
        d.rows("DELETE FROM attempts WHERE record_uuid = 'k5' AND outcome = 'failed'");
        d.rows("DELETE FROM check_points WHERE record_uuid = 'k10'");
        d.rows("DELETE FROM attempts WHERE record_uuid = 'k10'");
        d.rows("DELETE FROM records WHERE uuid = 'k10'");
        // Two failed attempts of a passed record in one statement.
        d.rows("INSERT INTO attempts (record_uuid, seq, step, sent_utc, sent_local, ended_utc, ended_local, "
               "outcome, error_code, measured_value, unit, vin_zero, vin_span, scale_factor) SELECT "
               "record_uuid, "
               "seq + 100, step, sent_utc, sent_local, ended_utc, ended_local, 'failed', 7, measured_value, "
               "unit, "
               "vin_zero, vin_span, scale_factor FROM attempts WHERE record_uuid = 'k0' AND seq <= 2");
        d.rows(
            "UPDATE records SET result = 'passed', end_utc = '2026-12-16T01:00:00.000Z' WHERE uuid = 'k0'");
        EXPECT_EQ(d.rows("SELECT count(*) FROM records"), Rows{{"11"}});
        compare("changed by hand");

        // The version before the counts, holding these records: the next
        // program to open it makes them from the records.
        if (&store == &line) {
            DropTheCounts();
            PostgresRecordStore again(server.ConnectionString());
            ASSERT_TRUE(again.Connect()) << again.LastError();
        } else {
            d.rows("DROP TRIGGER records_text_insert; DROP TRIGGER records_text_delete; DROP TRIGGER "
                   "records_text_update; DROP TABLE records_text; DROP TRIGGER record_days_totalled_insert; "
                   "DROP TRIGGER record_days_totalled_delete; DROP TRIGGER record_days_totalled_update; DROP "
                   "TABLE record_day_totals; DROP TRIGGER records_counted_insert; "
                   "DROP TRIGGER records_counted_delete; DROP TRIGGER "
                   "records_counted_update; DROP TRIGGER records_counted_move; DROP TRIGGER "
                   "attempts_counted_insert; DROP TRIGGER attempts_counted_delete; DROP TRIGGER "
                   "attempts_counted_update; DROP TABLE record_days; DROP TABLE record_failures; DROP TABLE "
                   "record_times; DROP INDEX records_device; ALTER TABLE records DROP COLUMN "
                   "reference_identity; UPDATE schema_version SET version = 4");
            EXPECT_EQ(d.rows("SELECT count(*) FROM sqlite_master WHERE name IN ('record_days', "
                             "'record_times', 'records_device')"),
                      Rows{{"0"}});
            SqliteRecordStore again(file);
            ASSERT_TRUE(again.Open()) << again.LastError();
        }
        compare("migrated from the version before");
        EXPECT_EQ(d.rows("SELECT max(version) FROM schema_version"),
                  Rows{{std::to_string(&store == &line ? PostgresRecordStore::SchemaVersion
                                                       : SqliteRecordStore::SchemaVersion)}});
    }
}

// A bench's account that may not add extensions to the line database (no
// CREATE on it): the tables, the counts and their triggers are made all the
// same, without the index of trigrams, and the text filter finds its
// records by reading them.
TEST_F(LineDatabase, WithoutTheTrigramsExtensionTheTextFilterStillFinds) {
    {
        // Its owner (here the server's superuser) gets the index.
        PostgresRecordStore owner(server.ConnectionString());
        ASSERT_TRUE(owner.Connect()) << owner.LastError();
        EXPECT_EQ(Count("SELECT count(*) FROM pg_indexes WHERE indexname = 'records_device_trigrams'"), "1");
    }
    server.Rows("CREATE ROLE bench LOGIN");
    server.Rows("CREATE DATABASE line2");
    // In the new database the bench may make tables in public, nothing more.
    PGconn* admin = PQconnectdb((server.ConnectionString() + " dbname=line2").c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
    PQclear(PQexec(admin, "GRANT CREATE ON SCHEMA public TO bench"));
    PQfinish(admin);

    PostgresRecordStore store(server.ConnectionString() + " dbname=line2 user=bench");
    RecordHeader header = SampleHeader("t-1", "0001A2B30000C4D5E6F70809", "2026-12-17 08:00:00");
    ASSERT_TRUE(store.OpenRecord(header)) << store.LastError();
    ASSERT_TRUE(store.AppendAttempt("t-1", SampleAttempt(1, Step::Zero, Outcome::Failed, 0x12)));
    ASSERT_TRUE(
        store.CloseRecord("t-1", RecordResult::Failed, {"2026-12-17T00:10:00.000Z", "2026-12-17 08:10:00"}));
    std::vector<CalibrationRecord> records;
    RecordFilter filter;
    filter.text = "c4d5e6";
    ASSERT_TRUE(store.Query(filter, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].attempts.size(), 1U);
    RecordStatistics figures;
    ASSERT_TRUE(store.Statistics({"2026-12-17", "2026-12-17", std::nullopt, std::nullopt}, figures))
        << store.LastError();
    EXPECT_EQ(figures.failed, 1);
    EXPECT_EQ(figures.failures, (std::vector<RecordStatistics::Failures>{{Step::Zero, 0x12, 1}}));
    PGconn* look = PQconnectdb((server.ConnectionString() + " dbname=line2").c_str());
    PGresult* indexes =
        PQexec(look, "SELECT count(*) FROM pg_indexes WHERE indexname = 'records_device_trigrams'");
    ASSERT_EQ(PQresultStatus(indexes), PGRES_TUPLES_OK);
    EXPECT_STREQ(PQgetvalue(indexes, 0, 0), "0");
    PQclear(indexes);
    PGresult* version = PQexec(look, "SELECT version FROM schema_version");
    EXPECT_EQ(std::string(PQgetvalue(version, 0, 0)), std::to_string(PostgresRecordStore::SchemaVersion));
    PQclear(version);
    PQfinish(look);
}

// A line database of version 4 with its records: the first bench of this
// program adds the index of the list's order with the row's id, and only
// that (the counts are kept, not made again), and the pages read their ids
// from it.
TEST_F(LineDatabase, ADatabaseOfTheFourthVersionGetsTheIndexOfTheListsOrder) {
    {
        PostgresRecordStore old(server.ConnectionString());
        for (int i = 0; i < 5; ++i)
            Calibrate(old, "v4-" + std::to_string(i), "0001A2B30000C4D5E6F7080" + std::to_string(i));
    }
    server.Rows("DROP INDEX records_start_id");
    server.Rows("UPDATE schema_version SET version = 4");
    // A count the migration would make anew from the records if it ran the
    // step of version 4 again.
    server.Rows("UPDATE record_days SET n_open = 99");

    PostgresRecordStore store(server.ConnectionString());
    ASSERT_TRUE(store.Connect()) << store.LastError();
    EXPECT_EQ(Count("SELECT version FROM schema_version"),
              std::to_string(PostgresRecordStore::SchemaVersion));
    EXPECT_EQ(Count("SELECT indexdef FROM pg_indexes WHERE indexname = 'records_start_id'"),
              "CREATE INDEX records_start_id ON public.records USING btree (start_utc, id)");
    EXPECT_EQ(Count("SELECT sum(n_open) FROM record_days"), "99");
    RecordFilter page;
    page.limit = 2;
    page.offset = 3;
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query(page, records)) << store.LastError();
    ASSERT_EQ(records.size(), 2U);
    // All started at once: newest first is last written first.
    EXPECT_EQ(records[0].header.uuid, "v4-1");
    EXPECT_EQ(records[1].header.uuid, "v4-0");
    EXPECT_EQ(records[0].attempts.size(), 4U);
    // A page's ids come from the index alone, the records it skips unread.
    server.Rows("VACUUM ANALYZE records");
    std::string plan;
    for (const auto& row :
         server.Rows("SET enable_seqscan = off; EXPLAIN SELECT r.id FROM records r WHERE 1 = 1 "
                     "ORDER BY r.start_utc DESC, r.id DESC LIMIT 201 OFFSET 79800"))
        plan += row.front() + " | ";
    EXPECT_NE(plan.find("Index Only Scan Backward using records_start_id"), std::string::npos) << plan;
}

// A line database made by a program of the second version: the first bench
// of this one brings it to the latest (the operator, the indexes, the
// pressure controller's identity), its records kept.
TEST_F(LineDatabase, ADatabaseOfTheSecondVersionGetsTheOperatorAndIndexes) {
    {
        PostgresRecordStore old(server.ConnectionString());
        ASSERT_TRUE(old.Connect()) << old.LastError();
    }
    // Back to the version before the operator (the checks' second), as the older program left it.
    DropTheCounts();
    server.Rows("DROP INDEX records_start_local, records_bench_start, records_operator_start, "
                "records_result_start, records_serial");
    server.Rows("ALTER TABLE records DROP COLUMN operator_name");
    server.Rows("UPDATE schema_version SET version = 2");
    server.Rows(
        "INSERT INTO records (uuid, production_serial, start_utc, start_local, bench_host, "
        "program_version, device_id, board_serial, firmware_version, edition_code, device_type_name, "
        "device_type_code, output_type_name, output_type_code, range_name, range_code, zero_set_value, "
        "span_set_value, result) VALUES ('old-1', 461220001, '2026-12-16T01:00:00.000Z', "
        "'2026-12-16 09:00:00', 'bench-1', '0.9', '01', 1, 325, 5199, 'x', 1, 'y', 1, 'z', 1, 4000, "
        "20000, 'passed')");
    ASSERT_EQ(Count("SELECT count(*) FROM information_schema.columns WHERE column_name = 'operator_name'"),
              "0");

    PostgresRecordStore store(server.ConnectionString());
    RecordHeader header = SampleHeader("new-1", "0001A2B30000C4D5E6F70809", "2026-12-17 08:00:00");
    header.operatorName = "李四";
    header.referenceIdentity = "Example Instruments,PC-600,SN 4711,2.1";
    ASSERT_TRUE(store.OpenRecord(header)) << store.LastError();
    EXPECT_EQ(Count("SELECT version FROM schema_version"),
              std::to_string(PostgresRecordStore::SchemaVersion));
    EXPECT_EQ(
        Count("SELECT count(*) FROM pg_indexes WHERE indexname IN ('records_start_local', "
              "'records_bench_start', 'records_operator_start', 'records_result_start', 'records_serial')"),
        "5");
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].header, header);
    EXPECT_EQ(records[1].header.operatorName, "");
    EXPECT_EQ(records[1].header.referenceIdentity, "");
    RecordFilter filter;
    filter.operatorName = "李四";
    ASSERT_TRUE(store.Query(filter, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    // The statistics of that operator alone.
    RecordStatistics figures;
    ASSERT_TRUE(store.Statistics({"2026-12-16", "2026-12-17", std::nullopt, std::string("李四")}, figures))
        << store.LastError();
    EXPECT_EQ(figures.records, 1);
    ASSERT_TRUE(store.Statistics({"2026-12-16", "2026-12-17", std::nullopt, std::nullopt}, figures));
    EXPECT_EQ(figures.records, 2);
}

TEST_F(LineDatabase, ABenchQueuesWhileTheServerIsAwayAndForwardsInOrderOnce) {
    LineRecordStore line(folder.File("DVK3E.db"), server.ConnectionString());
    Calibrate(line, "first", "0001A2B30000C4D5E6F70809");
    EXPECT_EQ(line.PendingCount(), 0U);
    EXPECT_EQ(Count("SELECT count(*) FROM records"), "1");

    ASSERT_TRUE(server.Stop()) << server.Error();
    Calibrate(line, "second", "00FFEE110022DD3300CC4400");
    EXPECT_EQ(line.PendingCount(), 1U);
    ASSERT_TRUE(line.OpenRecord(SampleHeader("third", "0001A2B30000C4D5E6F7080A", "2026-12-17 18:00:00")));
    EXPECT_EQ(line.PendingCount(), 2U);
    EXPECT_FALSE(line.ForwardPending());
    EXPECT_FALSE(line.ForwardError().empty());
    // The bench still finds its own records meanwhile.
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(line.Query({}, records)) << line.LastError();
    EXPECT_EQ(records.size(), 3U);

    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_TRUE(line.ForwardPending()) << line.ForwardError();
    EXPECT_EQ(line.PendingCount(), 0U);
    EXPECT_TRUE(line.ForwardPending()); // nothing left: sends nothing again
    EXPECT_EQ(server.Rows("SELECT uuid, result FROM records ORDER BY id"),
              (std::vector<std::vector<std::string>>{
                  {"first", "passed"}, {"second", "passed"}, {"third", "open"}}));
    EXPECT_EQ(server.Rows("SELECT record_uuid, seq FROM attempts WHERE record_uuid = 'second' ORDER BY id"),
              (std::vector<std::vector<std::string>>{
                  {"second", "1"}, {"second", "2"}, {"second", "3"}, {"second", "4"}}));
    EXPECT_EQ(Count("SELECT count(*) FROM attempts"), "8");
    ASSERT_TRUE(line.Query({}, records)) << line.LastError();
    EXPECT_EQ(records.size(), 3U);
}

TEST_F(LineDatabase, AForwardCutShortAndSentAgainLeavesOneCopy) {
    const std::string local = folder.File("DVK3E.db");
    const std::string beforeForward = folder.File("DVK3E.before-forward.db");
    ASSERT_TRUE(server.Stop()) << server.Error();
    {
        LineRecordStore line(local, server.ConnectionString());
        Calibrate(line, "once", "0001A2B30000C4D5E6F70809");
        EXPECT_EQ(line.PendingCount(), 1U);
    }
    // The file as it is before the forward: what a crash right after the
    // server committed, before the outbox was emptied, leaves behind.
    fs::copy_file(local, beforeForward);
    ASSERT_TRUE(server.Start()) << server.Error();
    {
        LineRecordStore line(local, server.ConnectionString());
        ASSERT_TRUE(line.ForwardPending()) << line.ForwardError();
    }
    fs::copy_file(beforeForward, local, fs::copy_options::overwrite_existing);
    {
        LineRecordStore line(local, server.ConnectionString());
        EXPECT_EQ(line.PendingCount(), 1U);
        ASSERT_TRUE(line.ForwardPending()) << line.ForwardError();
        EXPECT_EQ(line.PendingCount(), 0U);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM records"), "1");
    EXPECT_EQ(Count("SELECT count(*) FROM attempts"), "4");
    EXPECT_EQ(Count("SELECT result FROM records"), "passed");
}

TEST_F(LineDatabase, TwoBenchesShareTheLineDatabase) {
    LineRecordStore benchA(folder.File("a.db"), server.ConnectionString());
    LineRecordStore benchB(folder.File("b.db"), server.ConnectionString());
    Calibrate(benchA, "from-a", "0001A2B30000C4D5E6F70809");
    Calibrate(benchB, "from-b", "00FFEE110022DD3300CC4400");
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(benchA.Query({}, records)) << benchA.LastError();
    EXPECT_EQ(records.size(), 2U);
}

// The checks go the way of the attempts: kept in the file while the server
// is away, sent on in order once it is back, and one copy of each whatever is
// sent twice; the record's check result is its last check's.
TEST_F(LineDatabase, ChecksAreForwardedOnceAndTheLastCheckStaysTheRecords) {
    const std::string local = folder.File("DVK3E.db");
    const std::string beforeForward = folder.File("DVK3E.before-forward.db");
    const CheckRecord failed = SampleCheck(1, 0.75);
    const CheckRecord passed = SampleCheck(2, -0.2);
    ASSERT_TRUE(server.Stop()) << server.Error();
    {
        LineRecordStore line(local, server.ConnectionString());
        ASSERT_TRUE(line.OpenRecord(SampleHeader("chk", "0001A2B30000C4D5E6F70809", "2026-12-17 17:46:01")));
        ASSERT_TRUE(line.AppendAttempt("chk", SampleAttempt(1, Step::Correction, Outcome::Done)));
        ASSERT_TRUE(line.AppendCheck("chk", failed)) << line.LastError();
        ASSERT_TRUE(line.AppendCheck("chk", passed)) << line.LastError();
        EXPECT_EQ(line.PendingCount(), 1U);
    }
    fs::copy_file(local, beforeForward);
    ASSERT_TRUE(server.Start()) << server.Error();
    for (int round = 0; round < 2; ++round) {
        // The second time from the file as it was before the first forward.
        if (round == 1)
            fs::copy_file(beforeForward, local, fs::copy_options::overwrite_existing);
        LineRecordStore line(local, server.ConnectionString());
        ASSERT_TRUE(line.ForwardPending()) << line.ForwardError();
        EXPECT_EQ(line.PendingCount(), 0U);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM check_points"), "6");
    EXPECT_EQ(Count("SELECT check_result FROM records"), "passed");
    EXPECT_EQ(Count("SELECT check_max_error FROM records"), "0.2");
    EXPECT_EQ(Count("SELECT count(*) FROM check_points WHERE reading IS NULL"), "0");
    PostgresRecordStore store(server.ConnectionString());
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().checks, (std::vector<CheckRecord>{failed, passed}));
    EXPECT_EQ(records.front().checkResult, CheckResult::Passed);
    EXPECT_EQ(records.front().checkMaxError, 0.2);
}

// A line database made by the program before the checks (version 1) is
// brought to version 2 in place by the first bench that connects; its
// records stay, and the checks can be written at once.
TEST_F(LineDatabase, AVersion1DatabaseIsBroughtForwardKeepingItsRecords) {
    std::string version1 = std::string(RecordSchema::VersionTable) + ";";
    for (const std::string& table :
         RecordSchema::Tables({"BIGSERIAL PRIMARY KEY", "BIGINT", "IF NOT EXISTS "}, /*withVerdict=*/true))
        version1 += table + ";";
    version1 += "INSERT INTO schema_version (version) VALUES (1);";
    server.Rows(version1);
    ASSERT_EQ(Count("SELECT count(*) FROM information_schema.columns WHERE column_name = 'check_result'"),
              "0");
    ASSERT_EQ(Count("SELECT max(version) FROM schema_version"), "1");
    server.Rows(
        "INSERT INTO records (uuid, production_serial, start_utc, start_local, bench_host, "
        "program_version, device_id, board_serial, firmware_version, edition_code, device_type_name, "
        "device_type_code, output_type_name, output_type_code, range_name, range_code, zero_set_value, "
        "span_set_value, result) VALUES ('old-1', 461220007, '2026-12-16T01:00:00.000Z', "
        "'2026-12-16 09:00:00', 'bench-1', '0.9.0', '0001A2B30000C4D5E6F70809', 100000, 325, 5199, "
        "'KT50', 256, 'A1(4~20mA)', 1, '4-20mA', 1, 4000, 20000, 'passed');"
        "INSERT INTO attempts (record_uuid, seq, step, sent_utc, sent_local, ended_utc, ended_local, "
        "outcome, error_code, measured_value, unit, vin_zero, vin_span, scale_factor, stable, "
        "peak_to_peak) VALUES ('old-1', 1, 'zero', 'a', 'b', 'c', 'd', 'done', 0, 4.001, 'mA', 0.0125, "
        "0.0875, 1.5, 1, 0.002);");
    ASSERT_EQ(Count("SELECT count(*) FROM attempts"), "1");

    PostgresRecordStore store(server.ConnectionString());
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    EXPECT_EQ(Count("SELECT max(version) FROM schema_version"),
              std::to_string(PostgresRecordStore::SchemaVersion));
    EXPECT_EQ(Count("SELECT count(*) FROM schema_version"), "1");
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().header.productionSerial, 461220007);
    ASSERT_EQ(records.front().attempts.size(), 1U);
    EXPECT_EQ(records.front().attempts.front().stability, (Stability{true, 0.002}));
    EXPECT_EQ(records.front().checkResult, CheckResult::None);
    EXPECT_TRUE(records.front().checks.empty());

    const CheckRecord check = SampleCheck(1, 0.1);
    ASSERT_TRUE(store.AppendCheck("old-1", check)) << store.LastError();
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    EXPECT_EQ(records.front().checks, std::vector<CheckRecord>{check});
    EXPECT_EQ(records.front().checkResult, CheckResult::Passed);

    // A database of a newer version is refused and left as it is.
    server.Rows("UPDATE schema_version SET version = 7");
    PostgresRecordStore newer(server.ConnectionString());
    EXPECT_FALSE(newer.Query({}, records));
    EXPECT_NE(newer.LastError().find("newer"), std::string::npos) << newer.LastError();
    EXPECT_EQ(Count("SELECT max(version) FROM schema_version"), "7");
}

// The forward copies a record's rows from the file to the line database by
// the same column lists: a new file (its tables made by its migrations) and
// the line database (made at once) have the same columns, in the same order,
// each as nullable in both.
TEST_F(LineDatabase, TheFileAndTheLineDatabaseHaveTheSameColumns) {
    const std::string file = folder.File("DVK3E.db");
    SqliteRecordStore local(file);
    PostgresRecordStore line(server.ConnectionString());
    Calibrate(local, "u1", "0001A2B30000C4D5E6F70809");
    Calibrate(line, "u1", "0001A2B30000C4D5E6F70809");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_TRUE(local.AppendCheck("u1", SampleCheck(1, 0.1))) << local.LastError();
    ASSERT_TRUE(line.AppendCheck("u1", SampleCheck(1, 0.1))) << line.LastError();
    for (const std::string table : {"records", "attempts", "check_points"}) {
        // SQLite's key ("id", the row's own number) is never null, whatever its notnull says.
        std::vector<std::vector<std::string>> inFile;
        const std::string sql =
            "SELECT name, CASE WHEN \"notnull\" = 1 OR pk > 0 THEN 'NO' ELSE 'YES' END FROM "
            "pragma_table_info('" +
            table + "') ORDER BY cid";
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int count, char** row, char**) {
                static_cast<std::vector<std::vector<std::string>>*>(out)->emplace_back(row, row + count);
                return 0;
            },
            &inFile, nullptr);
        const auto inLine = server.Rows("SELECT column_name, is_nullable FROM information_schema.columns "
                                        "WHERE table_name = '" +
                                        table + "' ORDER BY ordinal_position");
        EXPECT_GT(inFile.size(), 10U) << table;
        EXPECT_EQ(inFile, inLine) << table;
    }
    sqlite3_close(db);
}

} // namespace
