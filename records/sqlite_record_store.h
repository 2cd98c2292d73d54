#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/record_sql.h"

// The records in one SQLite file (DVK3E.db, in the folder FilePlacesHere chose). The file
// is created on first use and its schema migrated forward to SchemaVersion;
// it runs in WAL mode with full syncs, and every write is one transaction,
// so that a crash or a power cut loses nothing that was written before it.
class SqliteRecordStore : public SqlRecordStore {
public:
    static constexpr int SchemaVersion = 6;

    explicit SqliteRecordStore(std::string path);

    // Opens the file, creating or migrating it. The other operations call it
    // when the file is not open yet; it is there to find a problem early.
    bool Open() { return Ready(); }

    std::size_t PendingCount() override;

    // The outbox of a line database: while queueing is on, each write also
    // notes itself, in the same transaction, as waiting to be sent on.
    struct OutboxEntry {
        std::int64_t id = 0;
        enum class Kind { Open, Attempt, Close, Check } kind = Kind::Open;
        std::string recordUuid;
        int seq = 0; // the attempt's, for Kind::Attempt; the check's, for Kind::Check
    };
    void SetQueueing(bool on) { m_queueing = on; }
    // The oldest waiting entries, oldest first, at most `limit`.
    bool Outbox(std::size_t limit, std::vector<OutboxEntry>& entries);
    bool RemoveFromOutbox(std::int64_t id);
    // The local copy of what an entry sends on.
    bool LocalRecord(const std::string& recordUuid, CalibrationRecord& record);
    bool LocalAttempt(const std::string& recordUuid, int seq, StepAttempt& attempt);
    bool LocalCheck(const std::string& recordUuid, int seq, CheckRecord& check);

protected:
    std::unique_ptr<SqlConnection> OpenConnection(std::string& reason) override;
    bool PrepareTables(SqlConnection& db, std::string& reason) override;
    bool AlsoWrite(SqlConnection& db, const char* kind, const std::string& recordUuid, int seq) override;

private:
    std::string m_path;
    bool m_queueing = false;
    // The outbox changes only through this store: its count is asked for on
    // every refresh of the window, and counted again only after a change.
    std::optional<std::size_t> m_pending;
};
