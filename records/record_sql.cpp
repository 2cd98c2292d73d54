#include "records/record_sql.h"

#include <cctype>
#include <chrono>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "records/record_time.h"

bool SqlConnection::Run(const char* begin, const std::function<bool()>& work) {
    if (!Exec(begin))
        return false;
    if (work() && Exec("COMMIT"))
        return true;
    // The first reason is the one worth telling, not the rollback's.
    const std::string reason = Error();
    Exec("ROLLBACK");
    return Failed(reason);
}

namespace {

// The tables as both databases make them: {if not exists}, {row id}, {big
// integer} and {verdict} are filled in by Tables.
constexpr const char* RecordsTable = "CREATE TABLE {if not exists}records ("
                                     " id {row id},"
                                     " uuid TEXT NOT NULL UNIQUE,"
                                     " production_serial {big integer} NOT NULL,"
                                     " start_utc TEXT NOT NULL, start_local TEXT NOT NULL,"
                                     " end_utc TEXT, end_local TEXT,"
                                     " bench_host TEXT NOT NULL, program_version TEXT NOT NULL,"
                                     " device_id TEXT NOT NULL, board_serial {big integer} NOT NULL,"
                                     " firmware_version INTEGER NOT NULL, edition_code INTEGER NOT NULL,"
                                     " device_type_name TEXT NOT NULL, device_type_code INTEGER NOT NULL,"
                                     " output_type_name TEXT NOT NULL, output_type_code INTEGER NOT NULL,"
                                     " range_name TEXT NOT NULL, range_code INTEGER NOT NULL,"
                                     " zero_set_value INTEGER NOT NULL, span_set_value INTEGER NOT NULL,"
                                     " result TEXT NOT NULL)";
constexpr const char* RecordsIndex = "CREATE INDEX {if not exists}records_start ON records (start_utc)";
constexpr const char* AttemptsTable =
    "CREATE TABLE {if not exists}attempts ("
    " id {row id},"
    " record_uuid TEXT NOT NULL REFERENCES records (uuid),"
    " seq INTEGER NOT NULL,"
    " step TEXT NOT NULL,"
    " sent_utc TEXT NOT NULL, sent_local TEXT NOT NULL,"
    " ended_utc TEXT NOT NULL, ended_local TEXT NOT NULL,"
    " outcome TEXT NOT NULL, error_code INTEGER NOT NULL,"
    " measured_value DOUBLE PRECISION NOT NULL, unit TEXT NOT NULL,"
    " vin_zero DOUBLE PRECISION NOT NULL, vin_span DOUBLE PRECISION NOT NULL,"
    " scale_factor DOUBLE PRECISION NOT NULL,"
    "{verdict}"
    " UNIQUE (record_uuid, seq))";

constexpr const char* CheckPointsText =
    "CREATE TABLE {if not exists}check_points ("
    " id {row id},"
    " record_uuid TEXT NOT NULL REFERENCES records (uuid),"
    " check_seq INTEGER NOT NULL,"
    " point INTEGER NOT NULL,"
    " ended_utc TEXT NOT NULL, ended_local TEXT NOT NULL,"
    " check_result TEXT NOT NULL, check_max_error DOUBLE PRECISION NOT NULL,"
    " percent DOUBLE PRECISION NOT NULL, ideal DOUBLE PRECISION NOT NULL,"
    " reading DOUBLE PRECISION, error_percent DOUBLE PRECISION NOT NULL,"
    " unit TEXT NOT NULL, verdict TEXT NOT NULL, by_operator INTEGER NOT NULL,"
    " UNIQUE (record_uuid, check_seq, point))";

std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& words) {
    for (const auto& [name, word] : words)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + word.size()))
            text.replace(at, name.size(), word);
    return text;
}

