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
//   bench_records [--records N] [--markdown FILE]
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

#include "records/queued_record_store.h"
#include "records/sqlite_record_store.h"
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

void Bind(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// N records over N/1000 days, 1000 a day from 08:00 one every 30 s, with
// four attempts each; results passed, failed and abandoned in turn.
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
    Exec(db, "PRAGMA synchronous = OFF");
    Exec(db, "BEGIN");
    sqlite3_stmt* record = nullptr;
    sqlite3_stmt* attempt = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO records (uuid, production_serial, start_utc, start_local, end_utc, end_local, "
        "bench_host, program_version, device_id, board_serial, firmware_version, edition_code, "
        "device_type_name, device_type_code, output_type_name, output_type_code, range_name, "
        "range_code, zero_set_value, span_set_value, result) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "'bench-1', '1.4.0', ?7, ?8, 105, 3, '压力变送器', 1, '4-20mA', 257, '0-10kPa', 1, "
        "4000, 20000, ?9)",
        -1, &record, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO attempts (record_uuid, seq, step, sent_utc, sent_local, ended_utc, "
                       "ended_local, outcome, error_code, measured_value, unit, vin_zero, vin_span, "
                       "scale_factor, stable, peak_to_peak) VALUES (?1, ?2, ?3, ?4, ?5, ?4, ?5, 'done', 0, "
                       "4.001, 'mA', 0.001232, 1.5, 2.5, 1, 0.002)",
                       -1, &attempt, nullptr);
    const char* results[] = {"passed", "failed", "abandoned"};
    const char* steps[] = {"zero", "span", "correction", "otp"};
    for (int i = 0; i < count; ++i) {
        const int day = i / 1000;
        const int second = 8 * 3600 + (i % 1000) * 30;
        char local[32];
        char utc[40];
        std::snprintf(local, sizeof local, "2026-%02d-%02d %02d:%02d:%02d", 1 + day / 28 % 12, 1 + day % 28,
                      second / 3600, second / 60 % 60, second % 60);
        std::snprintf(utc, sizeof utc, "2026-%02d-%02dT%02d:%02d:%02d.000Z", 1 + day / 28 % 12, 1 + day % 28,
                      second / 3600 - 8, second / 60 % 60, second % 60);
        char uuid[48];
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i);
        char deviceId[32];
        std::snprintf(deviceId, sizeof deviceId, "0001A2B30000%012X", static_cast<unsigned>(i) * 2654435761U);
        sqlite3_reset(record);
        Bind(record, 1, uuid);
        sqlite3_bind_int64(record, 2, 461000000 + i);
        Bind(record, 3, utc);
        Bind(record, 4, local);
        Bind(record, 5, utc);
        Bind(record, 6, local);
        Bind(record, 7, deviceId);
        sqlite3_bind_int64(record, 8, 100000 + i);
        Bind(record, 9, results[i % 3]);
        if (sqlite3_step(record) != SQLITE_DONE)
            return false;
        for (int seq = 1; seq <= 4; ++seq) {
            sqlite3_reset(attempt);
            Bind(attempt, 1, uuid);
            sqlite3_bind_int(attempt, 2, seq);
            Bind(attempt, 3, steps[seq - 1]);
            Bind(attempt, 4, utc);
            Bind(attempt, 5, local);
            if (sqlite3_step(attempt) != SQLITE_DONE)
                return false;
        }
    }
    sqlite3_finalize(record);
    sqlite3_finalize(attempt);
    const bool committed = Exec(db, "COMMIT");
    sqlite3_close(db);
    return committed;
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

} // namespace

int main(int argc, char* argv[]) {
    int count = 200000;
    std::string markdown;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--records")
            count = std::atoi(argv[i + 1]);
        else if (name == "--markdown")
            markdown = argv[i + 1];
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
            watch, "text filter (part of the DeviceId)",
            [&] {
                window->txtFind->setText(QStringLiteral("a2b30000"));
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
        delete window;
    }
    long peakKib = StatusKib("VmHWM");
    for (const Phase& p : phases)
        peakKib = std::max(peakKib, p.rssKib);
    const ExportRun exported = RunExport(folder);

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
        "`dvk3e --export-records`: exit %d, %.1f s, %.0f MiB of CSV, peak RSS %.1f MiB.\n",
        count, static_cast<double>(fileBytes) / 1048576.0, static_cast<double>(baseKib) / 1024,
        static_cast<double>(peakKib) / 1024, exported.exitCode, exported.seconds,
        static_cast<double>(exported.bytes) / 1048576.0, static_cast<double>(exported.peakKib) / 1024);
    table += summary;
    std::fputs(table.c_str(), stdout);
    if (!markdown.empty())
        std::ofstream(markdown) << table;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return exported.exitCode == 0 ? 0 : 1;
}
