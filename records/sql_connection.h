#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The little of a SQL database the record stores need, so that SQLite and
// PostgreSQL run the same statements. Values travel as text, NULL as empty
// optionals; every value is bound, never written into the statement.
using SqlValue = std::optional<std::string>;
using SqlRow = std::vector<SqlValue>;

class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    // One statement, its values bound as $1, $2, ... in order. The rows of
    // its result go to `rows` when given.
    virtual bool Exec(const std::string& sql, const std::vector<SqlValue>& params = {},
                      std::vector<SqlRow>* rows = nullptr) = 0;
    // Why the last failed statement failed.
    const std::string& Error() const { return m_error; }

    // The expression for the seconds from one UTC text (ISO-8601, as the
    // records keep it) to another, in the database's own words.
    virtual std::string SecondsBetween(const std::string& from, const std::string& to) const {
        return "((julianday(" + to + ") - julianday(" + from + ")) * 86400.0)";
    }

    // `column` in one case for a LIKE of an upper-case pattern. SQLite's LIKE
    // already folds the case of ASCII letters, as far as its upper() does.
    virtual std::string CaseFolded(const std::string& column) const { return column; }

    // Whether the database keeps "records_text": a full-text table of
    // trigrams of each record's DeviceId and serial as text (its rowid the
    // record's id, its columns "device_id" and "serial"), which finds the
    // records holding a text of three characters or more without reading
    // the others (SQLite's FTS5).
    virtual bool HasTrigramTable() const { return false; }

    // Whether the database keeps "record_day_totals" (RecordSchema::DayTotals).
    virtual bool HasDayTotals() const { return false; }

    // False once the connection is lost for good (a server gone away).
    virtual bool Usable() const { return true; }

    // Runs `work` inside one write transaction: committed when it returns
    // true, rolled back otherwise (and then Error() tells why).
    bool Transaction(const std::function<bool()>& work) { return Run(WriteBegin(), work); }
    // The same for reads that must see one moment of the database.
    bool Snapshot(const std::function<bool()>& work) { return Run(ReadBegin(), work); }

protected:
    virtual const char* WriteBegin() const { return "BEGIN"; }
    virtual const char* ReadBegin() const { return "BEGIN"; }
    bool Failed(std::string reason) {
        m_error = std::move(reason);
        return false;
    }

private:
    bool Run(const char* begin, const std::function<bool()>& work);

    std::string m_error;
};
