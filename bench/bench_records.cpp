// The records window and the export on a large records file.
//
// Makes a records file of N generated calibrations (4 attempts each) in a
// child process, then, in this process with the offscreen platform, opens the
// records window on it through the records' own thread while a 50 ms timer
// stands for the program's polling: the longest gap between two of its ticks
// is the longest the window's thread was kept from polling. It asks the first
// page, a text filter, a date and result filter and a few pages on, and
// reads this process's memory. Last it runs `dvk3e --export-records` on the
// file (a copy of the executable beside it, as installed) and reads the
// child's peak memory from the system.
//
//   bench_records [--records N] [--markdown FILE] [--postgres]
//
// With --postgres the same records are made on a PostgreSQL server of the
// bench's own (the tests' support starts it) and the same steps timed there
// through the line's store, then the export.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "records/postgres_record_store.h"
#include "records/queued_record_store.h"
#include "records/records_csv.h"
#include "records/sqlite_record_store.h"
#include "support/postgres_server.h"
#include "ui/frm_records.h"

namespace fs = std::filesystem;

namespace {

long StatusKib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

bool Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "bench_records: %s\n", error ? error : "sqlite error");
        sqlite3_free(error);
        return false;
    }
    return true;
}

// N records over N/1000 days from 2026-01-01, 1000 a day from 08:00 one
// every 30 s (UTC+8), each 10 minutes long, on four benches and seven
// operators, passed, failed and abandoned in turn, with four attempts each
// (a failed record's OTP write failed 0x0012). Made by the database itself
// from a series of numbers: a million records take about a minute.
bool Generate(const std::string& path, int count) {
    {
        SqliteRecordStore store(path);
        if (!store.Open()) {
            std::fprintf(stderr, "bench_records: %s\n", store.LastError().c_str());
            return false;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    const std::string records =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count - 1) +
        ") INSERT INTO records (uuid, production_serial, start_utc, start_local, end_utc, end_local, "
        "bench_host, program_version, device_id, board_serial, firmware_version, edition_code, "
        "device_type_name, device_type_code, output_type_name, output_type_code, range_name, range_code, "
        "zero_set_value, span_set_value, result, operator_name) "
        "SELECT printf('00000000-0000-4000-8000-%012d', i), 461000000 + i, "
        "strftime('%Y-%m-%dT%H:%M:%S.000Z', '2026-01-01 00:00:00', '+' || (i / 1000) || ' days', "
        "'+' || (i % 1000 * 30) || ' seconds'), "
        "strftime('%Y-%m-%d %H:%M:%S', '2026-01-01 08:00:00', '+' || (i / 1000) || ' days', "
        "'+' || (i % 1000 * 30) || ' seconds'), "
        "strftime('%Y-%m-%dT%H:%M:%S.000Z', '2026-01-01 00:10:00', '+' || (i / 1000) || ' days', "
        "'+' || (i % 1000 * 30) || ' seconds'), "
        "strftime('%Y-%m-%d %H:%M:%S', '2026-01-01 08:10:00', '+' || (i / 1000) || ' days', "
        "'+' || (i % 1000 * 30) || ' seconds'), "
        "'bench-' || (1 + i % 4), '1.4.0', printf('0001A2B30000%012X', (i * 2654435761) % 4294967296), "
        "100000 + i, 105, 3, '压力变送器', 1, '4-20mA', 257, '0-10kPa', 1, 4000, 20000, "
        "CASE i % 3 WHEN 0 THEN 'passed' WHEN 1 THEN 'failed' ELSE 'abandoned' END, 'op-' || (i % 7) FROM n";
    const char* attempts =
        "INSERT INTO attempts (record_uuid, seq, step, sent_utc, sent_local, ended_utc, ended_local, "
        "outcome, "
        "error_code, measured_value, unit, vin_zero, vin_span, scale_factor, stable, peak_to_peak) "
        "SELECT r.uuid, s.seq, s.step, r.start_utc, r.start_local, r.start_utc, r.start_local, "
        "CASE WHEN r.result = 'failed' AND s.seq = 4 THEN 'failed' ELSE 'done' END, "
        "CASE WHEN r.result = 'failed' AND s.seq = 4 THEN 18 ELSE 0 END, 4.001, 'mA', 0.001232, 1.5, 2.5, 1, "
        "0.002 FROM records r CROSS JOIN (SELECT 1 AS seq, 'zero' AS step UNION ALL SELECT 2, 'span' "
        "UNION ALL SELECT 3, 'correction' UNION ALL SELECT 4, 'otp') s ORDER BY r.id, s.seq";
    const bool made = Exec(db, "PRAGMA synchronous = OFF") && Exec(db, "BEGIN") &&
                      Exec(db, records.c_str()) && Exec(db, attempts) && Exec(db, "COMMIT") &&
                      Exec(db, "ANALYZE");
    sqlite3_close(db);
    return made;
}

// The records file stepped back to the version before the text filter's
// trigrams and the day totals (5), then opened again as a new program opens a
// file an older one made: the time of its migration, which runs once, on the
// records' thread. Negative when the file could not be stepped back or opened.
double MigrationSeconds(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return -1;
    const bool back =
        Exec(db, "BEGIN") &&
        Exec(db, "DROP TRIGGER records_text_insert; DROP TRIGGER records_text_delete; DROP TRIGGER "
                 "records_text_update; DROP TABLE records_text; DROP TRIGGER record_days_totalled_insert; "
                 "DROP TRIGGER record_days_totalled_delete; DROP TRIGGER record_days_totalled_update; "
                 "DROP TABLE record_day_totals; UPDATE schema_version SET version = 5") &&
        Exec(db, "COMMIT") && Exec(db, "VACUUM");
    sqlite3_close(db);
    if (!back)
        return -1;
    QElapsedTimer timer;
    timer.start();
    SqliteRecordStore store(path);
    if (!store.Open()) {
        std::fprintf(stderr, "bench_records: %s\n", store.LastError().c_str());
        return -1;
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The same records in a PostgreSQL database, made by the server from generate_series.
bool GenerateOnServer(const PostgresServer& server, int count) {
    {
        PostgresRecordStore store(server.ConnectionString());
        if (!store.Connect()) {
            std::fprintf(stderr, "bench_records: %s\n", store.LastError().c_str());
            return false;
        }
    }
    const std::string at = "make_interval(days => i / 1000, secs => i % 1000 * 30)";
    server.Rows(
        "INSERT INTO records (uuid, production_serial, start_utc, start_local, end_utc, end_local, "
        "bench_host, program_version, device_id, board_serial, firmware_version, edition_code, "
        "device_type_name, device_type_code, output_type_name, output_type_code, range_name, "
        "range_code, zero_set_value, span_set_value, result, operator_name) "
        "SELECT '00000000-0000-4000-8000-' || lpad(i::text, 12, '0'), 461000000 + i, "
        "to_char(timestamp '2026-01-01 00:00:00' + " +
        at +
        ", 'YYYY-MM-DD\"T\"HH24:MI:SS\".000Z\"'), "
        "to_char(timestamp '2026-01-01 08:00:00' + " +
        at +
        ", 'YYYY-MM-DD HH24:MI:SS'), "
        "to_char(timestamp '2026-01-01 00:10:00' + " +
        at +
        ", 'YYYY-MM-DD\"T\"HH24:MI:SS\".000Z\"'), "
        "to_char(timestamp '2026-01-01 08:10:00' + " +
        at +
        ", 'YYYY-MM-DD HH24:MI:SS'), "
        "'bench-' || (1 + i % 4), '1.4.0', '0001A2B30000' || lpad(upper(to_hex((i::bigint * 2654435761) "
        "% 4294967296)), 12, '0'), 100000 + i, 105, 3, '压力变送器', 1, '4-20mA', 257, '0-10kPa', 1, 4000, "
        "20000, CASE i % 3 WHEN 0 THEN 'passed' WHEN 1 THEN 'failed' ELSE 'abandoned' END, "
        "'op-' || (i % 7) FROM generate_series(0, " +
        std::to_string(count - 1) + ") AS i");
    server.Rows(
        "INSERT INTO attempts (record_uuid, seq, step, sent_utc, sent_local, ended_utc, ended_local, "
        "outcome, error_code, measured_value, unit, vin_zero, vin_span, scale_factor, stable, peak_to_peak) "
        "SELECT r.uuid, s.seq, s.step, r.start_utc, r.start_local, r.start_utc, r.start_local, "
        "CASE WHEN r.result = 'failed' AND s.seq = 4 THEN 'failed' ELSE 'done' END, "
        "CASE WHEN r.result = 'failed' AND s.seq = 4 THEN 18 ELSE 0 END, 4.001, 'mA', 0.001232, 1.5, "
        "2.5, 1, 0.002 FROM records r CROSS JOIN (VALUES (1, 'zero'), (2, 'span'), (3, 'correction'), "
        "(4, 'otp')) AS s (seq, step) ORDER BY r.id, s.seq");
    // As autovacuum keeps a database that is written to one record at a
    // time: the triggers updated each row of the counts once per record in
    // one statement here, which leaves their tables that many row versions
    // long; they are compacted, and the planner's figures made.
    server.Rows("VACUUM FULL record_days, record_failures, record_times, record_failed");
    server.Rows("VACUUM ANALYZE");
    const auto rows = server.Rows("SELECT count(*) FROM records");
    return !rows.empty() && rows.front().front() == std::to_string(count);
}

// One step of the window: what was asked, how long until it showed, and the
// longest gap between two ticks of the 50 ms poll timer meanwhile.
struct Phase {
    std::string what;
    double shownMs = 0;
    double longestGapMs = 0;
    long rssKib = 0;
};

class PollWatch {
public:
    PollWatch() {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void Reset() {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double LongestGapMs() const { return static_cast<double>(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until `done` holds (at most five minutes).
Phase Measure(PollWatch& watch, const std::string& what, const std::function<void()>& ask,
              const std::function<bool()>& done) {
    Phase phase;
    phase.what = what;
    watch.Reset();
    QElapsedTimer clock;
    clock.start();
    ask();
    while (!done() && clock.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    phase.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // A last tick after the answer, so that a stall in showing it is counted.
    const qint64 tail = clock.elapsed() + 120;
    while (clock.elapsed() < tail)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    phase.longestGapMs = watch.LongestGapMs();
    phase.rssKib = StatusKib("VmRSS");
    return phase;
}

struct ExportRun {
    int exitCode = -1;
    double seconds = 0;
    long peakKib = 0;
    std::uintmax_t bytes = 0;
};

ExportRun RunExport(const fs::path& folder) {
    ExportRun run;
    const fs::path exe = folder / "dvk3e";
    fs::copy_file(DVK3E_EXECUTABLE, exe, fs::copy_options::overwrite_existing);
    // A portable folder: the copy reads the records file beside it.
    std::ofstream(folder / "DVK3E.portable").flush();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        execl(exe.c_str(), "dvk3e", "--export-records", "out.csv", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKib = usage.ru_maxrss;
    std::error_code error;
    run.bytes = fs::file_size(folder / "out.csv", error);
    return run;
}

// Eight hex digits that only the middle record's DeviceId holds: a filter
// by them reads every record.
std::string OneDeviceIdPart(int count) {
    char part[16];
    std::snprintf(part, sizeof part, "%08X",
                  static_cast<unsigned>((static_cast<std::uint64_t>(count / 2) * std::uint64_t{2654435761U}) %
                                        std::uint64_t{4294967296U}));
    return part;
}

// The same steps on a PostgreSQL server of the bench's own, through the
// line's store as the records' thread runs it (no window): each step's time
// and this process's memory after it; the export in a child, with its peak.
std::string OnTheServer(int count, const fs::path& folder) {
    PostgresServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "bench_records: no PostgreSQL server: %s\n", server.Error().c_str());
        return {};
    }
    const auto made = std::chrono::steady_clock::now();
    if (!GenerateOnServer(server, count)) {
        std::fprintf(stderr, "bench_records: the records could not be made on the server\n");
        return {};
    }
    const double madeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count();
    std::string table = "\nPostgreSQL (the line database), " + std::to_string(count) + " records made in " +
                        std::to_string(static_cast<int>(madeSeconds)) +
                        " s:\n\n| Step | Answered after (ms) | RSS after (MiB) |\n|---|---|---|\n";
    PostgresRecordStore store(server.ConnectionString());
    store.Connect();
    const auto step = [&](const char* what, const std::function<bool()>& run) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = run();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        char row[200];
        std::snprintf(row, sizeof row, "| %s | %s%.0f | %.1f |\n", what, ok ? "" : "failed after ", ms,
                      static_cast<double>(StatusKib("VmRSS")) / 1024);
        table += row;
        if (!ok)
            std::fprintf(stderr, "bench_records: %s: %s\n", what, store.LastError().c_str());
    };
    std::vector<CalibrationRecord> records;
    RecordFilter page;
    page.limit = 201;
    step("first page", [&] { return store.Query(page, records); });
    RecordFilter text = page;
    text.text = OneDeviceIdPart(count);
    step("text filter (8 digits of one DeviceId: every record read)",
         [&] { return store.Query(text, records); });
    RecordFilter dates = page;
    dates.fromDate = "2026-03-01";
    dates.toDate = "2026-06-28";
    dates.result = RecordResult::Failed;
    step("date range and result filter", [&] { return store.Query(dates, records); });
    RecordFilter later = page;
    later.offset = 79800;
    step("page 400 (offset 79,800)", [&] { return store.Query(later, records); });
    RecordStatistics figures;
    step("statistics of one month (2026-03)", [&] {
        return store.Statistics({"2026-03-01", "2026-03-31", std::nullopt, std::nullopt}, figures);
    });
    step("statistics of all", [&] {
        return store.Statistics({"2026-01-01", "2029-12-31", std::nullopt, std::nullopt}, figures);
    });
    // The export in a child of its own, so that its peak is its own.
    const auto start = std::chrono::steady_clock::now();
    const std::string csv =
        (folder.parent_path() / ("dvk3e-bench-line-" + std::to_string(getpid()) + ".csv")).string();
    const pid_t child = fork();
    if (child == 0) {
        PostgresRecordStore own(server.ConnectionString());
        std::string error;
        _exit(ExportRecordsCsv(own, csv, RecordFilter{}, {}, error) ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    const auto bytes = fs::file_size(csv, error);
    fs::remove(csv, error);
    char row[300];
    std::snprintf(row, sizeof row,
                  "\nThe export of every record (ExportRecordsCsv in a child): exit %d, %.1f s, %.0f MiB of "
                  "CSV, peak RSS %.1f MiB.\n",
                  WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds,
                  static_cast<double>(bytes) / 1048576.0, static_cast<double>(usage.ru_maxrss) / 1024);
    table += row;
    return table;
}

} // namespace

int main(int argc, char* argv[]) {
    int count = 200000;
    std::string markdown;
    bool postgres = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--postgres")
            postgres = true;
        else if (name == "--records" && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (name == "--markdown" && i + 1 < argc)
            markdown = argv[++i];
    }
    const fs::path folder = fs::temp_directory_path() / ("dvk3e-bench-records-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "DVK3E.db").string();

    // Made by a child, so that none of its memory is this process's.
    std::printf("generating %d records in %s\n", count, path.c_str());
    std::fflush(stdout);
    const pid_t maker = fork();
    if (maker == 0)
        _exit(Generate(path, count) ? 0 : 1);
    int made = 0;
    waitpid(maker, &made, 0);
    if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) {
        std::fprintf(stderr, "bench_records: the records file could not be made\n");
        return 1;
    }
    std::error_code sizeError;
    const auto fileBytes = fs::file_size(path, sizeError);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PollWatch watch;
    const long baseKib = StatusKib("VmRSS");
    std::vector<Phase> phases;
    {
        QueuedRecordStore store(std::make_unique<SqliteRecordStore>(path));
        frmRecords* window = nullptr;
        const auto idle = [&] { return window && !window->Querying(); };
        phases.push_back(Measure(
            watch, "window opened: first page",
            [&] {
                window = new frmRecords(nullptr, store);
                window->show();
            },
            idle));
        phases.push_back(Measure(
            watch, "text filter (8 digits of one DeviceId: every record read)",
            [&] {
                window->txtFind->setText(QString::fromStdString(OneDeviceIdPart(count)));
                window->cmQuery->click();
            },
            idle));
        phases.push_back(Measure(
            watch, "date range and result filter",
            [&] {
                window->txtFind->clear();
                window->chkDates->setChecked(true);
                window->dtFrom->setDate(QDate(2026, 3, 1));
                window->dtTo->setDate(QDate(2026, 6, 28));
                window->cboResult->setCurrentText(ResultWord(RecordResult::Failed));
                window->cmQuery->click();
            },
            idle));
        phases.push_back(Measure(
            watch, "all again, then page 2",
            [&] {
                window->chkDates->setChecked(false);
                window->cboResult->setCurrentIndex(0);
                window->cmQuery->click();
            },
            idle));
        phases.push_back(Measure(
            watch, "next page", [&] { window->cmNextPage->click(); }, idle));
        phases.push_back(Measure(
            watch, "page 400 (offset 79,800)", [&] { window->ShowPage(399); }, idle));
        const auto counted = [&] { return !window->Counting(); };
        phases.push_back(Measure(
            watch, "statistics of one month (2026-03)",
            [&] {
                window->dtStatFrom->setDate(QDate(2026, 3, 1));
                window->dtStatTo->setDate(QDate(2026, 3, 31));
                window->tabPages->setCurrentIndex(1);
            },
            counted));
        phases.push_back(Measure(
            watch, "statistics of all",
            [&] {
                window->dtStatFrom->setDate(QDate(2026, 1, 1));
                window->dtStatTo->setDate(QDate(2029, 12, 31));
                window->RequestStatistics();
            },
            counted));
        delete window;
    }
    long peakKib = StatusKib("VmHWM");
    for (const Phase& p : phases)
        peakKib = std::max(peakKib, p.rssKib);
    const ExportRun exported = RunExport(folder);
    const double migrationSeconds = MigrationSeconds(path);

    std::string table =
        "| Step | Shown after (ms) | Longest poll gap (ms) | RSS after (MiB) |\n|---|---|---|---|\n";
    for (const Phase& p : phases) {
        char row[200];
        std::snprintf(row, sizeof row, "| %s | %.0f | %.0f | %.1f |\n", p.what.c_str(), p.shownMs,
                      p.longestGapMs, static_cast<double>(p.rssKib) / 1024);
        table += row;
    }
    char summary[600];
    std::snprintf(
        summary, sizeof summary,
        "\n%d records (%.0f MiB file). The bench process: %.1f MiB before the window, peak %.1f MiB.\n"
        "`dvk3e --export-records`: exit %d, %.1f s, %.0f MiB of CSV, peak RSS %.1f MiB.\n"
        "The same file stepped back to version 5 and opened again: its migration to version 6 took %.1f s.\n",
        count, static_cast<double>(fileBytes) / 1048576.0, static_cast<double>(baseKib) / 1024,
        static_cast<double>(peakKib) / 1024, exported.exitCode, exported.seconds,
        static_cast<double>(exported.bytes) / 1048576.0, static_cast<double>(exported.peakKib) / 1024,
        migrationSeconds);
    table += summary;
    std::fputs(table.c_str(), stdout);
    if (!markdown.empty())
        std::ofstream(markdown) << table;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    int status = exported.exitCode == 0 && migrationSeconds >= 0 ? 0 : 1;
    if (postgres) {
        const std::string line = OnTheServer(count, folder);
        std::fputs(line.c_str(), stdout);
        if (!markdown.empty())
            std::ofstream(markdown, std::ios::app) << line;
        if (line.empty())
            status = 1;
    }
    return status;
}