constexpr const char* RecordColumns =
    "r.uuid, r.production_serial, r.start_utc, r.start_local, r.end_utc, r.end_local, r.bench_host, "
    "r.program_version, r.device_id, r.board_serial, r.firmware_version, r.edition_code, "
    "r.device_type_name, r.device_type_code, r.output_type_name, r.output_type_code, r.range_name, "
    "r.range_code, r.zero_set_value, r.span_set_value, r.result, r.id, r.check_result, r.check_max_error, "
    "r.operator_name, r.reference_identity";

constexpr const char* AttemptColumns =
    "a.record_uuid, a.seq, a.step, a.sent_utc, a.sent_local, a.ended_utc, a.ended_local, a.outcome, "
    "a.error_code, a.measured_value, a.unit, a.vin_zero, a.vin_span, a.scale_factor, a.stable, "
    "a.peak_to_peak";

constexpr const char* CheckPointColumns =
    "c.record_uuid, c.check_seq, c.point, c.ended_utc, c.ended_local, c.check_result, c.check_max_error, "
    "c.percent, c.ideal, c.reading, c.error_percent, c.unit, c.verdict, c.by_operator";

template <std::integral T> std::string Num(T value) {
    return std::to_string(value);
}

std::string Num(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Text(const SqlValue& value) {
    return value.value_or(std::string());
}

long long Int(const SqlValue& value) {
    return value ? std::strtoll(value->c_str(), nullptr, 10) : 0;
}

double Real(const SqlValue& value) {
    return value ? std::strtod(value->c_str(), nullptr) : 0.0;
}

int Int32(const SqlValue& value) {
    return static_cast<int>(Int(value));
}

// The date after a "YYYY-MM-DD" (checked by the caller).
std::string DayAfter(const std::string& date) {
    using namespace std::chrono;
    const year_month_day day{year{std::stoi(date.substr(0, 4))},
                             month{static_cast<unsigned>(std::stoi(date.substr(5, 2)))},
                             std::chrono::day{static_cast<unsigned>(std::stoi(date.substr(8, 2)))}};
    const year_month_day next{sys_days{day} + days{1}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()),
                  static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
    return text;
}

std::string Param(std::size_t number) {
    return "$" + std::to_string(number);
}

// The WHERE of a filter, holding only the conditions it sets (so that the
// databases can use their indexes on them), each value bound and numbered on
// from those already in `params`. Dates are a range on the local start; the
// text matches a part of the DeviceId (upper case, as shown) or of the
// production serial; the key is the uuid or the serial exactly.
std::string FilterWhere(const RecordFilter& filter, std::vector<SqlValue>& params) {
    std::string where = " WHERE 1 = 1";
    const auto bind = [&params](SqlValue value) {
        params.push_back(std::move(value));
        return Param(params.size());
    };
    if (filter.fromDate && IsRecordDate(*filter.fromDate))
        where += " AND r.start_local >= " + bind(*filter.fromDate);
    if (filter.toDate && IsRecordDate(*filter.toDate))
        where += " AND r.start_local < " + bind(DayAfter(*filter.toDate));
    if (filter.text && !filter.text->empty()) {
        std::string like = "%";
        for (char c : *filter.text) {
            if (c == '%' || c == '_' || c == '!')
                like += '!';
            like += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        like += '%';
        const std::string pattern = bind(like);
        where += " AND (upper(r.device_id) LIKE " + pattern +
                 " ESCAPE '!' OR CAST(r.production_serial AS TEXT) LIKE " + pattern + " ESCAPE '!')";
    }
    if (filter.result)
        where += " AND r.result = " + bind(std::string(ResultName(*filter.result)));
    if (filter.key) {
        // The key as a serial only when it is all digits and fits one.
        const bool serial = !filter.key->empty() && filter.key->size() <= 18 &&
                            filter.key->find_first_not_of("0123456789") == std::string::npos;
        where += " AND (r.uuid = " + bind(*filter.key);
        if (serial)
            where += " OR r.production_serial = CAST(" + bind(*filter.key) + " AS BIGINT)";
        where += ")";
    }
    if (filter.operatorName)
        where += " AND r.operator_name = " + bind(*filter.operatorName);
    return where;
}

CalibrationRecord RecordFromRow(const SqlRow& row) {
    CalibrationRecord record;
    RecordHeader& h = record.header;
    h.uuid = Text(row[0]);
    h.productionSerial = Int(row[1]);
    h.started = {Text(row[2]), Text(row[3])};
    record.ended = {Text(row[4]), Text(row[5])};
    h.benchHost = Text(row[6]);
    h.programVersion = Text(row[7]);
    h.identity.deviceId = Text(row[8]);
    h.identity.boardSerialNumber = static_cast<std::uint32_t>(Int(row[9]));
    h.identity.firmwareVersion = Int32(row[10]);
    h.identity.editionCode = Int32(row[11]);
    h.selection.deviceTypeName = Text(row[12]);
    h.selection.deviceTypeCode = Int32(row[13]);
    h.selection.outputTypeName = Text(row[14]);
    h.selection.outputTypeCode = Int32(row[15]);
    h.selection.rangeName = Text(row[16]);
    h.selection.rangeCode = Int32(row[17]);
    h.selection.zeroSetValue = Int32(row[18]);
    h.selection.spanSetValue = Int32(row[19]);
    record.result = ResultFromName(Text(row[20])).value_or(RecordResult::Open);
    record.checkResult = CheckResultFromName(Text(row[22])).value_or(CheckResult::None);
    if (row[23])
        record.checkMaxError = Real(row[23]);
    h.operatorName = Text(row[24]);
    h.referenceIdentity = Text(row[25]);
    return record;
}

// A check point's row added to the checks of its record, which come in the
// order of their numbers and points.
void AddCheckPoint(std::vector<CheckRecord>& checks, const SqlRow& row) {
    const int seq = Int32(row[1]);
    if (checks.empty() || checks.back().seq != seq) {
        CheckRecord check;
        check.seq = seq;
        check.ended = {Text(row[3]), Text(row[4])};
        check.result = CheckResultFromName(Text(row[5])).value_or(CheckResult::Stopped);
        check.maxErrorPercent = Real(row[6]);
        checks.push_back(std::move(check));
    }
    CheckPointRecord point;
    point.point = Int32(row[2]);
    point.percent = Real(row[7]);
    point.ideal = Real(row[8]);
    if (row[9])
        point.reading = Real(row[9]);
    point.errorPercent = Real(row[10]);
    point.unit = Text(row[11]);
    point.verdict = Text(row[12]);
    point.takenByOperator = Int(row[13]) != 0;
    checks.back().points.push_back(std::move(point));
}

// The check points of the records `chosen` selects ("FROM records r WHERE ..."), by record.
bool SelectCheckPoints(SqlConnection& db, const std::string& chosen, const std::vector<SqlValue>& params,
                       std::map<std::string, std::vector<CheckRecord>>& checks) {
    std::vector<SqlRow> rows;
    if (!db.Exec(std::string("SELECT ") + CheckPointColumns + " FROM check_points c JOIN (SELECT r.uuid" +
                     chosen + ") p ON p.uuid = c.record_uuid ORDER BY c.record_uuid, c.check_seq, c.point",
                 params, &rows))
        return false;
    for (const SqlRow& row : rows)
        AddCheckPoint(checks[Text(row[0])], row);
    return true;
}

StepAttempt AttemptFromRow(const SqlRow& row) {
    StepAttempt a;
    a.seq = Int32(row[1]);
    a.step = StepFromName(Text(row[2])).value_or(CalibrationStep::Zero);
    a.sent = {Text(row[3]), Text(row[4])};
    a.ended = {Text(row[5]), Text(row[6])};
    a.outcome = OutcomeFromName(Text(row[7])).value_or(AttemptOutcome::Abandoned);
    a.errorCode = Int32(row[8]);
    a.readouts.measuredValue = Real(row[9]);
    a.readouts.unit = Text(row[10]);
    a.readouts.vinZero = Real(row[11]);
    a.readouts.vinSpan = Real(row[12]);
    a.readouts.scaleFactor = Real(row[13]);
    if (row[14])
        a.stability = Stability{Int(row[14]) != 0, Real(row[15])};
    return a;
}

} // namespace

std::vector<std::string> RecordSchema::Tables(const SqlDialect& dialect, bool withVerdict) {
    std::string verdict;
    if (withVerdict)
        for (const char* column : VerdictColumns)
            verdict += std::string(" ") + column + ",";
    const std::vector<std::pair<std::string, std::string>> words = {{"{if not exists}", dialect.ifNotExists},
                                                                    {"{row id}", dialect.rowId},
                                                                    {"{big integer}", dialect.bigInteger},
                                                                    {"{verdict}", verdict}};
    return {Filled(RecordsTable, words), Filled(RecordsIndex, words), Filled(AttemptsTable, words)};
}

std::vector<std::string> RecordSchema::Indexes(const SqlDialect& dialect) {
    const std::string create = std::string("CREATE INDEX ") + dialect.ifNotExists;
    return {create + "records_start_local ON records (start_local)",
            create + "records_bench_start ON records (bench_host, start_local)",
            create + "records_operator_start ON records (operator_name, start_local)",
            create + "records_result_start ON records (result, start_utc)",
            create + "records_serial ON records (production_serial)"};
}

std::string RecordSchema::CheckPointsTable(const SqlDialect& dialect) {
    return Filled(CheckPointsText, {{"{if not exists}", dialect.ifNotExists},
                                    {"{row id}", dialect.rowId},
                                    {"{big integer}", dialect.bigInteger}});
}

bool SqlRecordStore::Ready() {
    if (m_db && m_db->Usable())
        return true;
    m_db.reset();
    std::string reason;
    std::unique_ptr<SqlConnection> db = OpenConnection(reason);
    if (!db || !PrepareTables(*db, reason))
        return Fail(std::move(reason));
    m_db = std::move(db);
    return true;
}

bool SqlRecordStore::Within(bool snapshot, const std::function<bool(SqlConnection&)>& work) {
    if (!Ready())
        return false;
    const auto inside = [&] { return work(*m_db); };
    if (!(snapshot ? m_db->Snapshot(inside) : m_db->Transaction(inside))) {
        std::string reason = m_where + ": " + m_db->Error();
        if (!m_db->Usable())
            m_db.reset();
        return Fail(std::move(reason));
    }
    return true;
}

bool SqlRecordStore::OpenRecord(const RecordHeader& header) {
    return Write([&](SqlConnection& db) {
        return RecordSql::InsertRecord(db, header) && AlsoWrite(db, "open", header.uuid, 0);
    });
}

bool SqlRecordStore::AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) {
    return Write([&](SqlConnection& db) {
        return RecordSql::InsertAttempt(db, recordUuid, attempt) &&
               AlsoWrite(db, "attempt", recordUuid, attempt.seq);
    });
}

