#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/record_store.h"

class SqliteConnection;

// The records in one SQLite file (DVK3E.db beside the settings file). The file
// is created on first use and its schema migrated forward to SchemaVersion;
// it runs in WAL mode with full syncs, and every write is one transaction,
// so that a crash or a power cut loses nothing that was written before it.
class SqliteRecordStore : public RecordStore {
public:
    static constexpr int SchemaVersion = 2;

    explicit SqliteRecordStore(std::string path);
    ~SqliteRecordStore() override;
    SqliteRecordStore(const SqliteRecordStore&) = delete;
    SqliteRecordStore& operator=(const SqliteRecordStore&) = delete;

    // Opens the file, creating or migrating it. The other operations call it
    // when the file is not open yet; it is there to find a problem early.
    bool Open();

    bool OpenRecord(const RecordHeader& header) override;
    bool AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) override;
    bool CloseRecord(const std::string& recordUuid, RecordResult result, const RecordTime& ended) override;
    bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) override;
    std::size_t PendingCount() override;

    // The outbox of a line database: while queueing is on, each write also
    // notes itself, in the same transaction, as waiting to be sent on.
    struct OutboxEntry {
        std::int64_t id = 0;
        enum class Kind { Open, Attempt, Close } kind = Kind::Open;
        std::string recordUuid;
        int seq = 0; // the attempt's, for Kind::Attempt
    };
    void SetQueueing(bool on) { m_queueing = on; }
    // The oldest waiting entries, oldest first, at most `limit`.
    bool Outbox(std::size_t limit, std::vector<OutboxEntry>& entries);
    bool RemoveFromOutbox(std::int64_t id);
    // The local copy of what an entry sends on.
    bool LocalRecord(const std::string& recordUuid, CalibrationRecord& record);
    bool LocalAttempt(const std::string& recordUuid, int seq, StepAttempt& attempt);

private:
    bool Migrate();
    bool Queue(const char* kind, const std::string& recordUuid, int seq);

    std::string m_path;
    std::unique_ptr<SqliteConnection> m_db;
    bool m_queueing = false;
};
