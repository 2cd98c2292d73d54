#include "records/sqlite_record_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "records/record_sql.h"
#include "records/sql_connection.h"

class SqliteConnection : public SqlConnection {
public:
    // Closing a null handle does nothing, so a connection that was not opened can be destroyed
    // too.
    ~SqliteConnection() override { sqlite3_close_v2(m_db); }

    bool Open(const std::string& path) {
        // SQLite hands back a handle even when opening fails, and the message is read from it; it
        // is null when there was no memory for one. The destructor closes it in either case.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            return Failed(path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory"));
        // The window and a command-line export may share the file.
        sqlite3_busy_timeout(m_db, 5000);
        std::vector<SqlRow> mode;
        if (!Exec("PRAGMA journal_mode = WAL", {}, &mode) || !Exec("PRAGMA synchronous = FULL") ||
            !Exec("PRAGMA foreign_keys = ON"))
            return false;
        if (mode.empty() || mode.front().front() != "wal")
            return Failed(path + ": the file cannot be put in WAL mode");
        return true;
    }

    bool HasTrigramTable() const override { return m_trigrams; }
    // Made by version 6, to which every file is brought before its first use.
    bool HasDayTotals() const override { return true; }
    void SetTrigramTable(bool kept) { m_trigrams = kept; }

    bool Exec(const std::string& sql, const std::vector<SqlValue>& params = {},
              std::vector<SqlRow>* rows = nullptr) override {
        sqlite3_stmt* statement = nullptr;
        const std::string numbered = Numbered(sql);
        // This compiles the first statement in the text and ignores what follows it, so a
        // migration entry must be a single statement. A CREATE TRIGGER with its whole BEGIN ...
        // END body counts as one.
        if (sqlite3_prepare_v2(m_db, numbered.c_str(), static_cast<int>(numbered.size()), &statement,
                               nullptr) != SQLITE_OK)
            return Failed(sqlite3_errmsg(m_db));
        // Finalizes the statement on every way out below. The error text is copied into Failed
        // before that happens.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
        // "?n" binds the n-th value by its number ("$n" would be looked up
        // by name, one by one through all of them: a page's attempts have
        // hundreds).
        const int count = std::min(sqlite3_bind_parameter_count(statement), static_cast<int>(params.size()));
        // Bind positions start at 1 and the vector at 0. Values beyond the statement's highest
        // number are left out, and a number without a value stays NULL.
        for (int index = 1; index <= count; ++index) {
            const SqlValue& value = params[static_cast<std::size_t>(index - 1)];
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text. Numbers are bound as
            // text as well; a column declared INTEGER turns "12" back into 12 when it is stored.
            const int bound = value ? sqlite3_bind_text(statement, index, value->c_str(),
                                                        static_cast<int>(value->size()), SQLITE_TRANSIENT)
                                    : sqlite3_bind_null(statement, index);
            if (bound != SQLITE_OK)
                return Failed(sqlite3_errmsg(m_db));
        }
        // Stepping goes on to SQLITE_DONE even when the caller wants no rows, since the statement
        // is complete only then. Rows are appended to `rows` without clearing it, and those read
        // before an error stay there.
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                return true;
            if (step != SQLITE_ROW)
                return Failed(sqlite3_errmsg(m_db));
            if (rows)
                rows->push_back(Row(statement));
        }
    }

protected:
    // The write lock up front, so that a transaction never fails half-way
    // because another connection started writing first.
    const char* WriteBegin() const override { return "BEGIN IMMEDIATE"; }

