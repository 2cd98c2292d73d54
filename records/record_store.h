#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/calibration_record.h"

// Which records a query returns. Every member left empty matches all.
struct RecordFilter {
    std::optional<std::string> fromDate; // "YYYY-MM-DD", local date of the start, inclusive
    std::optional<std::string> toDate;   // "YYYY-MM-DD", inclusive
    // Part of the DeviceId or of the production serial, any case.
    std::optional<std::string> text;
    std::optional<RecordResult> result;
};

// Where records are kept. A record is written as it grows: opened once,
// one append per finished attempt, closed once. Every operation returns
// false on failure and leaves the reason in LastError(); a failed write
// changes nothing.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    virtual bool OpenRecord(const RecordHeader& header) = 0;
    virtual bool AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) = 0;
    virtual bool CloseRecord(const std::string& recordUuid, RecordResult result, const RecordTime& ended) = 0;
    // Newest first, each with its attempts in order.
    virtual bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) = 0;
    // Records written here but not yet where they belong (a line database
    // that was out of reach); 0 for a store that writes directly.
    virtual std::size_t PendingCount() { return 0; }

    const std::string& LastError() const { return m_lastError; }

protected:
    bool Fail(std::string reason) {
        m_lastError = std::move(reason);
        return false;
    }

private:
    std::string m_lastError;
};
