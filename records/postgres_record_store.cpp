#include "records/postgres_record_store.h"

#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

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
        if (!m_conn)
            return Failed("out of memory");
        if (PQstatus(m_conn) != CONNECTION_OK)
            return Failed(PQerrorMessage(m_conn));
        // "already exists, skipping" and the like are not for the operator.
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        // A locked table or a slow plan ends in an error after this long
        // rather than holding the records up.
        if (!Exec("SET statement_timeout = " + std::to_string(PostgresRecordStore::StatementLimitMs)))
            return false;
        // The statements are small and many: compiling one (JIT, where the
        // server has it) costs more than running it. A server without the
        // setting is used as it is.
        Exec("SET jit = off");
        return true;
    }

    bool Usable() const override { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

    std::string SecondsBetween(const std::string& from, const std::string& to) const override {
        return "EXTRACT(EPOCH FROM (CAST(" + to + " AS TIMESTAMPTZ) - CAST(" + from + " AS TIMESTAMPTZ)))";
    }

    std::string CaseFolded(const std::string& column) const override { return "upper(" + column + ")"; }

    bool Exec(const std::string& sql, const std::vector<SqlValue>& params = {},
              std::vector<SqlRow>* rows = nullptr) override {
        if (!m_conn)
            return Failed("the connection to the server was given up");
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const SqlValue& value : params)
            values.push_back(value ? value->c_str() : nullptr);
        if (!PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0))
            return Failed(PQerrorMessage(m_conn));
        // The server's statement_timeout does not help when the server itself
        // does not answer (stopped, or the network gone): the wait is bounded
        // here too, and the connection dropped after it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerLimitMs);
        std::string error;
        for (;;) {
            while (PQisBusy(m_conn)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    PQfinish(m_conn);
                    m_conn = nullptr;
                    return Failed("the server did not answer within " + std::to_string(AnswerLimitMs / 1000) +
                                  " s");
                }
                WaitReadable(PQsocket(m_conn), static_cast<int>(left.count()));
                if (!PQconsumeInput(m_conn))
                    return Failed(PQerrorMessage(m_conn));
            }
            const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQgetResult(m_conn), PQclear);
            if (!result)
                break;
            const ExecStatusType status = PQresultStatus(result.get());
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                error = PQerrorMessage(m_conn);
            else if (rows)
                Collect(result.get(), *rows);
        }
        return error.empty() || Failed(error);
    }

protected:
    // Both selects of a query see the same moment.
    const char* ReadBegin() const override { return "BEGIN ISOLATION LEVEL REPEATABLE READ"; }

private:
    // The server's statement limit and a little more for the answer to travel.
    static constexpr int AnswerLimitMs = PostgresRecordStore::StatementLimitMs + 2000;

    static void Collect(PGresult* result, std::vector<SqlRow>& rows) {
        const int count = PQntuples(result);
        const int columns = PQnfields(result);
        rows.reserve(rows.size() + static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            SqlRow row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result, r, c))
                    row.emplace_back();
                else
                    row.emplace_back(PQgetvalue(result, r, c));
            }
            rows.push_back(std::move(row));
        }
    }

    static void WaitReadable(int socket, int timeoutMs) {
#ifdef _WIN32
        WSAPOLLFD watch{static_cast<SOCKET>(socket), POLLRDNORM, 0};
        WSAPoll(&watch, 1, timeoutMs);
#else
        pollfd watch{socket, POLLIN, 0};
        poll(&watch, 1, timeoutMs);
#endif
    }

    PGconn* m_conn = nullptr;
};

