/*
 * Translates the record enums to the words used for them in text, and back. Each enum has one
 * table that serves both directions, so a word and its value cannot drift apart, and the public
 * functions only choose the table for the two templates.
 */
#include "records/calibration_record.h"

#include <array>
#include <utility>

namespace {

// Exact, case-sensitive match: "passed" gives a value, "Passed" gives none. The empty string is a
// value only for CheckResult, where it means None.
template <typename E, std::size_t N>
std::optional<E> FromName(const std::array<std::pair<E, const char*>, N>& names, const std::string& name) {
    for (const auto& [value, text] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

// The returned pointer is to a string literal, so callers may keep it. A value missing from its
// table gives "" rather than an error.
template <typename E, std::size_t N>
const char* ToName(const std::array<std::pair<E, const char*>, N>& names, E value) {
    for (const auto& [candidate, text] : names) {
        if (candidate == value)
            return text;
    }
    return "";
}

// A new enumerator needs a row here and a larger count. A count above the number of rows would
// leave a null text for FromName to compare with. Changing a word makes text saved with the old
// one unreadable.
constexpr std::array<std::pair<CalibrationStep, const char*>, 4> StepNames{{
    {CalibrationStep::Zero, "zero"},
    {CalibrationStep::Span, "span"},
    {CalibrationStep::Correction, "correction"},
    {CalibrationStep::Otp, "otp"},
}};

constexpr std::array<std::pair<AttemptOutcome, const char*>, 3> OutcomeNames{{
    {AttemptOutcome::Done, "done"},
    {AttemptOutcome::Failed, "failed"},
    {AttemptOutcome::Abandoned, "abandoned"},
}};

constexpr std::array<std::pair<RecordResult, const char*>, 4> ResultNames{{
    {RecordResult::Open, "open"},
    {RecordResult::Passed, "passed"},
    {RecordResult::Failed, "failed"},
    {RecordResult::Abandoned, "abandoned"},
}};

// None is written as "", which is also what ToName gives for a value outside the table.
constexpr std::array<std::pair<CheckResult, const char*>, 4> CheckResultNames{{
    {CheckResult::None, ""},
    {CheckResult::Passed, "passed"},
    {CheckResult::Failed, "failed"},
    {CheckResult::Stopped, "stopped"},
}};

} // namespace

const char* StepName(CalibrationStep step) {
    return ToName(StepNames, step);
}
const char* OutcomeName(AttemptOutcome outcome) {
    return ToName(OutcomeNames, outcome);
}
const char* ResultName(RecordResult result) {
    return ToName(ResultNames, result);
}
std::optional<CalibrationStep> StepFromName(const std::string& name) {
    return FromName(StepNames, name);
}
std::optional<AttemptOutcome> OutcomeFromName(const std::string& name) {
    return FromName(OutcomeNames, name);
}
std::optional<RecordResult> ResultFromName(const std::string& name) {
    return FromName(ResultNames, name);
}
const char* CheckResultName(CheckResult result) {
    return ToName(CheckResultNames, result);
}
std::optional<CheckResult> CheckResultFromName(const std::string& name) {
    return FromName(CheckResultNames, name);
}
