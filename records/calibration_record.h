#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One transmitter's calibration as the bench ran it: who, where, to which
// range, and every attempt at every step with the readings shown then. Plain
// values only, so that the keeper, the stores and the export can share them
// without any toolkit.

enum class CalibrationStep : std::uint8_t { Zero, Span, Correction, Otp };

enum class AttemptOutcome : std::uint8_t { Done, Failed, Abandoned };

// "passed" only when the OTP write completed; "open" while the calibration
// goes on (or when the program stopped before it ended).
enum class RecordResult : std::uint8_t { Open, Passed, Failed, Abandoned };

// A moment as the record keeps it: ISO-8601 in UTC ("2026-12-17T09:46:01.250Z")
// for ordering and exchange, and the bench's local time ("2026-12-17 17:46:01")
// as the operator saw it.
struct RecordTime {
    std::string utc;
    std::string local;
    friend bool operator==(const RecordTime&, const RecordTime&) = default;
};

// The live values of the main window at one moment.
struct Readouts {
    double measuredValue = 0; // in `unit`
    std::string unit;         // "mA", "V", "mV"
    double vinZero = 0;       // volts
    double vinSpan = 0;       // volts
    double scaleFactor = 0;
    friend bool operator==(const Readouts&, const Readouts&) = default;
};

// The board and the transmitter it carries, as the window shows them.
struct BoardIdentity {
    std::string deviceId; // the 24 hex digits after "设备ID号: "
    std::uint32_t boardSerialNumber = 0;
    int firmwareVersion = 0; // × 100: 325 is 3.25
    int editionCode = 0;
    friend bool operator==(const BoardIdentity&, const BoardIdentity&) = default;
};

// The operator's choice of device type, output type and range.
struct RangeSelection {
    std::string deviceTypeName;
    int deviceTypeCode = 0;
    std::string outputTypeName;
    int outputTypeCode = 0;
    std::string rangeName;
    int rangeCode = 0;    // index of the range in its list
    int zeroSetValue = 0; // thousandths of the output unit (4000 is 4.000 mA)
    int spanSetValue = 0;
    friend bool operator==(const RangeSelection&, const RangeSelection&) = default;
};

// Everything the window knows when a step is sent.
struct BenchSnapshot {
    std::int64_t productionSerial = 0; // SerialNoDate × 10000 + SerialNoIndex
    BoardIdentity identity;
    RangeSelection selection;
    Readouts readouts;
    // The pressure controller's answer to *IDN? while it is connected; "" when none is.
    std::string referenceIdentity;
};

// The trend's verdict over the last seconds before the outcome.
struct Stability {
    bool stable = false;
    double peakToPeak = 0; // in the unit of the readouts
    friend bool operator==(const Stability&, const Stability&) = default;
};

struct StepAttempt {
    int seq = 0; // 1, 2, ... within the record, in the order the attempts ended
    CalibrationStep step = CalibrationStep::Zero;
    RecordTime sent;
    RecordTime ended;
    AttemptOutcome outcome = AttemptOutcome::Done;
    int errorCode = 0;                  // the board's ErrorCode when the outcome is Failed
    Readouts readouts;                  // as shown when the outcome came
    std::optional<Stability> stability; // when the trend had a verdict
    friend bool operator==(const StepAttempt&, const StepAttempt&) = default;
};

// An as-left check's outcome as the record keeps it: none (no check ran while
// the record was open), or the last check's: every point passed, a point
// failed or did not settle, or the check was stopped before its last point.
enum class CheckResult : std::uint8_t { None, Passed, Failed, Stopped };

// One point of an as-left check.
struct CheckPointRecord {
    int point = 0;                 // its place in the plan, from 0
    double percent = 0;            // of the pressure range
    double ideal = 0;              // the ideal output, in `unit`
    std::optional<double> reading; // none for a point not read (unstable, or left when the check stopped)
    double errorPercent = 0;       // of the output span; 0 without a reading
    std::string unit;
    std::string verdict;          // "passed", "failed", "unstable", "pending"
    bool takenByOperator = false; // the operator's reading, not the stability verdict
    friend bool operator==(const CheckPointRecord&, const CheckPointRecord&) = default;
};

// One as-left check while the record was open: each check a record holds
// has its number (1, 2, ... in the order they ended).
struct CheckRecord {
    int seq = 0;
    RecordTime ended;
    CheckResult result = CheckResult::Stopped;
    double maxErrorPercent = 0; // the largest |error| of the points read
    std::vector<CheckPointRecord> points;
    friend bool operator==(const CheckRecord&, const CheckRecord&) = default;
};

// What is known when the record opens; it does not change afterwards.
struct RecordHeader {
    std::string uuid; // unique across benches: the key that keeps forwarding idempotent
    std::int64_t productionSerial = 0;
    RecordTime started;
    std::string benchHost;
    std::string programVersion;
    BoardIdentity identity;
    RangeSelection selection;
    std::string operatorName; // [Records] Operator= as the record opened; "" when none was set
    // The pressure controller connected as the record opened (its *IDN? answer);
    // "" when there was none.
    std::string referenceIdentity;
    friend bool operator==(const RecordHeader&, const RecordHeader&) = default;
};

struct CalibrationRecord {
    RecordHeader header;
    RecordTime ended; // empty while open
    RecordResult result = RecordResult::Open;
    std::vector<StepAttempt> attempts;
    // The last check's result and largest error (none without a check), and
    // every check in order.
    CheckResult checkResult = CheckResult::None;
    std::optional<double> checkMaxError;
    std::vector<CheckRecord> checks;
    friend bool operator==(const CalibrationRecord&, const CalibrationRecord&) = default;
};

// The words the stores and the export use: "zero", "span", "correction",
// "otp"; "done", "failed", "abandoned"; "open", "passed", "failed", "abandoned".
const char* StepName(CalibrationStep step);
const char* OutcomeName(AttemptOutcome outcome);
const char* ResultName(RecordResult result);
std::optional<CalibrationStep> StepFromName(const std::string& name);
std::optional<AttemptOutcome> OutcomeFromName(const std::string& name);
std::optional<RecordResult> ResultFromName(const std::string& name);
// "" (none), "passed", "failed", "stopped".
const char* CheckResultName(CheckResult result);
std::optional<CheckResult> CheckResultFromName(const std::string& name);
