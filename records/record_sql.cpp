#include "records/record_sql.h"

#include <cctype>
#include <chrono>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <utility>

#include "records/record_time.h"

// When begin itself fails no transaction is open, so it returns without a rollback. COMMIT is not
// tried after work has failed, and a COMMIT that fails is rolled back like failed work.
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
// The UNIQUE pair is what InsertAttempt names in its ON CONFLICT, so the two must change together.
// {verdict} brings its own commas, so filling it with nothing still leaves valid SQL.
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

// One row for a point, with the result, largest error and end time of its check repeated in each;
// AddCheckPoint folds them back into one check. A point without a reading has null there.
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

// The search goes on after the word just put in, so a word that holds its own name does not loop
// forever. A name not in the list stays in the text.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& words) {
    for (const auto& [name, word] : words)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + word.size()))
            text.replace(at, name.size(), word);
    return text;
}

// RecordFromRow reads these by position, so a column added in the middle shifts the numbers there.
// SelectEach also reads positions 2 (start_utc) and 21 (id) to find where its next chunk starts.
constexpr const char* RecordColumns =
    "r.uuid, r.production_serial, r.start_utc, r.start_local, r.end_utc, r.end_local, r.bench_host, "
    "r.program_version, r.device_id, r.board_serial, r.firmware_version, r.edition_code, "
    "r.device_type_name, r.device_type_code, r.output_type_name, r.output_type_code, r.range_name, "
    "r.range_code, r.zero_set_value, r.span_set_value, r.result, r.id, r.check_result, r.check_max_error, "
    "r.operator_name, r.reference_identity";

// The order is that of AttemptFromRow. Position 0 is used by AddAttemptsAndChecks to find the
// record.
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

// Seventeen significant digits bring a double back unchanged: 0.1 is written as
// 0.10000000000000001. The longest such text has 24 characters and fits the buffer.
std::string Num(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Null and empty text come out the same; a caller that must tell them apart tests the value
// itself.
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

// The date `days` after a "YYYY-MM-DD" (checked by the caller).
std::string DayAfter(const std::string& date, int days = 1) {
    using namespace std::chrono;
    // std::stoi throws on text that is not a number, which is why the date has to be checked
    // before.
    const year_month_day day{year{std::stoi(date.substr(0, 4))},
                             month{static_cast<unsigned>(std::stoi(date.substr(5, 2)))},
                             std::chrono::day{static_cast<unsigned>(std::stoi(date.substr(8, 2)))}};
    // The step is made in a count of days, so months, years and leap days carry: one day after
    // 2023-12-31 is 2024-01-01, and one day before 2024-03-01 is 2024-02-29.
    const year_month_day next{sys_days{day} + std::chrono::days{days}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()),
                  static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
    return text;
}

// Parameters count from 1, so after a push_back the size of the list is the number of the value
// just added.
std::string Param(std::size_t number) {
    return "$" + std::to_string(number);
}

// The characters of a UTF-8 text as SQLite reads them (its LIKE and its
// full-text tokenizers alike): a byte from 0xC0 up starts one, with the
// continuation bytes after it; any other byte is one.
std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead >= 0xC0)
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                ++i;
    }
    return count;
}

// Most records a text may be found in through the trigrams. A text in more
// of them (a few common characters: "000", a serial's first digits) is
// found faster by the narrow scan than by reading that many entries of the
// full-text index and then that many records.
constexpr int TrigramCandidates = 2000;

// The full-text query that finds `text` as it stands (a phrase: each
// character itself, a quote doubled), in the DeviceId alone or in the serial
// too; empty when the trigrams cannot find it (fewer than three characters,
// which hold no trigram, or a NUL, where SQLite's text ends) or find it in
// too many records for them to help.
std::string TrigramQuery(SqlConnection& db, const std::string& text, bool serialText) {
    if (!db.HasTrigramTable() || CharacterCount(text) < 3 || text.find('\0') != std::string::npos)
        return {};
    std::string phrase = serialText ? "\"" : "device_id : \"";
    for (char c : text) {
        if (c == '"')
            phrase += '"';
        phrase += c;
    }
    phrase += '"';
    std::vector<SqlRow> rows;
    if (!db.Exec("SELECT count(*) FROM (SELECT rowid FROM records_text WHERE records_text MATCH $1 LIMIT " +
                     std::to_string(TrigramCandidates + 1) + ")",
                 {phrase}, &rows) ||
        rows.size() != 1 || Int(rows.front().front()) > TrigramCandidates)
        return {};
    return phrase;
}

