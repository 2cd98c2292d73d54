#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/calibration_record.h"
#include "records/record_store.h"
#include "records/sql_connection.h"

// The statements both databases run on the tables "records", "attempts" and
// "check_points" (their layout is in docs/records.md). Writes are idempotent
// by the record's uuid, the attempt's (uuid, seq) and the check point's
// (uuid, check_seq, point), so that writing the same thing twice, as
// a forward retried after a crash does, leaves one copy.
namespace RecordSql {

bool InsertRecord(SqlConnection& db, const RecordHeader& header);
bool InsertAttempt(SqlConnection& db, const std::string& recordUuid, const StepAttempt& attempt);
bool CloseRecord(SqlConnection& db, const std::string& recordUuid, RecordResult result,
                 const RecordTime& ended);
// The check's points, and the record's check result and largest error when
// no later check of it is there already.
bool InsertCheck(SqlConnection& db, const std::string& recordUuid, const CheckRecord& check);
bool Select(SqlConnection& db, const RecordFilter& filter, std::vector<CalibrationRecord>& records);
// The filter's records oldest first, read `chunk` records at a time; each
// chunk is visited on a thread of its own while the next one is read.
bool SelectEach(SqlConnection& db, const RecordFilter& filter, std::size_t chunk, const RecordVisitor& visit);
// One record without its attempts, and one attempt: what a forward sends on.
bool SelectOne(SqlConnection& db, const std::string& recordUuid, CalibrationRecord& record);
bool SelectAttempt(SqlConnection& db, const std::string& recordUuid, int seq, StepAttempt& attempt);
// The figures of the filter's records, read from the counts the triggers keep.
bool Statistics(SqlConnection& db, const StatisticsFilter& filter, RecordStatistics& statistics);
bool SelectCheck(SqlConnection& db, const std::string& recordUuid, int seq, CheckRecord& check);

} // namespace RecordSql

// The tables of the records, one text for both databases; the few words
// where their dialects differ are filled in. The local file's first migration
// makes them as written here (the verdict columns come with its second), so
// a change to them is a new migration of the file and a new version of the
// line database, never an edit of this text.
struct SqlDialect {
    const char* rowId;           // the type of each table's "id": the row's own key
    const char* bigInteger;      // a 64-bit integer
    const char* ifNotExists;     // "IF NOT EXISTS " where the tables may be there already, else ""
    const char* keyedTable = ""; // after a table that is its key and counts: " WITHOUT ROWID" in SQLite
};

