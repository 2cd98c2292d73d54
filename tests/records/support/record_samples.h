#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "records/calibration_record.h"

// A folder of the test's own, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// The bench as the window shows it with a 4-20 mA transmitter on the board.
BenchSnapshot SampleSnapshot(const std::string& deviceId, std::int64_t productionSerial);

// A record header started at the given local time ("2026-12-17 17:46:01"),
// the UTC text made from it as if the bench ran at UTC+8.
RecordHeader SampleHeader(const std::string& uuid, const std::string& deviceId, const std::string& startLocal,
                          std::int64_t productionSerial = 461230001);

StepAttempt SampleAttempt(int seq, CalibrationStep step, AttemptOutcome outcome, int errorCode = 0);

// A check of 0, 50 and 100 % of 4-20 mA: the 50 % point read by the operator,
// 100 % off by `lastError` % (failed beyond 0.25, unstable without a reading
// when `lastError` is not a number).
CheckRecord SampleCheck(int seq, double lastError);

// A CSV text (RFC 4180, any line ends, no byte-order mark) as rows of cells.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

// A case's description as a test name: letters and digits kept, the rest '_'.
std::string TestName(const char* description);