// The WHERE of a filter, holding only the conditions it sets (so that the
// databases can use their indexes on them), each value bound and numbered on
// from those already in `params`. Dates are a range on the local start; the
// text matches a part of the DeviceId (upper case, as shown) or of the
// production serial; the key is the uuid or the serial exactly.
std::string FilterWhere(SqlConnection& db, const RecordFilter& filter, std::vector<SqlValue>& params) {
    std::string where = " WHERE 1 = 1";
    const auto bind = [&params](SqlValue value) {
        params.push_back(std::move(value));
        return Param(params.size());
    };
    // A local date is less than a day from the UTC date of the same moment
    // (the clock's offsets run from -12 to +14 hours): the UTC start is
    // bounded too, a day either side, so that the index of the list's order
    // (start_utc, or result and start_utc) finds the range's newest records
    // without walking those after it.
    if (filter.fromDate && IsRecordDate(*filter.fromDate)) {
        where += " AND r.start_local >= " + bind(*filter.fromDate);
        where += " AND r.start_utc >= " + bind(DayAfter(*filter.fromDate, -1));
    }
    if (filter.toDate && IsRecordDate(*filter.toDate)) {
        where += " AND r.start_local < " + bind(DayAfter(*filter.toDate));
        where += " AND r.start_utc < " + bind(DayAfter(*filter.toDate, 2));
    }
    if (filter.text && !filter.text->empty()) {
        std::string like = "%";
        std::string upper;
        bool serialText = true;
        for (char c : *filter.text) {
            if (c == '%' || c == '_' || c == '!')
                like += '!';
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            like += upper.back();
            serialText = serialText && ((c >= '0' && c <= '9') || c == '-');
        }
        like += '%';
        // Where the database keeps the trigrams of the DeviceId and serial
        // (SQLite's full-text table), they name the few records that may
        // hold the text; the LIKE below then decides as it always did. The
        // trigrams fold case as far as Unicode does, more than LIKE, so they
        // never miss a record the LIKE finds.
        const std::string trigrams = TrigramQuery(db, upper, serialText);
        const std::string pattern = bind(like);
        // The text can match anywhere, so no index of its beginning finds
        // it: without the trigrams the records' ids are picked from a narrow
        // scan (the DeviceId and the serial only, an index of its own where
        // the database has one) rather than by reading every whole record.
        // A serial is digits: a text with anything else in it cannot be part
        // of one.
        where += " AND r.id IN (SELECT t.id FROM records t WHERE ";
        if (!trigrams.empty())
            where += "t.id IN (SELECT rowid FROM records_text WHERE records_text MATCH " + bind(trigrams) +
                     ") AND (";
        where += db.CaseFolded("t.device_id") + " LIKE " + pattern + " ESCAPE '!'";
        if (serialText)
            where += " OR CAST(t.production_serial AS TEXT) LIKE " + pattern + " ESCAPE '!'";
        where += trigrams.empty() ? ")" : "))";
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
    // Null until CloseRecord sets them, so an open record gets two empty texts.
    record.ended = {Text(row[4]), Text(row[5])};
    h.benchHost = Text(row[6]);
    h.programVersion = Text(row[7]);
    h.identity.deviceId = Text(row[8]);
    // Read as 64 bits and then narrowed, so serials above 2147483647 come through whole.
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
    // A name ResultFromName does not know is read as open rather than failing the whole query.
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
    // A new number starts a new check: rows numbered 1, 1, 2 give two checks, the first with two
    // points. Rows out of order would split a check, so the queries sort them.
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

StepAttempt AttemptFromRow(const SqlRow& row) {
    StepAttempt a;
    a.seq = Int32(row[1]);
    // An unknown step name falls back to the zero step, and an unknown outcome below to abandoned;
    // neither fails the read.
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
    // InsertAttempt writes both stability columns or neither, so the first tells whether there is
    // a verdict at all.
    if (row[14])
        a.stability = Stability{Int(row[14]) != 0, Real(row[15])};
    return a;
}

// The attempts and the checks of `records`, read by their uuids (bound), each
// put with its record in order.
bool AddAttemptsAndChecks(SqlConnection& db, std::vector<CalibrationRecord>& records) {
    // Without records the IN list would be empty, which PostgreSQL rejects.
    if (records.empty())
        return true;
    std::vector<SqlValue> uuids;
    uuids.reserve(records.size());
    std::string list;
    std::map<std::string, std::size_t> byUuid;
    for (std::size_t i = 0; i < records.size(); ++i) {
        uuids.emplace_back(records[i].header.uuid);
        // Three records give $1, $2, $3. The same list and values serve both queries below.
        list += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
        byUuid.emplace(records[i].header.uuid, i);
    }
    std::vector<SqlRow> rows;
    if (!db.Exec(std::string("SELECT ") + AttemptColumns + " FROM attempts a WHERE a.record_uuid IN (" +
                     list + ") ORDER BY a.record_uuid, a.seq",
                 uuids, &rows))
        return false;
    for (const SqlRow& row : rows) {
        if (const auto found = byUuid.find(Text(row[0])); found != byUuid.end())
            records[found->second].attempts.push_back(AttemptFromRow(row));
    }
    rows.clear();
    if (!db.Exec(std::string("SELECT ") + CheckPointColumns +
                     " FROM check_points c WHERE c.record_uuid IN (" + list +
                     ") ORDER BY c.record_uuid, c.check_seq, c.point",
                 uuids, &rows))
        return false;
    for (const SqlRow& row : rows) {
        if (const auto found = byUuid.find(Text(row[0])); found != byUuid.end())
            AddCheckPoint(records[found->second].checks, row);
    }
    return true;
}

} // namespace

// The statements come in the order they must run: the index and the attempts both refer to the
// records table.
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

// To be run once records has its operator_name column, which RecordsTable does not create. The
// indexes with start_local serve date ranges, alone or within a bench or operator; the one on
// result and start_utc serves a list of one result in its usual order.
std::vector<std::string> RecordSchema::Indexes(const SqlDialect& dialect) {
    const std::string create = std::string("CREATE INDEX ") + dialect.ifNotExists;
    return {create + "records_start_local ON records (start_local)",
            create + "records_bench_start ON records (bench_host, start_local)",
            create + "records_operator_start ON records (operator_name, start_local)",
            create + "records_result_start ON records (result, start_utc)",
            create + "records_serial ON records (production_serial)"};
}

namespace {

// The hours of the clock, "00" to "23": a column each in "record_days".
std::vector<std::string> Hours() {
    // Two digits, so that the texts compare equal to the hour cut out of start_local and make the
    // column names h00 to h23.
    std::vector<std::string> hours;
    for (int h = 0; h < 24; ++h) {
        char text[4];
        std::snprintf(text, sizeof text, "%02d", h);
        hours.emplace_back(text);
    }
    return hours;
}

// The same three columns, in the same order, as KeyOf gives values for.
constexpr const char* DayKey = "day, bench_host, operator_name";

// An upsert that adds `values` to the counts of a key: "INSERT ... SELECT
// <key>, <values> <from> ON CONFLICT (<key>) DO UPDATE SET n = table.n +
// excluded.n". `from` always has a WHERE, so that SQLite reads the ON
// CONFLICT as the upsert's.
std::string AddTo(const std::string& table, const std::string& keyColumns, const std::string& key,
                  const std::vector<std::pair<std::string, std::string>>& values, const std::string& from) {
    // For record_days with n_first and -1, a key already at 3 goes to 2 and its other counts stay.
    // A key without a row gets one, with the counts not named at their default. Names and values
    // are joined in as SQL, not bound, so they must come from the code itself.
    std::string columns;
    std::string selected;
    std::string set;
    for (const auto& [column, value] : values) {
        columns += ", " + column;
        selected += ", " + value;
        set += std::string(set.empty() ? "" : ", ") + column + " = " + table + "." + column + " + excluded." +
               column;
    }
    return "INSERT INTO " + table + " (" + keyColumns + columns + ") SELECT " + key + selected + " " + from +
           " ON CONFLICT (" + keyColumns + ") DO UPDATE SET " + set;
}

// The day is the first ten characters of start_local. The argument is the name a records row has
// in the statement, such as r.
std::string KeyOf(const std::string& row) {
    return "substr(" + row + ".start_local, 1, 10), " + row + ".bench_host, " + row + ".operator_name";
}

// With otherThan given, the attempt of that id is left out of the search.
std::string NoFailedAttempt(const std::string& uuid, const std::string& otherThan = {}) {
    return "NOT EXISTS (SELECT 1 FROM attempts f WHERE f.record_uuid = " + uuid +
           " AND f.outcome = 'failed'" + (otherThan.empty() ? "" : " AND f.id <> " + otherThan) + ")";
}

} // namespace

std::vector<std::string> RecordSchema::SummaryTables(const SqlDialect& dialect) {
    const std::string table = std::string("CREATE TABLE ") + dialect.ifNotExists;
    // The default matters: FirstPassShare names one count alone, so a new row must be able to fill
    // in the rest.
    const std::string count = std::string(" ") + dialect.bigInteger + " NOT NULL DEFAULT 0";
    std::string days = table +
                       "record_days (day TEXT NOT NULL, bench_host TEXT NOT NULL, operator_name TEXT "
                       "NOT NULL, n_records" +
                       count + ", n_passed" + count + ", n_failed" + count + ", n_abandoned" + count +
                       ", n_open" + count + ", n_first" + count;
    for (const std::string& hour : Hours())
        days += ", h" + hour + count;
    // The primary key is also the ON CONFLICT target of AddTo; the two lists of columns have to
    // agree.
    days += std::string(", PRIMARY KEY (day, bench_host, operator_name))") + dialect.keyedTable;
    return {days,
            table +
                "record_failures (day TEXT NOT NULL, bench_host TEXT NOT NULL, operator_name TEXT NOT "
                "NULL, step TEXT NOT NULL, error_code INTEGER NOT NULL, n_failed" +
                count + ", PRIMARY KEY (day, bench_host, operator_name, step, error_code))" +
                dialect.keyedTable,
            table +
                "record_times (day TEXT NOT NULL, bench_host TEXT NOT NULL, operator_name TEXT NOT NULL, "
                "duration_ms " +
                dialect.bigInteger + " NOT NULL, n_passed" + count +
                ", PRIMARY KEY (day, bench_host, operator_name, duration_ms))" + dialect.keyedTable};
}

// Gives the statements that add one record's share to the counts (sign 1) or take it out (sign
// -1). ms is an SQL expression for the record's duration, with {row} where the row's name goes.
// The share taken out must be worked out from the same values as the one added, or the counts
// drift.
std::vector<std::string> RecordSchema::RecordShare(const std::string& row, const char* sign,
                                                   const std::string& ms, bool failures) {
    const std::string s = sign;
    const auto when = [&](const std::string& condition) {
        return "CASE WHEN " + condition + " THEN " + s + " ELSE 0 END";
    };
    // A record counts in n_records and in the result it has now; n_first asks besides that none of
    // its attempts failed.
    std::vector<std::pair<std::string, std::string>> values{
        {"n_records", s},
        {"n_passed", when(row + ".result = 'passed'")},
        {"n_failed", when(row + ".result = 'failed'")},
        {"n_abandoned", when(row + ".result = 'abandoned'")},
        {"n_open", when(row + ".result = 'open'")},
        {"n_first", when(row + ".result = 'passed' AND " + NoFailedAttempt(row + ".uuid"))}};
    // Positions 12 and 13 hold the hour: a start_local that begins 2024-05-10 14 changes h14 and
    // adds 0 to the other hours.
    for (const std::string& hour : Hours())
        values.emplace_back("h" + hour, when("substr(" + row + ".start_local, 12, 2) = '" + hour + "'"));
    const std::string duration = Filled(ms, {{"{row}", row}});
    std::vector<std::string> statements{AddTo("record_days", DayKey, KeyOf(row), values, "WHERE 1 = 1"),
                                        AddTo("record_times", std::string(DayKey) + ", duration_ms",
                                              KeyOf(row) + ", " + duration, {{"n_passed", s}},
                                              "WHERE " + row + ".result = 'passed' AND " + row +
                                                  ".end_utc IS NOT NULL AND " + duration + " IS NOT NULL")};
    // Grouped by step and error code, so three failures of one kind change its count by 3, or by
    // -3 with sign -1.
    if (failures)
        statements.push_back(AddTo("record_failures", std::string(DayKey) + ", step, error_code",
                                   KeyOf(row) + ", a.step, a.error_code", {{"n_failed", s + " * count(*)"}},
                                   "FROM attempts a WHERE a.record_uuid = " + row +
                                       ".uuid AND a.outcome = 'failed' GROUP BY a.step, a.error_code"));
    return statements;
}

// Here row names an attempt, and the key comes from its record. An attempt that did not fail
// selects no row, so the statement changes nothing.
std::string RecordSchema::FailureShare(const std::string& row, const char* sign) {
    return AddTo("record_failures", std::string(DayKey) + ", step, error_code",
                 KeyOf("r") + ", " + row + ".step, " + row + ".error_code", {{"n_failed", sign}},
                 "FROM records r WHERE r.uuid = " + row + ".record_uuid AND " + row + ".outcome = 'failed'");
}

// Moves n_first for the attempt's record, if that has passed. The text in also is joined to the
// WHERE as it stands and has to begin with AND.
std::string RecordSchema::FirstPassShare(const std::string& row, const char* sign, const std::string& also) {
    return AddTo("record_days", DayKey, KeyOf("r"), {{"n_first", sign}},
                 "FROM records r WHERE r.uuid = " + row + ".record_uuid AND r.result = 'passed'" + also);
}

std::vector<std::string> RecordSchema::AttemptShare(const std::string& row, const char* sign) {
    // A failed attempt that is its record's only one takes the record off
    // (or, going, puts it back on) the passed first time.
    const std::string other = std::string(sign) == "1" ? "-1" : "1";
    // The attempt's own id is left out of the search, so the answer is the same whether or not its
    // row is in the table. With sign 1, the first failed attempt of a passed record gives n_failed
    // 1 and n_first -1; a second one leaves n_first alone.
    return {FailureShare(row, sign), FirstPassShare(row, other.c_str(),
                                                    " AND " + row + ".outcome = 'failed' AND " +
                                                        NoFailedAttempt("r.uuid", row + ".id"))};
}

// Builds the summaries anew from the records and attempts. The counts must come out as RecordShare
// with sign 1 would give them for the same records, so a change to one is needed in the other too.
std::vector<std::string> RecordSchema::SummaryFill(const std::string& ms) {
    const auto sumOf = [](const std::string& condition) {
        return "sum(CASE WHEN " + condition + " THEN 1 ELSE 0 END)";
    };
    // The columns here and the values below grow side by side; their order must match.
    std::string days = "INSERT INTO record_days (day, bench_host, operator_name, n_records, n_passed, "
                       "n_failed, n_abandoned, n_open, n_first";
    std::string values = "SELECT " + KeyOf("r") + ", count(*), " + sumOf("r.result = 'passed'") + ", " +
                         sumOf("r.result = 'failed'") + ", " + sumOf("r.result = 'abandoned'") + ", " +
                         sumOf("r.result = 'open'") + ", " +
                         sumOf("r.result = 'passed' AND " + NoFailedAttempt("r.uuid"));
    for (const std::string& hour : Hours()) {
        days += ", h" + hour;
        values += ", " + sumOf("substr(r.start_local, 12, 2) = '" + hour + "'");
    }
    const std::string group = " GROUP BY " + KeyOf("r");
    const std::string duration = Filled(ms, {{"{row}", "r"}});
    // The deletes come first: these are plain inserts, and a key left from before would break the
    // primary key.
    return {
        "DELETE FROM record_days",
        "DELETE FROM record_failures",
        "DELETE FROM record_times",
        days + ") " + values + " FROM records r" + group,
        "INSERT INTO record_failures (day, bench_host, operator_name, step, error_code, n_failed) SELECT " +
            KeyOf("r") +
            ", a.step, a.error_code, count(*) FROM attempts a JOIN records r ON r.uuid = "
            "a.record_uuid WHERE a.outcome = 'failed'" +
            group + ", a.step, a.error_code",
        "INSERT INTO record_times (day, bench_host, operator_name, duration_ms, n_passed) SELECT " +
            KeyOf("r") + ", " + duration + ", count(*) FROM records r WHERE r.result = 'passed' AND " +
            "r.end_utc IS NOT NULL AND " + duration + " IS NOT NULL" + group + ", " + duration};
}

std::vector<std::string> RecordSchema::DayTotals() {
    const std::string count = " INTEGER NOT NULL DEFAULT 0";
    std::vector<std::string> columns{"n_records", "n_passed", "n_failed", "n_abandoned", "n_open", "n_first"};
    for (const std::string& hour : Hours())
        columns.push_back("h" + hour);
    std::string table = "CREATE TABLE record_day_totals (day TEXT NOT NULL PRIMARY KEY";
    std::string names;
    std::string sums;
    for (const std::string& column : columns) {
        table += ", " + column + count;
        names += ", " + column;
        sums += ", sum(" + column + ")";
    }
    // A row of record_days added to its day's totals with `sign`.
    const auto add = [&](const std::string& row, const std::string& sign) {
        std::vector<std::pair<std::string, std::string>> values;
        for (const std::string& column : columns)
            values.emplace_back(column, sign + row + "." + column);
        return AddTo("record_day_totals", "day", row + ".day", values, "WHERE 1 = 1");
    };
    return {table + ") WITHOUT ROWID",
            "INSERT INTO record_day_totals (day" + names + ") SELECT day" + sums +
                " FROM record_days GROUP BY day",
            "CREATE TRIGGER record_days_totalled_insert AFTER INSERT ON record_days BEGIN " + add("NEW", "") +
                "; END",
            "CREATE TRIGGER record_days_totalled_delete AFTER DELETE ON record_days BEGIN " +
                add("OLD", "-") + "; END",
            "CREATE TRIGGER record_days_totalled_update AFTER UPDATE ON record_days BEGIN " +
                add("OLD", "-") + "; " + add("NEW", "") + "; END"};
}

// The table refers to records, which has to be there first.
std::string RecordSchema::CheckPointsTable(const SqlDialect& dialect) {
    return Filled(CheckPointsText, {{"{if not exists}", dialect.ifNotExists},
                                    {"{row id}", dialect.rowId},
                                    {"{big integer}", dialect.bigInteger}});
}

// Leaves a connection in m_db: the one in use while it is still usable, otherwise a new one with
// its tables prepared.
bool SqlRecordStore::Ready() {
    if (m_db && m_db->Usable())
        return true;
    m_db.reset();
    std::string reason;
    std::unique_ptr<SqlConnection> db = OpenConnection(reason);
    if (!db || !PrepareTables(*db, reason))
        return Fail(std::move(reason));
    // Kept only now: when the tables could not be prepared m_db stays empty, and the next call
    // starts again from opening.
    m_db = std::move(db);
    return true;
}

bool SqlRecordStore::Within(bool snapshot, const std::function<bool(SqlConnection&)>& work) {
    if (!Ready())
        return false;
    const auto inside = [&] { return work(*m_db); };
    if (!(snapshot ? m_db->Snapshot(inside) : m_db->Transaction(inside))) {
        // Read before the reset below, which destroys the connection that is asked for it.
        std::string reason = m_where + ": " + m_db->Error();
        // A connection that can still be used is kept after a failure; a lost one is dropped so
        // that Ready opens another next time.
        if (!m_db->Usable())
            m_db.reset();
        return Fail(std::move(reason));
    }
    return true;
}

// AlsoWrite follows once the row is in, inside the same Write, so a failure of either fails the
// work. Its number is 0 for the record itself and the seq of an attempt or a check in the methods
// below.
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
    // 1200 records are read as 500, 500 and 200, so one chunk is held at a time instead of the
    // whole answer.
    constexpr std::size_t Chunk = 500;
    // Tells a visitor that stopped from a database that failed: SelectEach returns false for both.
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
    // Both dates must hold, unlike in FilterWhere, which leaves a bad date out.
    if (!IsRecordDate(filter.fromDate) || !IsRecordDate(filter.toDate))
        return Fail("the statistics want two dates YYYY-MM-DD, not \"" + filter.fromDate + "\" and \"" +
                    filter.toDate + "\"");
    return Read([&](SqlConnection& db) { return RecordSql::Statistics(db, filter, statistics); });
}