private:
    // The statement with each "$n" outside quotes written "?n", SQLite's
    // numbered parameter, or a bare "?" where n is the next number after the
    // highest so far (which SQLite gives a bare "?"): SQLite looks each "?n"
    // up in the list of those before it while it compiles the statement, so
    // an IN list of 500 numbered values (a chunk's uuids) costs 125,000
    // steps; bare ones cost none.
    static std::string Numbered(const std::string& sql) {
        std::string out;
        out.reserve(sql.size());
        char quote = 0;
        unsigned long highest = 0;
        for (std::size_t i = 0; i < sql.size(); ++i) {
            const char c = sql[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
                std::size_t end = i + 1;
                while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9')
                    ++end;
                const unsigned long number = std::strtoul(sql.c_str() + i + 1, nullptr, 10);
                out += '?';
                if (number != highest + 1)
                    out.append(sql, i + 1, end - i - 1);
                highest = std::max(highest, number);
                i = end - 1;
                continue;
            }
            out += c;
        }
        return out;
    }

    static SqlRow Row(sqlite3_stmt* statement) {
        SqlRow row;
        const int count = sqlite3_column_count(statement);
        row.reserve(static_cast<std::size_t>(count));
        for (int c = 0; c < count; ++c) {
            // The type is that of the stored value, not of the column. Integers take the default
            // branch, where SQLite writes them out as text.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_NULL:
                row.emplace_back();
                break;
            case SQLITE_FLOAT: {
                // The shortest text that reads back as the same number, which
                // SQLite's own text form would round off.
                std::array<char, 40> text{};
                const auto end =
                    std::to_chars(text.data(), text.data() + text.size(), sqlite3_column_double(statement, c))
                        .ptr;
                row.emplace_back(std::string(text.data(), end));
                break;
            }
            default: {
                // The text must be fetched before its length: fetching converts the value to
                // UTF-8, and sqlite3_column_bytes then gives the size of that form. Using the
                // length also keeps any zero byte inside the text.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                row.emplace_back(std::string(text ? text : "",
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
                break;
            }
            }
        }
        return row;
    }

    sqlite3* m_db = nullptr;
    bool m_trigrams = false;
};

