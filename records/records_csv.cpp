#include "records/records_csv.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "records/record_time.h"

namespace {

constexpr std::array<CalibrationStep, 4> Steps{CalibrationStep::Zero, CalibrationStep::Span,
                                               CalibrationStep::Correction, CalibrationStep::Otp};

// One line of cells, written straight into the text: a cell is quoted where
// it holds a comma, a quote or a line break. A text cell that a spreadsheet
// would take for a formula (=, +, -, @, or a tab or CR before one) gets a
// leading apostrophe, which the spreadsheet shows as text. Numbers this file
// writes itself are not touched: they come from typed values, so a "-0.012"
// is only ever a number.
class Line {
public:
    explicit Line(std::string& out) : m_out(out) {}
    ~Line() { m_out += "\r\n"; }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    void Cell(std::string_view text) { Put({}, text); }
    void Text(std::string_view text) {
        Put(!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos ? "'"
                                                                                                       : "",
            text);
    }
    void Number(long long value) {
        std::array<char, 24> text{};
        const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
        Cell(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
    }
    // printf's "%.*f" (to_chars gives the same digits).
    void Fixed(double value, int decimals) {
        std::array<char, 400> text{};
        const auto end =
            std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals)
                .ptr;
        Cell(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
    }
    // Nine significant digits ("%.9g") keep every digit of a single-precision register.
    void Precise(double value) {
        std::array<char, 64> text{};
        const auto end =
            std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 9).ptr;
        Cell(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
    }
    // Thousandths as the window shows them: 4000 is "4.000".
    void Thousandths(int value) { Fixed(value / 1000.0, 3); }

private:
    void Put(std::string_view prefix, std::string_view text) {
        if (!m_first)
            m_out += ',';
        m_first = false;
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            m_out += prefix;
            m_out += text;
            return;
        }
        m_out += '"';
        m_out += prefix;
        for (char c : text) {
            if (c == '"')
                m_out += '"';
            m_out += c;
        }
        m_out += '"';
    }

    std::string& m_out;
    bool m_first = true;
};

void Outcome(Line& line, const StepAttempt& attempt) {
    if (attempt.outcome != AttemptOutcome::Failed) {
        line.Cell(OutcomeName(attempt.outcome));
        return;
    }
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "failed 0x%04X",
                  static_cast<unsigned>(attempt.errorCode) & 0xFFFFU);
    line.Cell(text.data());
}

void AppendHeader(std::string& out) {
    Line line(out);
    for (const char* name :
         {"production_serial", "device_id",    "result",      "start_local",      "end_local",
          "start_utc",         "end_utc",      "bench_host",  "program_version",  "board_serial",
          "firmware_version",  "edition_code", "device_type", "device_type_code", "output_type",
          "output_type_code",  "range",        "range_code",  "zero_set_value",   "span_set_value"})
        line.Cell(name);
    for (CalibrationStep step : Steps) {
        line.Cell(std::string(StepName(step)) + "_attempts");
        line.Cell(std::string(StepName(step)) + "_outcome");
    }
    for (const char* name : {"measured_value", "unit", "vin_zero", "vin_span", "scale_factor", "record_uuid"})
        line.Cell(name);
    // Appended, so that the columns before keep their places.
    line.Cell("check_result");
    line.Cell("check_max_error");
    line.Cell("operator");
}

void AppendRow(std::string& out, const CalibrationRecord& r) {
    const RecordHeader& h = r.header;
    Line line(out);
    line.Number(h.productionSerial);
    line.Text(h.identity.deviceId);
    line.Cell(ResultName(r.result));
    line.Text(h.started.local);
    line.Text(r.ended.local);
    line.Text(h.started.utc);
    line.Text(r.ended.utc);
    line.Text(h.benchHost);
    line.Text(h.programVersion);
    line.Number(h.identity.boardSerialNumber);
    line.Fixed(h.identity.firmwareVersion / 100.0, 2);
    line.Number(h.identity.editionCode);
    line.Text(h.selection.deviceTypeName);
    line.Number(h.selection.deviceTypeCode);
    line.Text(h.selection.outputTypeName);
    line.Number(h.selection.outputTypeCode);
    line.Text(h.selection.rangeName);
    line.Number(h.selection.rangeCode);
    line.Thousandths(h.selection.zeroSetValue);
    line.Thousandths(h.selection.spanSetValue);
    for (CalibrationStep step : Steps) {
        int count = 0;
        const StepAttempt* last = nullptr;
        for (const StepAttempt& attempt : r.attempts) {
            if (attempt.step == step) {
                ++count;
                last = &attempt;
            }
        }
        line.Number(count);
        if (last)
            Outcome(line, *last);
        else
            line.Cell({});
    }
    if (r.attempts.empty()) {
        for (int i = 0; i < 5; ++i)
            line.Cell({});
    } else {
        const Readouts& last = r.attempts.back().readouts;
        line.Fixed(last.measuredValue, 3);
        line.Text(last.unit);
        line.Precise(last.vinZero);
        line.Precise(last.vinSpan);
        line.Precise(last.scaleFactor);
    }
    line.Text(h.uuid);
    line.Cell(CheckResultName(r.checkResult));
    if (r.checkMaxError)
        line.Fixed(*r.checkMaxError, 3);
    else
        line.Cell({});
    // Added at the end: the columns before it stay where they were.
    line.Text(h.operatorName);
}

} // namespace