namespace RecordSql {

// The result is written as open in the statement itself, so $19 and $20 go to the operator and the
// reference identity. The end columns stay null. A uuid already stored is left untouched, so a
// record sent twice stays as first written.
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
    // Left null for an attempt without stability, which AttemptFromRow reads back as none.
    SqlValue stable;
    SqlValue peak;
    if (a.stability) {
        stable = a.stability->stable ? "1" : "0";
        peak = Num(a.stability->peakToPeak);
    }
    // An attempt already stored under this number keeps its first values.
    return db.Exec("INSERT INTO attempts (record_uuid, seq, step, sent_utc, sent_local, ended_utc, "
                   "ended_local, outcome, error_code, measured_value, unit, vin_zero, vin_span, "
                   "scale_factor, stable, peak_to_peak) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
                   "$11, $12, $13, $14, $15, $16) ON CONFLICT (record_uuid, seq) DO NOTHING",
                   {recordUuid, Num(a.seq), StepName(a.step), a.sent.utc, a.sent.local, a.ended.utc,
                    a.ended.local, OutcomeName(a.outcome), Num(a.errorCode), Num(a.readouts.measuredValue),
                    a.readouts.unit, Num(a.readouts.vinZero), Num(a.readouts.vinSpan),
                    Num(a.readouts.scaleFactor), stable, peak});
}