namespace {

// A record's start to end in whole milliseconds (null when a time is none).
constexpr const char* Milliseconds =
    "CAST(round((julianday({row}.end_utc) - julianday({row}.start_utc)) * 86400000.0) AS INTEGER)";

// SQLite wants a semicolon after each statement of a trigger body, the last included: two
// statements a and b give " BEGIN a; b; END".
std::string Body(const std::vector<std::string>& statements) {
    std::string body = " BEGIN ";
    for (const std::string& statement : statements)
        body += statement + "; ";
    return body + "END";
}

// The triggers that keep the counts of the statistics with every write to
// the records and their attempts, in the write's own transaction.
std::vector<std::string> CountingTriggers() {
    // An update takes the old row's share away and adds the new row's, so one that changes nothing
    // counted comes to zero. The subtraction has to use the same expressions as the addition, or
    // the totals drift.
    std::vector<std::string> update = RecordSchema::RecordShare("OLD", "-1", Milliseconds, false);
    for (std::string& statement : RecordSchema::RecordShare("NEW", "1", Milliseconds, false))
        update.push_back(std::move(statement));
    std::vector<std::string> attemptUpdate = RecordSchema::AttemptShare("OLD", "-1");
    for (std::string& statement : RecordSchema::AttemptShare("NEW", "1"))
        attemptUpdate.push_back(std::move(statement));
    // A record's failed attempts move with it to another day, bench or operator.
    const std::string failures = RecordSchema::RecordShare("OLD", "-1", Milliseconds, true).back() + "; " +
                                 RecordSchema::RecordShare("NEW", "1", Milliseconds, true).back();
    // The update triggers fire only for the columns they list, so a column that comes to feed a
    // count must be added there. IS NOT treats NULL as a value: an operator going from NULL to a
    // name counts as a move, where <> would give NULL and the trigger would not run.
    return {
        "CREATE TRIGGER records_counted_insert AFTER INSERT ON records" +
            Body(RecordSchema::RecordShare("NEW", "1", Milliseconds, true)),
        "CREATE TRIGGER records_counted_delete AFTER DELETE ON records" +
            Body(RecordSchema::RecordShare("OLD", "-1", Milliseconds, true)),
        "CREATE TRIGGER records_counted_update AFTER UPDATE OF result, start_utc, end_utc, start_local, "
        "bench_host, operator_name, uuid ON records" +
            Body(update),
        "CREATE TRIGGER records_counted_move AFTER UPDATE OF start_local, bench_host, operator_name, uuid "
        "ON records WHEN substr(OLD.start_local, 1, 10) IS NOT substr(NEW.start_local, 1, 10) OR "
        "OLD.bench_host IS NOT NEW.bench_host OR OLD.operator_name IS NOT NEW.operator_name OR OLD.uuid "
        "IS NOT NEW.uuid" +
            Body({failures}),
        "CREATE TRIGGER attempts_counted_insert AFTER INSERT ON attempts WHEN NEW.outcome = 'failed'" +
            Body(RecordSchema::AttemptShare("NEW", "1")),
        "CREATE TRIGGER attempts_counted_delete AFTER DELETE ON attempts WHEN OLD.outcome = 'failed'" +
            Body(RecordSchema::AttemptShare("OLD", "-1")),
        "CREATE TRIGGER attempts_counted_update AFTER UPDATE OF outcome, step, error_code, record_uuid ON "
        "attempts" +
            Body(attemptUpdate)};
}

// The text filter's trigrams (version 6): "records_text", a full-text table
// of FTS5 with its trigram tokenizer (SQLite 3.34 on), a row per record with
// the record's id as its rowid, its DeviceId and its serial as text, made
// from the records there are and kept by triggers in the transaction of
// every write, as the counts are. Where this SQLite has no FTS5 or no
// trigram tokenizer the table cannot be made: the step leaves the file as
// it was (rolled back to its savepoint) and the text filter scans the
// narrow index records_device, as before.
constexpr int TrigramVersion = 6;

bool AddTrigramTable(SqlConnection& db) {
    const std::string row = "(rowid, device_id, serial) VALUES (NEW.id, NEW.device_id, "
                            "CAST(NEW.production_serial AS TEXT))";
    if (!db.Exec("SAVEPOINT text_index"))
        return false;
    if (!db.Exec("CREATE VIRTUAL TABLE records_text USING fts5(device_id, serial, tokenize = 'trigram')"))
        return db.Exec("ROLLBACK TO SAVEPOINT text_index") && db.Exec("RELEASE SAVEPOINT text_index");
    return db.Exec("INSERT INTO records_text (rowid, device_id, serial) SELECT id, device_id, "
                   "CAST(production_serial AS TEXT) FROM records") &&
           db.Exec("CREATE TRIGGER records_text_insert AFTER INSERT ON records BEGIN INSERT INTO "
                   "records_text " +
                   row + "; END") &&
           db.Exec("CREATE TRIGGER records_text_delete AFTER DELETE ON records BEGIN DELETE FROM "
                   "records_text WHERE rowid = OLD.id; END") &&
           db.Exec("CREATE TRIGGER records_text_update AFTER UPDATE OF id, device_id, production_serial ON "
                   "records BEGIN DELETE FROM records_text WHERE rowid = OLD.id; INSERT INTO records_text " +
                   row + "; END") &&
           db.Exec("RELEASE SAVEPOINT text_index");
}

// Step n takes the file from version n to n + 1. Version 1 held records and
// attempts; version 2 added the trend's stability verdict to each attempt and
// the outbox of a line database; version 3 the as-left checks (the record's
// last check result and largest error, and the check points); version 4 the
// operator of each record and the indexes of the records window's filters
// and statistics; version 5 the counts of the statistics, kept by triggers
// (RecordSchema::SummaryTables), a narrow index of the DeviceId and serial
// for the text filter to scan, and the pressure controller's identity of each
// record; version 6 the counts of each day of every bench and operator
// (RecordSchema::DayTotals) and the text filter's trigrams (AddTrigramTable,
// run after the step's statements).
std::vector<std::vector<std::string>> Migrations() {
    std::vector<std::string> second;
    for (const char* column : RecordSchema::VerdictColumns)
        second.push_back(std::string("ALTER TABLE attempts ADD COLUMN ") + column);
    second.emplace_back("CREATE TABLE outbox ("
                        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " kind TEXT NOT NULL,"
                        " record_uuid TEXT NOT NULL,"
                        " seq INTEGER NOT NULL)");
    const SqlDialect dialect{"INTEGER PRIMARY KEY", "INTEGER", ""};
    std::vector<std::string> third;
    for (const char* column : RecordSchema::CheckColumns)
        third.push_back(std::string("ALTER TABLE records ADD COLUMN ") + column);
    third.push_back(RecordSchema::CheckPointsTable(dialect));
    std::vector<std::string> fourth{std::string("ALTER TABLE records ADD COLUMN ") +
                                    RecordSchema::OperatorColumn};
    for (std::string& index : RecordSchema::Indexes(dialect))
        fourth.push_back(std::move(index));
    std::vector<std::string> fifth =
        RecordSchema::SummaryTables({"INTEGER PRIMARY KEY", "INTEGER", "", " WITHOUT ROWID"});
    fifth.emplace_back("CREATE INDEX records_device ON records (device_id, production_serial)");
    for (std::string& statement : RecordSchema::SummaryFill(Milliseconds))
        fifth.push_back(std::move(statement));
    for (std::string& trigger : CountingTriggers())
        fifth.push_back(std::move(trigger));
    fifth.push_back(std::string("ALTER TABLE records ADD COLUMN ") + RecordSchema::ReferenceColumn);
    return {RecordSchema::Tables(dialect, /*withVerdict=*/false),
            second,
            third,
            fourth,
            fifth,
            RecordSchema::DayTotals()};
}

} // namespace

