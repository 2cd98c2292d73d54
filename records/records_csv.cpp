#include "records/records_csv.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "records/record_time.h"

namespace {

constexpr std::array<CalibrationStep, 4> Steps{CalibrationStep::Zero, CalibrationStep::Span,
                                               CalibrationStep::Correction, CalibrationStep::Otp};

std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + '"';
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
    if (attempt.outcome != AttemptOutcome::Failed) {
        return OutcomeName(attempt.outcome);
    }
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
    for (const char* name :
         {"measured_value", "unit", "vin_zero", "vin_span", "scale_factor", "record_uuid"}) {
        names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> Row(const CalibrationRecord& r) {
    const RecordHeader& h = r.header;
    std::vector<std::string> cells{std::to_string(h.productionSerial),
                                   h.identity.deviceId,
                                   ResultName(r.result),
                                   h.started.local,
                                   r.ended.local,
                                   h.started.utc,
                                   r.ended.utc,
                                   h.benchHost,
                                   h.programVersion,
                                   std::to_string(h.identity.boardSerialNumber),
                                   Fixed(h.identity.firmwareVersion / 100.0, 2),
                                   std::to_string(h.identity.editionCode),
                                   h.selection.deviceTypeName,
                                   std::to_string(h.selection.deviceTypeCode),
                                   h.selection.outputTypeName,
                                   std::to_string(h.selection.outputTypeCode),
                                   h.selection.rangeName,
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
        cells.push_back(last.unit);
        cells.push_back(Precise(last.vinZero));
        cells.push_back(Precise(last.vinSpan));
        cells.push_back(Precise(last.scaleFactor));
    }
    cells.push_back(h.uuid);
    return cells;
}

void AppendLine(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += Field(cells[i]);
    }
    out += "\r\n";
}

} // namespace

std::string RecordsCsv(const std::vector<CalibrationRecord>& records) {
    std::string out = "\xEF\xBB\xBF";
    AppendLine(out, Header());
    for (const CalibrationRecord& record : records) {
        AppendLine(out, Row(record));
    }
    return out;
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
    std::vector<CalibrationRecord> records;
    if (!store.Query(filter, records)) {
        error = store.LastError();
        return false;
    }
    // A file reads best in the order the transmitters were made.
    std::reverse(records.begin(), records.end());
    const std::string text = RecordsCsv(records);
    std::ofstream file(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!file || !file.write(text.data(), static_cast<std::streamsize>(text.size())) || !file.flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
