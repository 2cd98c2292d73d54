#include "records/postgres_record_store.h"

#include <libpq-fe.h>

#include <array>
#include <utility>

#include "records/record_sql.h"
#include "records/sql_connection.h"

class PostgresConnection : public SqlConnection {
public:
    PostgresConnection() = default;
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;
    ~PostgresConnection() override { PQfinish(m_conn); }

    bool Open(const std::string& connection) {
        // connect_timeout first: the string, expanded in place of dbname,
        // overrides it when it names its own.
        const std::array<const char*, 4> keywords{"connect_timeout", "fallback_application_name", "dbname",
                                                  nullptr};
        const std::array<const char*, 4> values{"5", "dvk3e", connection.c_str(), nullptr};
        m_conn = PQconnectdbParams(keywords.data(), values.data(), 1);
        if (!m_conn) {
            return Failed("out of memory");
        }
        if (PQstatus(m_conn) != CONNECTION_OK) {
            return Failed(PQerrorMessage(m_conn));
        }
        // "already exists, skipping" and the like are not for the operator.
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        return true;
    }

    bool Usable() const override { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

    bool Exec(const std::string& sql, const std::vector<SqlValue>& params = {},
              std::vector<SqlRow>* rows = nullptr) override {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const SqlValue& value : params) {
            values.push_back(value ? value->c_str() : nullptr);
        }
        const std::unique_ptr<PGresult, void (*)(PGresult*)> result(
            PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                         nullptr, nullptr, 0),
            PQclear);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            return Failed(PQerrorMessage(m_conn));
        }
        if (rows) {
            const int count = PQntuples(result.get());
            const int columns = PQnfields(result.get());
            for (int r = 0; r < count; ++r) {
                SqlRow row;
                for (int c = 0; c < columns; ++c) {
                    if (PQgetisnull(result.get(), r, c)) {
                        row.emplace_back();
                    } else {
                        row.emplace_back(PQgetvalue(result.get(), r, c));
                    }
                }
                rows->push_back(std::move(row));
            }
        }
        return true;
    }

protected:
    // Both selects of a query see the same moment.
    const char* ReadBegin() const override { return "BEGIN ISOLATION LEVEL REPEATABLE READ"; }

private:
    PGconn* m_conn = nullptr;
};

namespace {

// Any number will do as long as every bench takes the same one: it keeps two
// benches that start at once from making the tables together.
constexpr const char* SchemaLockKey = "480316001";

// The layout of the local file at its version 2 (records/sqlite_record_store.cpp),
// less the outbox. The file's migrations stay as they were written; this is
// the line database's own first version.
const std::vector<const char*> Schema = {
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS records ("
    " id BIGSERIAL PRIMARY KEY,"
    " uuid TEXT NOT NULL UNIQUE,"
    " production_serial BIGINT NOT NULL,"
    " start_utc TEXT NOT NULL, start_local TEXT NOT NULL,"
    " end_utc TEXT, end_local TEXT,"
    " bench_host TEXT NOT NULL, program_version TEXT NOT NULL,"
    " device_id TEXT NOT NULL, board_serial BIGINT NOT NULL,"
    " firmware_version INTEGER NOT NULL, edition_code INTEGER NOT NULL,"
    " device_type_name TEXT NOT NULL, device_type_code INTEGER NOT NULL,"
    " output_type_name TEXT NOT NULL, output_type_code INTEGER NOT NULL,"
    " range_name TEXT NOT NULL, range_code INTEGER NOT NULL,"
    " zero_set_value INTEGER NOT NULL, span_set_value INTEGER NOT NULL,"
    " result TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS records_start ON records (start_utc)",
    "CREATE TABLE IF NOT EXISTS attempts ("
    " id BIGSERIAL PRIMARY KEY,"
    " record_uuid TEXT NOT NULL REFERENCES records (uuid),"
    " seq INTEGER NOT NULL,"
    " step TEXT NOT NULL,"
    " sent_utc TEXT NOT NULL, sent_local TEXT NOT NULL,"
    " ended_utc TEXT NOT NULL, ended_local TEXT NOT NULL,"
    " outcome TEXT NOT NULL, error_code INTEGER NOT NULL,"
    " measured_value DOUBLE PRECISION NOT NULL, unit TEXT NOT NULL,"
    " vin_zero DOUBLE PRECISION NOT NULL, vin_span DOUBLE PRECISION NOT NULL,"
    " scale_factor DOUBLE PRECISION NOT NULL,"
    " stable INTEGER, peak_to_peak DOUBLE PRECISION,"
    " UNIQUE (record_uuid, seq))",
};

} // namespace

ConnectionSettingFault PostgresConnectionFault(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (!options) {
        // libpq's own reason may quote the string, and with it a password.
        PQfreemem(error);
        return ConnectionSettingFault::NotAConnectionString;
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (std::string(option->keyword) == "password" && option->val && *option->val) {
            password = true;
        }
    }
    PQconninfoFree(options);
    return password ? ConnectionSettingFault::CarriesPassword : ConnectionSettingFault::None;
}

std::string PostgresConnectionProblem(const std::string& connection) {
    switch (PostgresConnectionFault(connection)) {
    case ConnectionSettingFault::None:
        return {};
    case ConnectionSettingFault::NotAConnectionString:
        return "the records database setting is not a PostgreSQL connection string (postgresql://host/db, "
               "or host=... dbname=...)";
    case ConnectionSettingFault::CarriesPassword:
        return "the records database setting carries a password; it is not used. Remove the password from "
               "the settings file and keep it in ~/.pgpass (or a PostgreSQL service file) instead";
    }
    return {};
}

PostgresRecordStore::PostgresRecordStore(std::string connection)
    : SqlRecordStore("records database"), m_connection(std::move(connection)) {
}

std::unique_ptr<SqlConnection> PostgresRecordStore::OpenConnection(std::string& reason) {
    reason = PostgresConnectionProblem(m_connection);
    if (!reason.empty()) {
        return nullptr;
    }
    auto db = std::make_unique<PostgresConnection>();
    if (!db->Open(m_connection)) {
        reason = Where() + ": " + db->Error();
        return nullptr;
    }
    return db;
}

bool PostgresRecordStore::PrepareTables(SqlConnection& db, std::string& reason) {
    std::vector<SqlRow> rows;
    const bool made = db.Transaction([&] {
        if (!db.Exec("SELECT pg_advisory_xact_lock($1)", {SchemaLockKey})) {
            return false;
        }
        for (const char* statement : Schema) {
            if (!db.Exec(statement)) {
                return false;
            }
        }
        return db.Exec("SELECT max(version) FROM schema_version", {}, &rows) &&
               (rows.empty() || rows.front().front() ||
                db.Exec("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(SchemaVersion)}));
    });
    if (!made) {
        reason = Where() + ": " + db.Error();
        return false;
    }
    if (!rows.empty() && rows.front().front() && std::stoi(*rows.front().front()) > SchemaVersion) {
        reason = Where() + ": its tables were made by a newer program (schema version " +
                 *rows.front().front() + ")";
        return false;
    }
    return true;
}