// A uuid that is not stored updates no row, which SQL does not count as an error.
bool CloseRecord(SqlConnection& db, const std::string& recordUuid, RecordResult result,
                 const RecordTime& ended) {
    return db.Exec("UPDATE records SET end_utc = $2, end_local = $3, result = $4 WHERE uuid = $1",
                   {recordUuid, ended.utc, ended.local, ResultName(result)});
}

// A check without points still sets the record's result. A point that fails returns with the
// earlier ones already sent, so this belongs inside a transaction.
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
    const std::string where = FilterWhere(db, filter, params);
    // A page: the same records for both selects, picked in the database.
    std::string page;
    if (filter.limit) {
        params.emplace_back(Num(*filter.limit));
        page = " LIMIT CAST(" + Param(params.size()) + " AS INTEGER)";
        params.emplace_back(Num(filter.offset));
        page += " OFFSET CAST(" + Param(params.size()) + " AS INTEGER)";
    }
    // The page's ids are picked first, from an index alone where one covers
    // the filter and the order (SQLite's records_start, whose entries hold
    // the row id; PostgreSQL's records_start_id), so that the records a
    // later page skips are never read whole; then only the page's records.
    const std::string order = " ORDER BY r.start_utc DESC, r.id DESC";
    const std::string chosen =
        " FROM records r WHERE r.id IN (SELECT r.id FROM records r" + where + order + page + ")" + order;
    std::vector<SqlRow> rows;
    if (!db.Exec(std::string("SELECT ") + RecordColumns + chosen, params, &rows))
        return false;
    records.clear();
    records.reserve(rows.size());
    for (const SqlRow& row : rows)
        records.push_back(RecordFromRow(row));
    // The page's attempts and checks by its records' uuids: the filter is
    // worked out once.
    return AddAttemptsAndChecks(db, records);
}