std::string RecordsCsv(const std::vector<CalibrationRecord>& records) {
    std::string out = "\xEF\xBB\xBF";
    AppendHeader(out);
    for (const CalibrationRecord& record : records)
        AppendRow(out, record);
    return out;
}

std::string ExportTargetProblem(const std::string& path, const std::vector<std::string>& keep) {
    namespace fs = std::filesystem;
    const fs::path target(std::u8string(path.begin(), path.end()));
    std::error_code error;
    // stat only: a FIFO or a device is never opened, so nothing blocks here.
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return path + " is not a regular file (a folder, a pipe or a device); nothing was written";
    const auto place = [](const fs::path& file) {
        std::error_code ignored;
        return fs::weakly_canonical(fs::absolute(file, ignored), ignored);
    };
    const fs::path targetPlace = place(target);
    for (const std::string& file : keep) {
        const fs::path kept(std::u8string(file.begin(), file.end()));
        // The same device and inode, whatever the name (a link, another
        // spelling of the path); and, for one not there now (SQLite's -wal
        // while the file is closed), the same place.
        if (fs::equivalent(target, kept, error) || (!targetPlace.empty() && targetPlace == place(kept)))
            return path + " is the program's own " + fs::path(file).filename().string() +
                   "; the export does not write over it";
    }
    return {};
}

namespace {

// While an export runs, the memory each chunk of records frees is kept for
// the next instead of being given back to the system and asked for again:
// glibc gives the top of its heap back once 128 KiB are free there, which a
// chunk's rows (a few megabytes) are each time it ends, and each chunk then
// pays for the same memory again in page faults (a million records: 2000
// times, much of the export's time). The threshold is the process's: while
// an export runs, the whole program keeps up to 16 MiB of freed memory at
// the top of its heaps; afterwards it is back at glibc's default and the
// free memory given back.
class FreedMemoryKept {
public:
#if defined(__GLIBC__)
    FreedMemoryKept() {
        mallopt(M_TRIM_THRESHOLD, 16 << 20);
    }
    ~FreedMemoryKept() {
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
        malloc_trim(0);
    }
#endif
};

} // namespace

bool ExportRecordsCsv(RecordStore& store, const std::string& path, const RecordFilter& filter,
                      const std::vector<std::string>& keep, std::string& error) {
    namespace fs = std::filesystem;
    error = ExportTargetProblem(path, keep);
    if (!error.empty())
        return false;
    // Written beside the target under a name of its own and renamed over it
    // at the end: a failed export leaves the target as it was.
    const fs::path target(std::u8string(path.begin(), path.end()));
    std::random_device random;
    fs::path temporary = target;
    temporary += ".part-" + std::to_string(random()) + ".tmp";
    std::FILE* file = std::fopen(temporary.string().c_str(), "wbx");
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    // The rows gather in a buffer of about a megabyte between writes.
    constexpr std::size_t Batch = 1 << 20;
    std::string lines = "\xEF\xBB\xBF";
    lines.reserve(Batch + 4096);
    AppendHeader(lines);
    bool written = true;
    const auto flush = [&] {
        written = written && std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
        lines.clear();
        return written;
    };
    [[maybe_unused]] const FreedMemoryKept kept{};
    const bool read = store.ForEach(filter, [&](const CalibrationRecord& record) {
        AppendRow(lines, record);
        return lines.size() < Batch || flush();
    });
    flush();
    written = written && std::fflush(file) == 0;
#ifdef _WIN32
    written = written && _commit(_fileno(file)) == 0;
#else
    written = written && fsync(fileno(file)) == 0;
#endif
    written = std::fclose(file) == 0 && written;
    std::error_code renamed;
    if (read && written) {
        fs::rename(temporary, target, renamed);
        if (!renamed)
            return true;
    }
    std::error_code ignored;
    fs::remove(temporary, ignored);
    error = !written || renamed ? "cannot write " + path : store.LastError();
    return false;
}

bool ExportRecordsCsv(RecordStore& store, const std::string& path, const std::optional<std::string>& since,
                      std::string& error) {
    RecordFilter filter;
    if (since) {
        if (!IsRecordDate(*since)) {
            error = "not a date (YYYY-MM-DD): " + *since;
            return false;
        }
        filter.fromDate = since;
    }
    return ExportRecordsCsv(store, path, filter, {}, error);
}
