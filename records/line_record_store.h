#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "records/postgres_record_store.h"
#include "records/sqlite_record_store.h"

// One database for a whole line, and a bench that goes on working when it
// cannot reach it. Every write goes first to the local SQLite file together
// with an outbox entry, in one transaction; the outbox is then sent on to
// PostgreSQL oldest first, each entry removed only after the server has
// committed it. The server side ignores what it already has (a record by its
// uuid, an attempt by uuid and seq, a check point by uuid, check and point), so a forward cut short by a
// crash and sent again leaves one copy. Nothing is lost or duplicated.
class LineRecordStore : public RecordStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // After the server could not be reached, writes do not try it again for this long.
    static constexpr std::chrono::seconds RetryInterval{30};

    LineRecordStore(std::string localPath, std::string connection,
                    Clock clock = std::chrono::steady_clock::now);

    // True when the local write succeeded: the record is safe then, whether
    // or not it could be sent on yet.
    bool OpenRecord(const RecordHeader& header) override;
    bool AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) override;
    bool CloseRecord(const std::string& recordUuid, RecordResult result, const RecordTime& ended) override;
    bool AppendCheck(const std::string& recordUuid, const CheckRecord& check) override;
    // The line's records when the server is reachable and nothing waits to
    // go there; this bench's own otherwise.
    bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) override;
    // The same choice for a walk through the records.
    bool ForEach(const RecordFilter& filter, const RecordVisitor& visit) override;
    // The line's figures when it is current, else this bench's own.
    bool Statistics(const StatisticsFilter& filter, RecordStatistics& statistics) override;
    // Records with something still waiting to be sent on.
    std::size_t PendingCount() override;

    // Sends on what waits, now; true when nothing is left. The program calls
    // it from time to time (the writes try on their own only every RetryInterval
    // while the server is away).
    bool ForwardPending() override;
    // Why the last forward stopped; empty after one that emptied the outbox.
    const std::string& ForwardError() const { return m_forwardError; }

    // The two databases themselves: the line's, and the bench's own file.
    PostgresRecordStore& Line() { return m_remote; }
    SqliteRecordStore& Local() { return m_local; }

private:
    bool Forward(const SqliteRecordStore::OutboxEntry& entry);
    // The line's database when it can be reached and nothing waits to go there.
    bool LineIsCurrent();
    void ForwardIfDue();

    SqliteRecordStore m_local;
    PostgresRecordStore m_remote;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_nextTry{};
    std::string m_forwardError;
};