namespace {

// Any number will do as long as every bench takes the same one: it keeps two
// benches that start at once from making the tables together.
constexpr const char* SchemaLockKey = "480316001";

// The tables of the local file at its latest version (records/sqlite_record_store.cpp),
// less the outbox. Version 1 was the file's version 2; version 2 added the
// as-left checks, version 3 the operator and the indexes of the file's version
// 4; a database of an earlier version gets them added in place. Every
// statement leaves what is there alone, so that each connection runs them
// all. Version 4 (the file's version 5) adds the pressure controller's
// identity here, and its kept counts once (below); version 5 the index of
// the list's order with the row's id (in PrepareTables).
std::vector<std::string> Schema() {
    const SqlDialect dialect{"BIGSERIAL PRIMARY KEY", "BIGINT", "IF NOT EXISTS "};
    std::vector<std::string> statements = {RecordSchema::VersionTable};
    for (std::string& table : RecordSchema::Tables(dialect, /*withVerdict=*/true))
        statements.push_back(std::move(table));
    for (const char* column : RecordSchema::CheckColumns)
        statements.push_back(std::string("ALTER TABLE records ADD COLUMN IF NOT EXISTS ") + column);
    statements.push_back(RecordSchema::CheckPointsTable(dialect));
    statements.push_back(std::string("ALTER TABLE records ADD COLUMN IF NOT EXISTS ") +
                         RecordSchema::OperatorColumn);
    for (std::string& index : RecordSchema::Indexes(dialect))
        statements.push_back(std::move(index));
    statements.push_back(std::string("ALTER TABLE records ADD COLUMN IF NOT EXISTS ") +
                         RecordSchema::ReferenceColumn);
    return statements;
}

// A record's start to end in whole milliseconds, null when a time is none.
constexpr const char* Milliseconds = "dvk3e_ms_between({row}.start_utc, {row}.end_utc)";

std::string Function(const std::string& name, const std::string& body) {
    return "CREATE OR REPLACE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body +
           " RETURN NULL; END $$";
}

std::string Joined(const std::vector<std::string>& statements) {
    std::string joined;
    for (const std::string& statement : statements)
        joined += statement + "; ";
    return joined;
}

// Version 4: the counts of the statistics (RecordSchema::SummaryTables), made
// from the records there are and kept from then on by triggers in the
// transaction of every write, as the local file's version 5 keeps them.
std::vector<std::string> Counted() {
    const SqlDialect dialect{"BIGSERIAL PRIMARY KEY", "BIGINT", "IF NOT EXISTS "};
    std::vector<std::string> statements = RecordSchema::SummaryTables(dialect);
    statements.emplace_back(
        "CREATE OR REPLACE FUNCTION dvk3e_ms_between(started TEXT, ended TEXT) RETURNS BIGINT LANGUAGE "
        "plpgsql "
        "STABLE AS $$ BEGIN RETURN round(EXTRACT(EPOCH FROM (CAST(ended AS TIMESTAMPTZ) - CAST(started AS "
        "TIMESTAMPTZ))) * 1000); EXCEPTION WHEN others THEN RETURN NULL; END $$");
    for (std::string& statement : RecordSchema::SummaryFill(Milliseconds))
        statements.push_back(std::move(statement));
    const std::string moved =
        "(substr(OLD.start_local, 1, 10), OLD.bench_host, OLD.operator_name, OLD.uuid) IS "
        "DISTINCT FROM (substr(NEW.start_local, 1, 10), NEW.bench_host, "
        "NEW.operator_name, NEW.uuid)";
    statements.push_back(Function(
        "dvk3e_records_counted",
        "IF TG_OP <> 'INSERT' THEN " + Joined(RecordSchema::RecordShare("OLD", "-1", Milliseconds, false)) +
            "END IF; IF TG_OP <> 'DELETE' THEN " +
            Joined(RecordSchema::RecordShare("NEW", "1", Milliseconds, false)) +
            "END IF; IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND " + moved + ") THEN " +
            RecordSchema::RecordShare("OLD", "-1", Milliseconds, true).back() +
            "; END IF; IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND " + moved + ") THEN " +
            RecordSchema::RecordShare("NEW", "1", Milliseconds, true).back() + "; END IF;"));
    // The failed attempts of each record, so that a trigger knows whether the
    // attempt it counts is its record's first (or, going, its last) failed
    // one, also when one statement writes many.
    statements.emplace_back(
        "CREATE TABLE IF NOT EXISTS record_failed (record_uuid TEXT PRIMARY KEY, n_failed "
        "BIGINT NOT NULL DEFAULT 0)");
    statements.emplace_back("DELETE FROM record_failed");
    statements.emplace_back(
        "INSERT INTO record_failed (record_uuid, n_failed) SELECT record_uuid, count(*) FROM "
        "attempts WHERE outcome = 'failed' GROUP BY record_uuid");
    statements.emplace_back(
        "CREATE OR REPLACE FUNCTION dvk3e_attempts_counted() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE "
        "remaining BIGINT; BEGIN IF TG_OP <> 'INSERT' AND OLD.outcome = 'failed' THEN " +
        RecordSchema::FailureShare("OLD", "-1") +
        "; UPDATE record_failed SET n_failed = n_failed - 1 WHERE record_uuid = OLD.record_uuid RETURNING "
        "n_failed INTO remaining; IF remaining = 0 THEN " +
        RecordSchema::FirstPassShare("OLD", "1", "") +
        "; END IF; END IF; IF TG_OP <> 'DELETE' AND NEW.outcome = 'failed' THEN " +
        RecordSchema::FailureShare("NEW", "1") +
        "; INSERT INTO record_failed (record_uuid, n_failed) VALUES (NEW.record_uuid, 1) ON CONFLICT "
        "(record_uuid) DO UPDATE SET n_failed = record_failed.n_failed + 1 RETURNING n_failed INTO "
        "remaining; "
        "IF remaining = 1 THEN " +
        RecordSchema::FirstPassShare("NEW", "-1", "") + "; END IF; END IF; RETURN NULL; END $$");
    for (const char* trigger : {"records_counted ON records", "attempts_counted_insert ON attempts",
                                "attempts_counted_delete ON attempts", "attempts_counted_update ON attempts"})
        statements.push_back(std::string("DROP TRIGGER IF EXISTS ") + trigger);
    statements.emplace_back(
        "CREATE TRIGGER records_counted AFTER INSERT OR DELETE OR UPDATE OF result, start_utc, "
        "end_utc, start_local, bench_host, operator_name, uuid ON records FOR EACH ROW "
        "EXECUTE FUNCTION dvk3e_records_counted()");
    statements.emplace_back(
        "CREATE TRIGGER attempts_counted_insert AFTER INSERT ON attempts FOR EACH ROW WHEN "
        "(NEW.outcome = 'failed') EXECUTE FUNCTION dvk3e_attempts_counted()");
    statements.emplace_back(
        "CREATE TRIGGER attempts_counted_delete AFTER DELETE ON attempts FOR EACH ROW WHEN "
        "(OLD.outcome = 'failed') EXECUTE FUNCTION dvk3e_attempts_counted()");
    statements.emplace_back(
        "CREATE TRIGGER attempts_counted_update AFTER UPDATE OF outcome, step, error_code, "
        "record_uuid ON attempts FOR EACH ROW EXECUTE FUNCTION dvk3e_attempts_counted()");
    return statements;
}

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
        if (std::string(option->keyword) == "password" && option->val && *option->val)
            password = true;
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
    if (!reason.empty())
        return nullptr;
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
        if (!db.Exec("SELECT pg_advisory_xact_lock($1)", {SchemaLockKey}))
            return false;
        for (const std::string& statement : Schema()) {
            if (!db.Exec(statement))
                return false;
        }
        if (!db.Exec("SELECT max(version) FROM schema_version", {}, &rows))
            return false;
        const int version = rows.empty() || !rows.front().front() ? 0 : std::stoi(*rows.front().front());
        // A newer database is left as it is (and refused below); an older one
        // is brought up to this version.
        if (version >= SchemaVersion)
            return true;
        if (version < 4) {
            for (const std::string& statement : Counted()) {
                if (!db.Exec(statement))
                    return false;
            }
            // The text filter's index of trigrams, where the database lets its
            // owner add pg_trgm (a trusted extension); without it the filter
            // scans the records.
            if (!db.Exec("SAVEPOINT text_index"))
                return false;
            if (!db.Exec("CREATE EXTENSION IF NOT EXISTS pg_trgm") ||
                !db.Exec("CREATE INDEX IF NOT EXISTS records_device_trigrams ON records USING gin "
                         "(upper(device_id) gin_trgm_ops, (CAST(production_serial AS TEXT)) gin_trgm_ops)")) {
                if (!db.Exec("ROLLBACK TO SAVEPOINT text_index"))
                    return false;
            }
            if (!db.Exec("RELEASE SAVEPOINT text_index"))
                return false;
        }
        // Version 5: the list's order with the row's id, from which a page's
        // ids are read alone (an index-only scan), so that a later page no
        // longer reads every record it skips.
        return db.Exec("CREATE INDEX IF NOT EXISTS records_start_id ON records (start_utc, id)") &&
               db.Exec("DELETE FROM schema_version") &&
               db.Exec("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(SchemaVersion)});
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
