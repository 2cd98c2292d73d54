/*
 * Supplies the records tests with fixed sample data, a temporary folder and two text helpers. The
 * samples are computed from their arguments alone, without clock or chance, so tests can write out
 * the values they expect. SampleHeader() takes its identity and selection from SampleSnapshot(),
 * so the two agree for the same device and serial. Attempts and checks put their number into the
 * seconds of their times.
 */
#include "support/record_samples.h"
#include <algorithm>
#include <cmath>

#include <cctype>
#include <random>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // The random numbers keep apart the folders of tests that run at the same time.
    std::random_device random;
    m_path =
        fs::temp_directory_path() / ("dvk3e-records-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

BenchSnapshot SampleSnapshot(const std::string& deviceId, std::int64_t productionSerial) {
    BenchSnapshot s;
    s.productionSerial = productionSerial;
    s.identity = {deviceId, 100000, 325, 5199};
    s.selection = {"压力变送器", 256, "A1(4~20mA)", 1, "4-20mA", 1, 4000, 20000};
    s.readouts = {4.002, "mA", 0.0125, 0.0875, 1.5};
    return s;
}

RecordHeader SampleHeader(const std::string& uuid, const std::string& deviceId, const std::string& startLocal,
                          std::int64_t productionSerial) {
    RecordHeader h;
    h.uuid = uuid;
    h.productionSerial = productionSerial;
    // Eight hours back on the same day: the filters look at the local text only.
    const int hour = std::stoi(startLocal.substr(11, 2));
    std::string utc = startLocal;
    utc[10] = 'T';
    // Adding 16 modulo 24 takes off 8 without going negative: 17 gives 33, then 9, written "09"
    // below; 3 gives 19.
    const int utcHour = (hour + 16) % 24;
    utc.replace(11, 2, (utcHour < 10 ? "0" : "") + std::to_string(utcHour));
    h.started = {utc + ".000Z", startLocal};
    h.benchHost = "bench-3";
    h.programVersion = "1.0.0";
    const BenchSnapshot s = SampleSnapshot(deviceId, productionSerial);
    h.identity = s.identity;
    h.selection = s.selection;
    return h;
}

// `seq` has to be 0 to 9: it is put after a "0" as the seconds, so 10 would give "010".
StepAttempt SampleAttempt(int seq, CalibrationStep step, AttemptOutcome outcome, int errorCode) {
    StepAttempt a;
    a.seq = seq;
    a.step = step;
    a.sent = {"2026-12-17T09:46:0" + std::to_string(seq) + ".125Z",
              "2026-12-17 17:46:0" + std::to_string(seq)};
    a.ended = {"2026-12-17T09:47:0" + std::to_string(seq) + ".500Z",
               "2026-12-17 17:47:0" + std::to_string(seq)};
    a.outcome = outcome;
    a.errorCode = errorCode;
    a.readouts = {3.999 + seq / 1000.0, "mA", 0.012345678901234, 0.0875, 1.25};
    // Covers the three forms of the optional value: none for odd numbers, false for 2, true for 4.
    if (seq % 2 == 0)
        a.stability = Stability{seq % 4 == 0, 0.003};
    return a;
}

CheckRecord SampleCheck(int seq, double lastError) {
    CheckRecord check;
    check.seq = seq;
    check.ended = {"2026-12-17T09:48:0" + std::to_string(seq) + ".750Z",
                   "2026-12-17 17:48:0" + std::to_string(seq)};
    const double percents[] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        CheckPointRecord p;
        p.point = i;
        p.percent = percents[i];
        // Gives 4, 12 and 20 mA.
        p.ideal = 4 + 16 * percents[i] / 100;
        p.unit = "mA";
        const double error = i == 0 ? 0.0625 : i == 1 ? -0.125 : lastError;
        if (!std::isnan(error)) {
            // The error is a percentage of the 16 mA span, not of the reading: -0.125 % at 12 mA
            // is -0.02, so the reading is 11.98.
            p.reading = p.ideal + error / 100 * 16;
            p.errorPercent = error;
            // An error of exactly 0.25 still passes.
            p.verdict = std::abs(error) <= 0.25 ? "passed" : "failed";
        } else {
            // The reading and its error stay unset here, and since the verdict is not "passed" the
            // whole check becomes Failed.
            p.verdict = "unstable";
        }
        p.takenByOperator = i == 1;
        check.points.push_back(p);
    }
    const bool passed = std::all_of(check.points.begin(), check.points.end(),
                                    [](const CheckPointRecord& p) { return p.verdict == "passed"; });
    check.result = passed ? CheckResult::Passed : CheckResult::Failed;
    // 0.125 is the larger error of the first two points. A last error of -0.3 gives 0.3, one of
    // 0.05 leaves 0.125, and without a last reading only the first two count.
    check.maxErrorPercent = std::isnan(lastError) ? 0.125 : std::max(0.125, std::abs(lastError));
    return check;
}

// Goes through the text once, with `quoted` telling whether commas and line ends are data or
// separators. The line a,"b ""x"", c" becomes the two cells a and b "x", c.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one; the second is skipped, or it would end
            // the quoted part.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(cell);
            cell.clear();
        } else if (c == '\r' || c == '\n') {
            // CR and LF together are one line end; taken singly they would add a row with one
            // empty cell.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            row.push_back(cell);
            cell.clear();
            rows.push_back(row);
            row.clear();
        } else {
            cell += c;
        }
    }
    // Takes in a last line without a line end. After a final line end both are empty, so no extra
    // row appears; "a," still gets its empty second cell.
    if (!cell.empty() || !row.empty()) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

// GoogleTest allows only such characters in a parameter's name, and the names in one suite must
// differ, so descriptions must not differ in punctuation alone.
std::string TestName(const char* description) {
    std::string name;
    for (const char* p = description; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
