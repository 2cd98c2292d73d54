#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // One record by its uuid, or by its production serial (a serial given
    // to more than one record, a burn again, matches each of them).
    std::optional<std::string> key;
    // The operator's name, exactly.
    std::optional<std::string> operatorName;
    // One page of a query: at most `limit` records (all when empty) after
    // the first `offset` of them, newest first.
    std::optional<std::size_t> limit;
    std::size_t offset = 0;
};

// Which records the statistics count: those started (local date) from
// `fromDate` to `toDate`, both inclusive, optionally of one bench.
struct StatisticsFilter {
    std::string fromDate; // "YYYY-MM-DD"
    std::string toDate;   // "YYYY-MM-DD"
    std::optional<std::string> bench;
    std::optional<std::string> operatorName;
};

// The figures of a line over some days, all counted by the database.
struct RecordStatistics {
    std::int64_t records = 0;
    std::int64_t passed = 0;
    std::int64_t failed = 0;
    std::int64_t abandoned = 0;
    std::int64_t open = 0;
    // Passed records none of whose attempts failed.
    std::int64_t passedFirstTime = 0;
    // Failed attempts by step and the board's error code, most first.
    struct Failures {
        CalibrationStep step = CalibrationStep::Zero;
        int errorCode = 0;
        std::int64_t count = 0;
        friend bool operator==(const Failures&, const Failures&) = default;
    };
    std::vector<Failures> failures;
    // The median of a passed record's start to end, in seconds; none without a passed record.
    std::optional<double> medianSeconds;
    // Hours of the clock (a local date and hour) in which a record started.
    std::int64_t workingHours = 0;
    // Per local date of the start, in date order.
    struct Day {
        std::string date;
        std::int64_t records = 0;
        std::int64_t passed = 0;
        std::int64_t failed = 0;
        std::int64_t abandoned = 0;
        friend bool operator==(const Day&, const Day&) = default;
    };
    std::vector<Day> days;

    // Passed first time among the records that ended (not open); 0 with none.
    double FirstPassYield() const {
        const std::int64_t ended = passed + failed + abandoned;
        return ended > 0 ? static_cast<double>(passedFirstTime) / static_cast<double>(ended) : 0.0;
    }
    // Passed transmitters per working hour; 0 with none.
    double PassedPerHour() const {
        return workingHours > 0 ? static_cast<double>(passed) / static_cast<double>(workingHours) : 0.0;
    }
};

// Handed one record at a time by ForEach; false stops the walk.
using RecordVisitor = std::function<bool(const CalibrationRecord& record)>;

// Where records are kept. A record is written as it grows: opened once,
// one append per finished attempt and per ended check, closed once. Every operation returns
// false on failure and leaves the reason in LastError(); a failed write
// changes nothing.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    virtual bool OpenRecord(const RecordHeader& header) = 0;
    virtual bool AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) = 0;
    virtual bool CloseRecord(const std::string& recordUuid, RecordResult result, const RecordTime& ended) = 0;
    // An as-left check that ended while the record was open: its points, and
    // the record's check result and largest error become the check's.
    virtual bool AppendCheck(const std::string& recordUuid, const CheckRecord& check) = 0;
    // Newest first, each with its attempts and checks in order.
    virtual bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) = 0;
    // Every record the filter selects (its limit and offset ignored), oldest
    // first, each with its attempts and checks, one at a time: a few hundred records are
    // held at once, however many there are. False when the store cannot be
    // read or `visit` said stop. `visit` may be called on another thread than
    // the caller's (one call at a time, in order, each after the one before
    // has returned, all before ForEach returns), while the store reads on:
    // it must not call the store.
    virtual bool ForEach(const RecordFilter& filter, const RecordVisitor& visit) = 0;
    // The figures of the records the filter selects, counted by the database
    // itself (no record is read into memory). A store that cannot count says so.
    virtual bool Statistics(const StatisticsFilter& /*filter*/, RecordStatistics& /*statistics*/) {
        return Fail("this store keeps no statistics");
    }
    // Records written here but not yet where they belong (a line database
    // that was out of reach); 0 for a store that writes directly.
    virtual std::size_t PendingCount() { return 0; }
    // Sends on what waits for the line database, now; true when nothing is
    // left (always, for a store that writes directly).
    virtual bool ForwardPending() { return true; }

    const std::string& LastError() const { return m_lastError; }

protected:
    bool Fail(std::string reason) {
        m_lastError = std::move(reason);
        return false;
    }

private:
    std::string m_lastError;
};
