#include "records/records_csv.h"

#include <array>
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

#include "records/record_time.h"

namespace {

constexpr std::array<CalibrationStep, 4> Steps{CalibrationStep::Zero, CalibrationStep::Span,
                                               CalibrationStep::Correction, CalibrationStep::Otp};

std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// A text cell that a spreadsheet would take for a formula (=, +, -, @, or a
// tab or CR before one) gets a leading apostrophe, which the spreadsheet
// shows as text. Numbers this file writes itself are not touched: they come
// from typed values, so a "-0.012" is only ever a number.
std::string Text(const std::string& text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        return "'" + text;
    return text;
}

std::string Fixed(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

// Nine significant digits keep every digit of a single-precision register.
std::string Precise(double value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.9g", value);
    return text.data();
}

// Thousandths as the window shows them: 4000 is "4.000".
std::string Thousandths(int value) {
    return Fixed(value / 1000.0, 3);
}

std::string Outcome(const StepAttempt& attempt) {
    if (attempt.outcome != AttemptOutcome::Failed)
        return OutcomeName(attempt.outcome);
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "failed 0x%04X",
                  static_cast<unsigned>(attempt.errorCode) & 0xFFFFU);
    return text.data();
}

std::vector<std::string> Header() {
    std::vector<std::string> names{
        "production_serial", "device_id",    "result",      "start_local",      "end_local",
        "start_utc",         "end_utc",      "bench_host",  "program_version",  "board_serial",
        "firmware_version",  "edition_code", "device_type", "device_type_code", "output_type",
        "output_type_code",  "range",        "range_code",  "zero_set_value",   "span_set_value"};
    for (CalibrationStep step : Steps) {
        names.push_back(std::string(StepName(step)) + "_attempts");
        names.push_back(std::string(StepName(step)) + "_outcome");
    }
    for (const char* name : {"measured_value", "unit", "vin_zero", "vin_span", "scale_factor", "record_uuid"})
        names.emplace_back(name);
    // Appended, so that the columns before keep their places.
    names.emplace_back("check_result");
    names.emplace_back("check_max_error");
    names.emplace_back("operator");
    return names;
}

std::vector<std::string> Row(const CalibrationRecord& r) {
    const RecordHeader& h = r.header;
    std::vector<std::string> cells{std::to_string(h.productionSerial),
                                   Text(h.identity.deviceId),
                                   ResultName(r.result),
                                   Text(h.started.local),
                                   Text(r.ended.local),
                                   Text(h.started.utc),
                                   Text(r.ended.utc),
                                   Text(h.benchHost),
                                   Text(h.programVersion),
                                   std::to_string(h.identity.boardSerialNumber),
                                   Fixed(h.identity.firmwareVersion / 100.0, 2),
                                   std::to_string(h.identity.editionCode),
                                   Text(h.selection.deviceTypeName),
                                   std::to_string(h.selection.deviceTypeCode),
                                   Text(h.selection.outputTypeName),
                                   std::to_string(h.selection.outputTypeCode),
                                   Text(h.selection.rangeName),
                                   std::to_string(h.selection.rangeCode),
                                   Thousandths(h.selection.zeroSetValue),
                                   Thousandths(h.selection.spanSetValue)};
    for (CalibrationStep step : Steps) {
        int count = 0;
        const StepAttempt* last = nullptr;
        for (const StepAttempt& attempt : r.attempts) {
            if (attempt.step == step) {
                ++count;
                last = &attempt;
            }
        }
        cells.push_back(std::to_string(count));
        cells.push_back(last ? Outcome(*last) : std::string());
    }
    if (r.attempts.empty()) {
        cells.insert(cells.end(), 5, std::string());
    } else {
        const Readouts& last = r.attempts.back().readouts;
        cells.push_back(Fixed(last.measuredValue, 3));
        cells.push_back(Text(last.unit));
        cells.push_back(Precise(last.vinZero));
        cells.push_back(Precise(last.vinSpan));
        cells.push_back(Precise(last.scaleFactor));
    }
    cells.push_back(Text(h.uuid));
    cells.push_back(CheckResultName(r.checkResult));
    cells.push_back(r.checkMaxError ? Fixed(*r.checkMaxError, 3) : std::string());
    // Added at the end: the columns before it stay where they were.
    cells.push_back(Text(h.operatorName));
    return cells;
}

void AppendLine(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += ',';
        out += Field(cells[i]);
    }
    out += "\r\n";
}

} // namespace

std::string RecordsCsv(const std::vector<CalibrationRecord>& records) {
    std::string out = "\xEF\xBB\xBF";
    AppendLine(out, Header());
    for (const CalibrationRecord& record : records)
        AppendLine(out, Row(record));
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
    std::string line = "\xEF\xBB\xBF";
    AppendLine(line, Header());
    bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    const bool read = written && store.ForEach(filter, [&](const CalibrationRecord& record) {
        line.clear();
        AppendLine(line, Row(record));
        written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
        return written;
    });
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