namespace RecordSchema {

// The schema's version, one row.
inline constexpr const char* VersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
// An attempt's stability verdict of the trend (the local file's version 2 added them).
inline constexpr const char* VerdictColumns[] = {"stable INTEGER", "peak_to_peak DOUBLE PRECISION"};
// "records", its index on the start, and "attempts", in this order; the
// attempts with the verdict columns or without them.
std::vector<std::string> Tables(const SqlDialect& dialect, bool withVerdict);
// The record's last as-left check (the local file's version 3 and the line
// database's version 2 added them to "records").
inline constexpr const char* CheckColumns[] = {"check_result TEXT", "check_max_error DOUBLE PRECISION"};
// "check_points": every point of every check, with its check's number, end,
// result and largest error (the same versions made it).
std::string CheckPointsTable(const SqlDialect& dialect);
// The operator of each record (the local file's version 4, the line
// database's version 3): the ALTER that adds it, "" for the records before.
inline constexpr const char* OperatorColumn = "operator_name TEXT NOT NULL DEFAULT ''";
// The pressure controller's *IDN? answer (added by a later version).
inline constexpr const char* ReferenceColumn = "reference_identity TEXT NOT NULL DEFAULT ''";
// The indexes of the window's filters and the statistics (the same
// versions): the local start's range alone and with a bench or an operator,
// a result with the order of the list, the serial of a certificate.
std::vector<std::string> Indexes(const SqlDialect& dialect);

// The counts the statistics read (the local file's version 5, the line
// database's version 4), kept by the databases' own triggers in the
// transaction of every write to "records" and "attempts", so that they never
// differ from the records: per local day, bench and operator
// ("record_days": records by result, passed with no failed attempt, and the
// records started in each hour of the clock, h00 to h23), the failed attempts
// by step and code ("record_failures"), and how many passed records took
// each time in milliseconds ("record_times", for the median).
std::vector<std::string> SummaryTables(const SqlDialect& dialect);
// The statements that add a record's share of the counts (sign "1") or take
// it away ("-1"), `row` being the record (NEW or OLD in a trigger); `ms` is
// the database's expression for a record's start to end in whole
// milliseconds, with "{row}" where the record goes. With `failures` its
// failed attempts are counted too (they are kept by the day, bench and
// operator of their record, which a write of the result does not move).
std::vector<std::string> RecordShare(const std::string& row, const char* sign, const std::string& ms,
                                     bool failures);
// The same for a failed attempt `row` of its record (the statements count
// only when the attempt failed): its failure, and whether its record passed
// first time. They read the other attempts as they are when the statement
// runs, which holds for a trigger that runs as each row is written
// (SQLite's); PostgreSQL runs a statement's AFTER triggers once all its rows
// are written, and counts each record's failed attempts instead.
std::vector<std::string> AttemptShare(const std::string& row, const char* sign);
// The parts of it: the failure of attempt `row` by its record's day, bench
// and operator; and `sign` added to the passed first time of its record,
// when that passed and `also` holds.
std::string FailureShare(const std::string& row, const char* sign);
std::string FirstPassShare(const std::string& row, const char* sign, const std::string& also);
// The counts made anew from the records there are (a migration's last step).
std::vector<std::string> SummaryFill(const std::string& ms);

// The counts of "record_days" added up per day alone ("record_day_totals",
// the local file's version 6), which the statistics of every bench and
// operator read instead of adding up a row per bench and operator of each
// day: the table, made from "record_days" there is, and SQLite's triggers
// that add each change of "record_days" to it in the same transaction.
std::vector<std::string> DayTotals();

} // namespace RecordSchema

// A RecordStore on a SQL database: the connection opened on first use (and
// again after it broke), every write one transaction, every query one
// snapshot. The database's kind supplies the connection and its tables.
class SqlRecordStore : public RecordStore {
public:
    bool OpenRecord(const RecordHeader& header) override;
    bool AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) override;
    bool CloseRecord(const std::string& recordUuid, RecordResult result, const RecordTime& ended) override;
    bool AppendCheck(const std::string& recordUuid, const CheckRecord& check) override;
    bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) override;
    bool ForEach(const RecordFilter& filter, const RecordVisitor& visit) override;
    bool Statistics(const StatisticsFilter& filter, RecordStatistics& statistics) override;

protected:
    // `where` starts every error text: the file, or which database.
    explicit SqlRecordStore(std::string where) : m_where(std::move(where)) {}

    // Null, with the reason, when the database cannot be opened.
    virtual std::unique_ptr<SqlConnection> OpenConnection(std::string& reason) = 0;
    // Makes or migrates the tables; false with the reason.
    virtual bool PrepareTables(SqlConnection& db, std::string& reason) = 0;
    // What else a write of `kind` ("open", "attempt", "close", "check") does in its
    // transaction; nothing here.
    virtual bool AlsoWrite(SqlConnection&, const char* /*kind*/, const std::string& /*recordUuid*/,
                           int /*seq*/) {
        return true;
    }

    // Opens the connection when it is not open or no longer usable.
    bool Ready();
    bool IsOpen() const { return m_db && m_db->Usable(); }
    bool Write(const std::function<bool(SqlConnection&)>& work) { return Within(false, work); }
    bool Read(const std::function<bool(SqlConnection&)>& work) { return Within(true, work); }
    const std::string& Where() const { return m_where; }

private:
    bool Within(bool snapshot, const std::function<bool(SqlConnection&)>& work);

    std::string m_where;
    std::unique_ptr<SqlConnection> m_db;
};
