#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/record_store.h"

class PostgresConnection;

// The records of a whole line in one PostgreSQL database. The connection
// string names the server and the database (a URI "postgresql://host/db" or
// "host=... dbname=..."); the password comes from libpq's own places
// (~/.pgpass, a service file, the PG* environment), never from the string:
// a string that carries one is refused. Tables are created on first use.
class PostgresRecordStore : public RecordStore {
public:
    static constexpr int SchemaVersion = 1;

    explicit PostgresRecordStore(std::string connection);
    ~PostgresRecordStore() override;
    PostgresRecordStore(const PostgresRecordStore&) = delete;
    PostgresRecordStore& operator=(const PostgresRecordStore&) = delete;

    // Connects when not connected (waiting at most the connection string's
    // connect_timeout, 5 s when it names none) and makes the tables.
    bool Connect();
    bool Connected() const;

    bool OpenRecord(const RecordHeader& header) override;
    bool AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) override;
    bool CloseRecord(const std::string& recordUuid, RecordResult result, const RecordTime& ended) override;
    bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) override;

private:
    template <typename Work> bool Write(Work work);
    bool MakeSchema();

    std::string m_connection;
    std::unique_ptr<PostgresConnection> m_db;
};

// The reason a connection string cannot be used, or empty when it can: it
// must parse, and it must not carry a password. The reason never repeats the
// string, so it can go to a log or a message box.
std::string PostgresConnectionProblem(const std::string& connection);