bool SelectEach(SqlConnection& db, const RecordFilter& filter, std::size_t chunk,
                const RecordVisitor& visit) {
    // Keyset paging on (start_utc, id): each chunk starts after the last
    // record of the one before, so no chunk costs more than its own rows.
    // Records that started in the same millisecond keep the order they were
    // written in.
    std::optional<std::pair<std::string, std::string>> after;
    // The chunk before, being visited while this one is read: the database
    // and the visitor (an export's rows and file) work at once instead of
    // taking turns. Each visit has ended before the next begins.
    std::future<bool> visiting;
    const auto visitedBefore = [&visiting] { return !visiting.valid() || visiting.get(); };
    for (;;) {
        std::vector<SqlValue> params;
        std::string chosen = std::string(" FROM records r") + FilterWhere(db, filter, params);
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
        std::vector<CalibrationRecord> records;
        bool read = db.Exec(std::string("SELECT ") + RecordColumns + chosen, params, &rows);
        if (read) {
            records.reserve(rows.size());
            for (const SqlRow& row : rows)
                records.push_back(RecordFromRow(row));
            read = AddAttemptsAndChecks(db, records);
        }
        if (!visitedBefore() || !read)
            return false;
        const bool last = rows.size() < chunk;
        if (!last)
            after = std::make_pair(Text(rows.back()[2]), Text(rows.back()[21]));
        visiting = std::async(std::launch::async, [&visit, chunkRecords = std::move(records)] {
            for (const CalibrationRecord& record : chunkRecords) {
                if (!visit(record))
                    return false;
            }
            return true;
        });
        if (last)
            return visiting.get();
    }
}