bool SqlRecordStore::CloseRecord(const std::string& recordUuid, RecordResult result,
                                 const RecordTime& ended) {
    return Write([&](SqlConnection& db) {
        return RecordSql::CloseRecord(db, recordUuid, result, ended) && AlsoWrite(db, "close", recordUuid, 0);
    });
}

bool SqlRecordStore::AppendCheck(const std::string& recordUuid, const CheckRecord& check) {
    return Write([&](SqlConnection& db) {
        return RecordSql::InsertCheck(db, recordUuid, check) && AlsoWrite(db, "check", recordUuid, check.seq);
    });
}

bool SqlRecordStore::Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) {
    return Read([&](SqlConnection& db) { return RecordSql::Select(db, filter, records); });
}

bool SqlRecordStore::ForEach(const RecordFilter& filter, const RecordVisitor& visit) {
    constexpr std::size_t Chunk = 500;
    bool stopped = false;
    const RecordVisitor watched = [&](const CalibrationRecord& record) {
        stopped = !visit(record);
        return !stopped;
    };
    if (Read([&](SqlConnection& db) { return RecordSql::SelectEach(db, filter, Chunk, watched); }))
        return true;
    return stopped ? Fail("the reader stopped") : false;
}

bool SqlRecordStore::Statistics(const StatisticsFilter& filter, RecordStatistics& statistics) {
    if (!IsRecordDate(filter.fromDate) || !IsRecordDate(filter.toDate))
        return Fail("the statistics want two dates YYYY-MM-DD, not \"" + filter.fromDate + "\" and \"" +
                    filter.toDate + "\"");
    return Read([&](SqlConnection& db) { return RecordSql::Statistics(db, filter, statistics); });
}

