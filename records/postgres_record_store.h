#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/record_sql.h"

// The records of a whole line in one PostgreSQL database. The connection
// string names the server and the database (a URI "postgresql://host/db" or
// "host=... dbname=..."); the password comes from libpq's own places
// (~/.pgpass, a service file, the PG* environment), never from the string:
// a string that carries one is refused. Tables are created on first use.
// Connecting waits at most 5 s (connect_timeout), a statement at most
// StatementLimitMs.
class PostgresRecordStore : public SqlRecordStore {
public:
    static constexpr int SchemaVersion = 5;
    // Every statement ends within this (the server's statement_timeout); a
    // server that does not answer at all is given up a little later.
    static constexpr int StatementLimitMs = 5000;

    explicit PostgresRecordStore(std::string connection);

    // Connects when not connected (waiting at most the connection string's
    // connect_timeout, 5 s when it names none) and makes the tables.
    bool Connect() { return Ready(); }
    bool Connected() const { return IsOpen(); }

protected:
    std::unique_ptr<SqlConnection> OpenConnection(std::string& reason) override;
    bool PrepareTables(SqlConnection& db, std::string& reason) override;

private:
    std::string m_connection;
};

// Why a connection string cannot be used: it must parse, and it must not carry a password.
enum class ConnectionSettingFault { None, NotAConnectionString, CarriesPassword };
ConnectionSettingFault PostgresConnectionFault(const std::string& connection);

// The reason a connection string cannot be used, or empty when it can. The
// reason never repeats the string, so it can go to a log or a message box.
std::string PostgresConnectionProblem(const std::string& connection);