// Reads the record without its attempts and checks. An unknown uuid gives the same false as a
// failed query, and record is then unchanged.
bool SelectOne(SqlConnection& db, const std::string& recordUuid, CalibrationRecord& record) {
    std::vector<SqlRow> rows;
    if (!db.Exec(std::string("SELECT ") + RecordColumns + " FROM records r WHERE r.uuid = $1", {recordUuid},
                 &rows) ||
        rows.size() != 1)
        return false;
    record = RecordFromRow(rows.front());
    return true;
}

// The pair of uuid and seq is unique, so there is one row or none; none returns false and leaves
// attempt alone.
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
    // Read from the counts the triggers keep per day, bench and operator
    // (RecordSchema::SummaryTables): the days from the first on and before
    // the day after the last, which their keys serve.
    std::vector<SqlValue> params{filter.fromDate, DayAfter(filter.toDate)};
    std::string chosen = " WHERE s.day >= $1 AND s.day < $2";
    if (filter.bench) {
        params.emplace_back(*filter.bench);
        chosen += " AND s.bench_host = " + Param(params.size());
    }
    if (filter.operatorName) {
        params.emplace_back(*filter.operatorName);
        chosen += " AND s.operator_name = " + Param(params.size());
    }
    // Per day, and the hours of its clock in which a record started.
    std::string hours;
    for (const std::string& hour : Hours())
        hours +=
            std::string(hours.empty() ? "" : " + ") + "CASE WHEN sum(s.h" + hour + ") > 0 THEN 1 ELSE 0 END";
    // Every bench and operator: the day's totals where the database keeps
    // them (a row a day instead of one per bench and operator of the day).
    const bool totals = !filter.bench && !filter.operatorName && db.HasDayTotals();
    std::vector<SqlRow> rows;
    if (!db.Exec("SELECT s.day, sum(s.n_records), sum(s.n_passed), sum(s.n_failed), sum(s.n_abandoned), "
                 "sum(s.n_open), sum(s.n_first), " +
                     hours + (totals ? " FROM record_day_totals s" : " FROM record_days s") + chosen +
                     " GROUP BY s.day HAVING sum(s.n_records) > 0 ORDER BY s.day",
                 params, &rows))
        return false;
    for (const SqlRow& row : rows) {
        RecordStatistics::Day day{Text(row[0]), Int(row[1]), Int(row[2]), Int(row[3]), Int(row[4])};
        statistics.records += day.records;
        statistics.passed += day.passed;
        statistics.failed += day.failed;
        statistics.abandoned += day.abandoned;
        statistics.open += Int(row[5]);
        statistics.passedFirstTime += Int(row[6]);
        statistics.workingHours += Int(row[7]);
        statistics.days.push_back(std::move(day));
    }

    rows.clear();
    if (!db.Exec("SELECT s.step, s.error_code, sum(s.n_failed) FROM record_failures s" + chosen +
                     " GROUP BY s.step, s.error_code HAVING sum(s.n_failed) > 0"
                     " ORDER BY sum(s.n_failed) DESC, s.step, s.error_code",
                 params, &rows))
        return false;
    for (const SqlRow& row : rows) {
        const auto step = StepFromName(Text(row[0]));
        if (step)
            statistics.failures.push_back({*step, Int32(row[1]), Int(row[2])});
    }

    // The median: the middle one (or the two middle ones) of the passed
    // records' times, to the millisecond, found in the count of records per
    // time: the first time whose running count reaches the middle.
    if (statistics.passed > 0) {
        rows.clear();
        if (!db.Exec("SELECT coalesce(sum(s.n_passed), 0) FROM record_times s" + chosen, params, &rows) ||
            rows.size() != 1)
            return false;
        const std::int64_t count = Int(rows[0][0]);
        if (count > 0) {
            const std::int64_t lower = (count - 1) / 2 + 1; // ranks from 1
            const std::int64_t upper = count / 2 + 1;
            std::vector<SqlValue> middle = params;
            middle.emplace_back(Num(lower));
            rows.clear();
            if (!db.Exec("SELECT t.duration_ms, t.upto FROM (SELECT s.duration_ms, sum(sum(s.n_passed)) OVER "
                         "(ORDER BY s.duration_ms) AS upto FROM record_times s" +
                             chosen +
                             " GROUP BY s.duration_ms HAVING sum(s.n_passed) > 0) t WHERE t.upto >= "
                             "CAST(" +
                             Param(middle.size()) + " AS BIGINT) ORDER BY t.duration_ms LIMIT 2",
                         middle, &rows) ||
                rows.empty())
                return false;
            const double first = Real(rows[0][0]);
            const double second =
                count % 2 != 0 || Int(rows[0][1]) >= upper || rows.size() < 2 ? first : Real(rows[1][0]);
            statistics.medianSeconds = (first + second) / 2.0 / 1000.0;
        }
    }
    return true;
}

// A check stored without points has no rows here, so it returns false like one that does not
// exist.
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
    // The query asks for one number, so AddCheckPoint has made a single check.
    check = std::move(checks.front());
    return true;
}

} // namespace RecordSql