namespace RecordSql {

bool InsertRecord(SqlConnection& db, const RecordHeader& h) {
    return db.Exec(
        "INSERT INTO records (uuid, production_serial, start_utc, start_local, bench_host, "
        "program_version, device_id, board_serial, firmware_version, edition_code, "
        "device_type_name, device_type_code, output_type_name, output_type_code, range_name, "
        "range_code, zero_set_value, span_set_value, result, operator_name, reference_identity) VALUES "
        "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, 'open', $19, "
        "$20) ON CONFLICT (uuid) DO NOTHING",
        {h.uuid,
         Num(h.productionSerial),
         h.started.utc,
         h.started.local,
         h.benchHost,
         h.programVersion,
         h.identity.deviceId,
         Num(h.identity.boardSerialNumber),
         Num(h.identity.firmwareVersion),
         Num(h.identity.editionCode),
         h.selection.deviceTypeName,
         Num(h.selection.deviceTypeCode),
         h.selection.outputTypeName,
         Num(h.selection.outputTypeCode),
         h.selection.rangeName,
         Num(h.selection.rangeCode),
         Num(h.selection.zeroSetValue),
         Num(h.selection.spanSetValue),
         h.operatorName,
         h.referenceIdentity});
}

bool InsertAttempt(SqlConnection& db, const std::string& recordUuid, const StepAttempt& a) {
    SqlValue stable;
    SqlValue peak;
    if (a.stability) {
        stable = a.stability->stable ? "1" : "0";
        peak = Num(a.stability->peakToPeak);
    }
    return db.Exec("INSERT INTO attempts (record_uuid, seq, step, sent_utc, sent_local, ended_utc, "
                   "ended_local, outcome, error_code, measured_value, unit, vin_zero, vin_span, "
                   "scale_factor, stable, peak_to_peak) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
                   "$11, $12, $13, $14, $15, $16) ON CONFLICT (record_uuid, seq) DO NOTHING",
                   {recordUuid, Num(a.seq), StepName(a.step), a.sent.utc, a.sent.local, a.ended.utc,
                    a.ended.local, OutcomeName(a.outcome), Num(a.errorCode), Num(a.readouts.measuredValue),
                    a.readouts.unit, Num(a.readouts.vinZero), Num(a.readouts.vinSpan),
                    Num(a.readouts.scaleFactor), stable, peak});
}

bool CloseRecord(SqlConnection& db, const std::string& recordUuid, RecordResult result,
                 const RecordTime& ended) {
    return db.Exec("UPDATE records SET end_utc = $2, end_local = $3, result = $4 WHERE uuid = $1",
                   {recordUuid, ended.utc, ended.local, ResultName(result)});
}

bool InsertCheck(SqlConnection& db, const std::string& recordUuid, const CheckRecord& check) {
    const char* result = CheckResultName(check.result);
    for (const CheckPointRecord& p : check.points) {
        SqlValue reading;
        if (p.reading)
            reading = Num(*p.reading);
        if (!db.Exec("INSERT INTO check_points (record_uuid, check_seq, point, ended_utc, ended_local, "
                     "check_result, check_max_error, percent, ideal, reading, error_percent, unit, verdict, "
                     "by_operator) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14) "
                     "ON CONFLICT (record_uuid, check_seq, point) DO NOTHING",
                     {recordUuid, Num(check.seq), Num(p.point), check.ended.utc, check.ended.local, result,
                      Num(check.maxErrorPercent), Num(p.percent), Num(p.ideal), reading, Num(p.errorPercent),
                      p.unit, p.verdict, p.takenByOperator ? "1" : "0"}))
            return false;
    }
    // A check sent again after a later one leaves the record as the later one made it.
    return db.Exec("UPDATE records SET check_result = $2, check_max_error = CAST($3 AS DOUBLE PRECISION) "
                   "WHERE uuid = $1 AND NOT EXISTS (SELECT 1 FROM check_points c "
                   "WHERE c.record_uuid = $1 AND c.check_seq > CAST($4 AS INTEGER))",
                   {recordUuid, result, Num(check.maxErrorPercent), Num(check.seq)});
}

bool Select(SqlConnection& db, const RecordFilter& filter, std::vector<CalibrationRecord>& records) {
    std::vector<SqlValue> params;
    const std::string where = FilterWhere(filter, params);
    // A page: the same records for both selects, picked in the database.
    std::string page;
    if (filter.limit) {
        params.emplace_back(Num(*filter.limit));
        page = " LIMIT CAST(" + Param(params.size()) + " AS INTEGER)";
        params.emplace_back(Num(filter.offset));
        page += " OFFSET CAST(" + Param(params.size()) + " AS INTEGER)";
    }
    const std::string chosen =
        std::string(" FROM records r") + where + " ORDER BY r.start_utc DESC, r.id DESC" + page;
    std::vector<SqlRow> rows;
    if (!db.Exec(std::string("SELECT ") + RecordColumns + chosen, params, &rows))
        return false;
    std::vector<SqlRow> attemptRows;
    if (!db.Exec(std::string("SELECT ") + AttemptColumns + " FROM attempts a JOIN (SELECT r.uuid" + chosen +
                     ") p ON p.uuid = a.record_uuid ORDER BY a.record_uuid, a.seq",
                 params, &attemptRows))
        return false;
    std::map<std::string, std::vector<CheckRecord>> checks;
    if (!SelectCheckPoints(db, chosen, params, checks))
        return false;
    records.clear();
    records.reserve(rows.size());
    std::map<std::string, std::size_t> byUuid;
    for (const SqlRow& row : rows) {
        records.push_back(RecordFromRow(row));
        byUuid[records.back().header.uuid] = records.size() - 1;
    }
    for (const SqlRow& row : attemptRows) {
        const auto found = byUuid.find(Text(row[0]));
        if (found != byUuid.end())
            records[found->second].attempts.push_back(AttemptFromRow(row));
    }
    for (auto& [uuid, recordChecks] : checks) {
        const auto found = byUuid.find(uuid);
        if (found != byUuid.end())
            records[found->second].checks = std::move(recordChecks);
    }
    return true;
}

bool SelectEach(SqlConnection& db, const RecordFilter& filter, std::size_t chunk,
                const RecordVisitor& visit) {
    // Keyset paging on (start_utc, id): each chunk starts after the last
    // record of the one before, so no chunk costs more than its own rows.
    // Records that started in the same millisecond keep the order they were
    // written in.
    std::optional<std::pair<std::string, std::string>> after;
    for (;;) {
        std::vector<SqlValue> params;
        std::string chosen = std::string(" FROM records r") + FilterWhere(filter, params);
        if (after) {
            params.emplace_back(after->first);
            const std::string start = Param(params.size());
            params.emplace_back(after->second);
            chosen += " AND r.start_utc >= " + start + " AND (r.start_utc > " + start + " OR r.id > CAST(" +
                      Param(params.size()) + " AS BIGINT))";
        }
        // Numbered on from the last: PostgreSQL wants every number used.
        params.emplace_back(Num(chunk));
        chosen += " ORDER BY r.start_utc, r.id LIMIT CAST($" + Num(params.size()) + " AS INTEGER)";
        std::vector<SqlRow> rows;
        std::vector<SqlRow> attemptRows;
        std::map<std::string, std::vector<CheckRecord>> checks;
        if (!db.Exec(std::string("SELECT ") + RecordColumns + chosen, params, &rows) ||
            !db.Exec(std::string("SELECT ") + AttemptColumns + " FROM attempts a JOIN (SELECT r.uuid" +
                         chosen + ") p ON p.uuid = a.record_uuid ORDER BY a.record_uuid, a.seq",
                     params, &attemptRows) ||
            !SelectCheckPoints(db, chosen, params, checks))
            return false;
        std::map<std::string, std::vector<StepAttempt>> attempts;
        for (const SqlRow& row : attemptRows)
            attempts[Text(row[0])].push_back(AttemptFromRow(row));
        attemptRows.clear();
        for (const SqlRow& row : rows) {
            CalibrationRecord record = RecordFromRow(row);
            if (const auto found = attempts.find(record.header.uuid); found != attempts.end())
                record.attempts = std::move(found->second);
            if (const auto found = checks.find(record.header.uuid); found != checks.end())
                record.checks = std::move(found->second);
            if (!visit(record))
                return false;
        }
        if (rows.size() < chunk)
            return true;
        after = std::make_pair(Text(rows.back()[2]), Text(rows.back()[21]));
    }
}

bool SelectOne(SqlConnection& db, const std::string& recordUuid, CalibrationRecord& record) {
    std::vector<SqlRow> rows;
    if (!db.Exec(std::string("SELECT ") + RecordColumns + " FROM records r WHERE r.uuid = $1", {recordUuid},
                 &rows) ||
        rows.size() != 1)
        return false;
    record = RecordFromRow(rows.front());
    return true;
}

bool SelectAttempt(SqlConnection& db, const std::string& recordUuid, int seq, StepAttempt& attempt) {
    std::vector<SqlRow> rows;
    if (!db.Exec(std::string("SELECT ") + AttemptColumns +
                     " FROM attempts a WHERE a.record_uuid = $1 AND a.seq = $2",
                 {recordUuid, Num(seq)}, &rows) ||
        rows.size() != 1)
        return false;
    attempt = AttemptFromRow(rows.front());
    return true;
}

bool Statistics(SqlConnection& db, const StatisticsFilter& filter, RecordStatistics& statistics) {
    statistics = {};
    // The local start from the first day on and before the day after the
    // last: a range on the column itself, which its index serves.
    std::vector<SqlValue> params{filter.fromDate, DayAfter(filter.toDate)};
    std::string chosen = " FROM records r WHERE r.start_local >= $1 AND r.start_local < $2";
    if (filter.bench) {
        params.emplace_back(*filter.bench);
        chosen += " AND r.bench_host = " + Param(params.size());
    }
    if (filter.operatorName) {
        params.emplace_back(*filter.operatorName);
        chosen += " AND r.operator_name = " + Param(params.size());
    }
    std::vector<SqlRow> rows;
    if (!db.Exec("SELECT count(*),"
                 " coalesce(sum(CASE WHEN r.result = 'passed' THEN 1 ELSE 0 END), 0),"
                 " coalesce(sum(CASE WHEN r.result = 'failed' THEN 1 ELSE 0 END), 0),"
                 " coalesce(sum(CASE WHEN r.result = 'abandoned' THEN 1 ELSE 0 END), 0),"
                 " coalesce(sum(CASE WHEN r.result = 'open' THEN 1 ELSE 0 END), 0),"
                 " count(DISTINCT substr(r.start_local, 1, 13))" +
                     chosen,
                 params, &rows) ||
        rows.size() != 1)
        return false;
    statistics.records = Int(rows[0][0]);
    statistics.passed = Int(rows[0][1]);
    statistics.failed = Int(rows[0][2]);
    statistics.abandoned = Int(rows[0][3]);
    statistics.open = Int(rows[0][4]);
    statistics.workingHours = Int(rows[0][5]);

    rows.clear();
    if (!db.Exec("SELECT count(*)" + chosen +
                     " AND r.result = 'passed' AND NOT EXISTS (SELECT 1 FROM attempts a"
                     " WHERE a.record_uuid = r.uuid AND a.outcome = 'failed')",
                 params, &rows) ||
        rows.size() != 1)
        return false;
    statistics.passedFirstTime = Int(rows[0][0]);

    rows.clear();
    if (!db.Exec("SELECT a.step, a.error_code, count(*) FROM attempts a JOIN (SELECT r.uuid" + chosen +
                     ") p ON p.uuid = a.record_uuid WHERE a.outcome = 'failed'"
                     " GROUP BY a.step, a.error_code ORDER BY count(*) DESC, a.step, a.error_code",
                 params, &rows))
        return false;
    for (const SqlRow& row : rows) {
        const auto step = StepFromName(Text(row[0]));
        if (step)
            statistics.failures.push_back({*step, Int32(row[1]), Int(row[2])});
    }

    // The median: the middle one (or the two middle ones) of the passed
    // records' times in order, picked by the database.
    const std::string seconds = db.SecondsBetween("r.start_utc", "r.end_utc");
    const std::string passedChosen = chosen + " AND r.result = 'passed' AND r.end_utc IS NOT NULL";
    rows.clear();
    if (statistics.passed > 0) {
        if (!db.Exec("SELECT count(*)" + passedChosen, params, &rows) || rows.size() != 1)
            return false;
        const std::int64_t count = Int(rows[0][0]);
        if (count > 0) {
            std::vector<SqlValue> middle = params;
            middle.emplace_back(Num(count % 2 == 0 ? 2 : 1));
            const std::string limit = Param(middle.size());
            middle.emplace_back(Num((count - 1) / 2));
            rows.clear();
            if (!db.Exec("SELECT " + seconds + " AS s" + passedChosen + " ORDER BY s LIMIT CAST(" + limit +
                             " AS INTEGER) OFFSET CAST(" + Param(middle.size()) + " AS INTEGER)",
                         middle, &rows) ||
                rows.empty())
                return false;
            double sum = 0;
            for (const SqlRow& row : rows)
                sum += Real(row[0]);
            statistics.medianSeconds = sum / static_cast<double>(rows.size());
        }
    }

    rows.clear();
    if (!db.Exec("SELECT substr(r.start_local, 1, 10) AS d, count(*),"
                 " sum(CASE WHEN r.result = 'passed' THEN 1 ELSE 0 END),"
                 " sum(CASE WHEN r.result = 'failed' THEN 1 ELSE 0 END),"
                 " sum(CASE WHEN r.result = 'abandoned' THEN 1 ELSE 0 END)" +
                     chosen + " GROUP BY substr(r.start_local, 1, 10) ORDER BY d",
                 params, &rows))
        return false;
    for (const SqlRow& row : rows)
        statistics.days.push_back({Text(row[0]), Int(row[1]), Int(row[2]), Int(row[3]), Int(row[4])});
    return true;
}

bool SelectCheck(SqlConnection& db, const std::string& recordUuid, int seq, CheckRecord& check) {
    std::vector<SqlRow> rows;
    if (!db.Exec(std::string("SELECT ") + CheckPointColumns +
                     " FROM check_points c WHERE c.record_uuid = $1 AND c.check_seq = CAST($2 AS INTEGER) "
                     "ORDER BY c.point",
                 {recordUuid, Num(seq)}, &rows) ||
        rows.empty())
        return false;
    std::vector<CheckRecord> checks;
    for (const SqlRow& row : rows)
        AddCheckPoint(checks, row);
    check = std::move(checks.front());
    return true;
}

} // namespace RecordSql