// The base is initialised before m_path, so it receives the path before the move takes it.
SqliteRecordStore::SqliteRecordStore(std::string path) : SqlRecordStore(path), m_path(std::move(path)) {
}

std::unique_ptr<SqlConnection> SqliteRecordStore::OpenConnection(std::string& reason) {
    // No write bit at all is a read-only file even for the superuser, as the
    // read-only attribute is on Windows: its records are not ours to add to.
    std::error_code error;
    // The path is UTF-8, and going through u8string keeps Windows from reading it in the local
    // code page.
    const auto perms =
        std::filesystem::status(std::filesystem::path(std::u8string(m_path.begin(), m_path.end())), error)
            .permissions();
    // Mode 0444 has none of the three write bits and is refused; 0644 has the owner's and passes.
    // A file that does not exist yet shows no known permissions, so it passes as well and Open
    // creates it.
    if (!error && perms != std::filesystem::perms::unknown &&
        (perms & (std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                  std::filesystem::perms::others_write)) == std::filesystem::perms::none) {
        reason = m_path + ": the file is read-only";
        return nullptr;
    }
    auto db = std::make_unique<SqliteConnection>();
    if (!db->Open(m_path)) {
        reason = db->Error();
        return nullptr;
    }
    return db;
}

bool SqliteRecordStore::PrepareTables(SqlConnection& db, std::string& reason) {
    std::vector<SqlRow> rows;
    if (!db.Exec(RecordSchema::VersionTable) ||
        !db.Exec("SELECT max(version) FROM schema_version", {}, &rows)) {
        reason = m_path + ": " + db.Error();
        return false;
    }
    const int onDisk = rows.empty() || !rows.front().front() ? 0 : std::atoi(rows.front().front()->c_str());
    if (onDisk > SchemaVersion) {
        reason = m_path + ": the records were written by a newer program (schema version " +
                 std::to_string(onDisk) + "); this one knows up to " + std::to_string(SchemaVersion);
        return false;
    }
    const std::vector<std::vector<std::string>> migrations = Migrations();
    for (int version = onDisk; version < SchemaVersion; ++version) {
        const bool migrated = db.Transaction([&] {
            for (const std::string& statement : migrations[static_cast<std::size_t>(version)]) {
                if (!db.Exec(statement))
                    return false;
            }
            if (version + 1 == TrigramVersion && !AddTrigramTable(db))
                return false;
            return db.Exec("DELETE FROM schema_version") &&
                   db.Exec("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(version + 1)});
        });
        if (!migrated) {
            reason =
                m_path + ": migrating to schema version " + std::to_string(version + 1) + ": " + db.Error();
            return false;
        }
    }
    rows.clear();
    if (!db.Exec("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'records_text'", {},
                 &rows)) {
        reason = m_path + ": " + db.Error();
        return false;
    }
    if (auto* sqlite = dynamic_cast<SqliteConnection*>(&db))
        sqlite->SetTrigramTable(!rows.empty() && rows.front().front() == "1");
    return true;
}

// Notes a write for the line database on the connection the caller passes in. With queueing off it
// adds nothing and still reports success. `kind` must be a word that Outbox knows.
bool SqliteRecordStore::AlsoWrite(SqlConnection& db, const char* kind, const std::string& recordUuid,
                                  int seq) {
    // Dropped whether or not the insert succeeds; the next PendingCount then asks the file again.
    m_pending.reset();
    return !m_queueing || db.Exec("INSERT INTO outbox (kind, record_uuid, seq) VALUES ($1, $2, $3)",
                                  {kind, recordUuid, std::to_string(seq)});
}

// Counts records, not entries: one record with an open, three attempts and a close makes five rows
// but counts as 1. If the query fails the result is 0, which is not cached, so the next call tries
// again.
std::size_t SqliteRecordStore::PendingCount() {
    if (m_pending)
        return *m_pending;
    std::size_t count = 0;
    const bool counted = Read([&](SqlConnection& db) {
        std::vector<SqlRow> rows;
        if (!db.Exec("SELECT count(DISTINCT record_uuid) FROM outbox", {}, &rows))
            return false;
        count = std::strtoull(rows.front().front().value_or("0").c_str(), nullptr, 10);
        return true;
    });
    if (counted)
        m_pending = count;
    return count;
}

// Gives up to `limit` entries in the order they were queued, so a record's opening comes before
// the attempts queued after it. The list is cleared first, and a failed read leaves it empty.
bool SqliteRecordStore::Outbox(std::size_t limit, std::vector<OutboxEntry>& entries) {
    entries.clear();
    std::vector<SqlRow> rows;
    if (!Read([&](SqlConnection& db) {
            return db.Exec("SELECT id, kind, record_uuid, seq FROM outbox ORDER BY id LIMIT $1",
                           {std::to_string(limit)}, &rows);
        }))
        return false;
    for (const SqlRow& row : rows) {
        OutboxEntry entry;
        entry.id = std::strtoll(row[0].value_or("0").c_str(), nullptr, 10);
        const std::string kind = row[1].value_or("");
        // Any word other than these three, "close" among them, is read as Close, so a new kind
        // needs its own branch here.
        entry.kind = kind == "open"      ? OutboxEntry::Kind::Open
                     : kind == "attempt" ? OutboxEntry::Kind::Attempt
                     : kind == "check"   ? OutboxEntry::Kind::Check
                                         : OutboxEntry::Kind::Close;
        entry.recordUuid = row[2].value_or("");
        entry.seq = std::atoi(row[3].value_or("0").c_str());
        entries.push_back(entry);
    }
    return true;
}

bool SqliteRecordStore::RemoveFromOutbox(std::int64_t id) {
    m_pending.reset();
    // An id that is no longer there is not an error for the DELETE, so removing an entry twice
    // does no harm.
    return Write(
        [&](SqlConnection& db) { return db.Exec("DELETE FROM outbox WHERE id = $1", {std::to_string(id)}); });
}

// An outbox entry holds a key and not the content, so this and the two readers below fetch what
// the file holds now, not what it held when the entry was queued. Whatever made the read return
// false, the reason given is that the record is not there.
bool SqliteRecordStore::LocalRecord(const std::string& recordUuid, CalibrationRecord& record) {
    return Read([&](SqlConnection& db) { return RecordSql::SelectOne(db, recordUuid, record); }) ||
           Fail("record " + recordUuid + " is not in " + m_path);
}

// `seq` picks the attempt within its record; the uuid alone would not single one out.
bool SqliteRecordStore::LocalAttempt(const std::string& recordUuid, int seq, StepAttempt& attempt) {
    return Read([&](SqlConnection& db) { return RecordSql::SelectAttempt(db, recordUuid, seq, attempt); }) ||
           Fail("attempt " + std::to_string(seq) + " of record " + recordUuid + " is not in " + m_path);
}

// Checks are looked up by their own `seq`, in the same way as attempts.
bool SqliteRecordStore::LocalCheck(const std::string& recordUuid, int seq, CheckRecord& check) {
    return Read([&](SqlConnection& db) { return RecordSql::SelectCheck(db, recordUuid, seq, check); }) ||
           Fail("check " + std::to_string(seq) + " of record " + recordUuid + " is not in " + m_path);
}
