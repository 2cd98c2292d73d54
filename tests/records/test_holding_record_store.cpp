// Writes the store behind refuses (a full disk, a file that cannot be
// opened) are held in memory in their order and written once it takes them
// again: nothing is lost, and an attempt never lands before its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "records/holding_record_store.h"
#include "records/sqlite_record_store.h"
#include "support/record_samples.h"

namespace {

using Step = CalibrationStep;
using Outcome = AttemptOutcome;

// A real records file behind a gate: while shut (or once `allow` writes have
// gone through) every write is refused as a full disk refuses it.
class GatedStore : public RecordStore {
public:
    explicit GatedStore(const std::string& path) : m_file(path) {}

    // Pass() is asked first, so a refused write never touches the file. The message is the one the
    // test expects back from the store in front.
    bool OpenRecord(const RecordHeader& header) override {
        return Pass() ? Forward(m_file.OpenRecord(header)) : Fail("database or disk is full");
    }
    bool AppendAttempt(const std::string& uuid, const StepAttempt& attempt) override {
        return Pass() ? Forward(m_file.AppendAttempt(uuid, attempt)) : Fail("database or disk is full");
    }
    bool CloseRecord(const std::string& uuid, RecordResult result, const RecordTime& ended) override {
        return Pass() ? Forward(m_file.CloseRecord(uuid, result, ended)) : Fail("database or disk is full");
    }
    // Not gated and not counted against `allow`, so the test can look into the file even in the
    // cases that end with the gate shut.
    bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) override {
        return Forward(m_file.Query(filter, records));
    }

    // Takes precedence over `allow`: while it is set, nothing goes through and the count stays as
    // it is.
    bool shut = false;
    int allow = -1; // writes let through before the gate shuts again; -1: no limit

private:
    // Decides on one write and uses up one of the allowed ones. With `allow` at 2, two writes pass
    // as it falls to 1 and 0, and each later one is refused until the gate is set again. -1 meets
    // neither condition, so it never runs down.
    bool Pass() {
        if (shut || allow == 0)
            return false;
        if (allow > 0)
            --allow;
        return true;
    }
    // Passes on the file's own error as this store's, so that a real SQLite failure shows up in
    // the test's messages instead of being lost behind the gate.
    bool Forward(bool done) { return done || Fail(m_file.LastError()); }

    SqliteRecordStore m_file;
};

// One step of a case: a write (the record "a" or "b"), or the gate changed, or a retry.
struct Action {
    // `kind` comes first so that a case can be as short as {A::Open}, with the defaults below for
    // the rest.
    enum Kind { Open, Attempt, Close, Shut, Reopen, AllowThen, Retry } kind;
    // Retry and the gate actions ignore the record. Cases such as {A::Retry, 'a', 0, false} name
    // it only to reach `expect`.
    char record = 'a';
    int number = 0; // the attempt's seq; the writes allowed
    // What the call should return. The gate actions call no store method and always count as true,
    // so they must keep the default.
    bool expect = true;
};

struct HoldCase {
    // Used as the GoogleTest parameter name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<Action> actions;
    // Counts records, not writes: in ShutMidRecordHoldsTheNextRecordBehindIt four writes are held,
    // two for "a" and two for "b", which makes 2.
    std::size_t heldAtEnd;
    // What the file holds at the end: each record as its id, result and
    // attempts' seqs, in the order of the ids.
    std::vector<std::string> file;
};

// The ids differ only in their last letter, so sorting the lines by text puts "a" before "b".
std::string Uuid(char record) {
    return std::string("record-") + record;
}

class HoldingStore : public testing::TestWithParam<HoldCase> {};

// Plays the case's actions against the holding store and checks each return value as it goes. At
// the end it compares how many records are still held and what has really reached the file.
TEST_P(HoldingStore, KeepsRefusedWritesInOrderUntilTheStoreTakesThem) {
    // Declared before the store so that it is destroyed after it: the database file is closed
    // before its folder is removed.
    TempFolder folder;
    auto gated = std::make_unique<GatedStore>(folder.File("DVK3E.db"));
    // Taken before the pointer is moved away. The move hands over ownership but leaves the object
    // where it is, so the reference holds as long as `store` lives.
    GatedStore& gate = *gated;
    HoldingRecordStore store(std::move(gated));
    for (const Action& a : GetParam().actions) {
        bool done = true;
        switch (a.kind) {
        case Action::Open:
            // Each record gets the same device and start time; only the id tells them apart.
            done = store.OpenRecord(
                SampleHeader(Uuid(a.record), "0001A2B30000C4D5E6F70809", "2026-12-17 17:46:01"));
            break;
        case Action::Attempt:
            done = store.AppendAttempt(Uuid(a.record), SampleAttempt(a.number, Step::Zero, Outcome::Done));
            break;
        case Action::Close:
            // The local time can be any text, as the comparison below looks only at ids, results
            // and attempt numbers.
            done = store.CloseRecord(Uuid(a.record), RecordResult::Passed, {"2026-12-17T09:50:00.000Z", "x"});
            break;
        case Action::Shut:
            gate.shut = true;
            break;
        case Action::Reopen:
            gate.shut = false;
            // Needed after AllowThen, whose count may have run down to 0 and would go on refusing
            // writes with the gate open.
            gate.allow = -1;
            break;
        case Action::AllowThen:
            // Pass() looks at `shut` first, so the count would have no effect with the gate still
            // shut.
            gate.shut = false;
            gate.allow = a.number;
            break;
        case Action::Retry:
            // Expected true when nothing is left to write, even if nothing was held, as in
            // AllThrough; false when the gate stops it part of the way.
            done = store.Retry();
            break;
        }
        EXPECT_EQ(done, a.expect) << a.kind << " " << a.record << a.number;
        // The caller must see the refusal's own reason, also for a write that is held only because
        // earlier ones are waiting.
        if (!done) {
            EXPECT_EQ(store.LastError(), "database or disk is full");
        }
    }
    // Checked before the query, so it shows the state the actions left behind.
    EXPECT_EQ(store.HeldRecords(), GetParam().heldAtEnd);
    EXPECT_EQ(store.Holds(), GetParam().heldAtEnd > 0);

    std::vector<CalibrationRecord> records;
    // An empty filter asks for all records. Writes still held are not expected in the answer: the
    // mid-record case wants "record-a open 1" although attempt 2 and the close are waiting.
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    std::vector<std::string> file;
    for (const CalibrationRecord& record : records) {
        // Builds one line for each record, such as "record-a passed 1 2 3"; a record without
        // attempts ends after its result, as in "record-b open".
        std::string line = record.header.uuid + " " + ResultName(record.result);
        for (const StepAttempt& attempt : record.attempts)
            line += " " + std::to_string(attempt.seq);
        file.push_back(line);
    }
    // The order of the records in the answer is not what is tested here.
    std::sort(file.begin(), file.end());
    EXPECT_EQ(file, GetParam().file);
}

using A = Action;

// In ARetryCutShortKeepsTheRestInOrder five writes are held: open a, attempts 1 and 2, close a,
// open b. With two allowed, the first Retry writes the open and attempt 1, is refused at attempt 2
// and returns false. After Reopen the second Retry writes the other three, so the file ends with
// "record-a passed 1 2" and "record-b open". ARetryCutShortAndLeftSo stops after such a first
// Retry: only the opening of b is left, hence 1 held record.
INSTANTIATE_TEST_SUITE_P(Cases, HoldingStore,
                         testing::Values(HoldCase{"AllThrough",
                                                  {{A::Open}, {A::Attempt, 'a', 1}, {A::Close}, {A::Retry}},
                                                  0,
                                                  {"record-a passed 1"}},
                                         HoldCase{"ShutFromTheStartThenReopened",
                                                  {{A::Shut},
                                                   {A::Open, 'a', 0, false},
                                                   {A::Attempt, 'a', 1, false},
                                                   {A::Close, 'a', 0, false},
                                                   {A::Retry, 'a', 0, false},
                                                   {A::Reopen},
                                                   {A::Retry}},
                                                  0,
                                                  {"record-a passed 1"}},
                                         HoldCase{"ShutMidRecordHoldsTheNextRecordBehindIt",
                                                  {{A::Open},
                                                   {A::Attempt, 'a', 1},
                                                   {A::Shut},
                                                   {A::Attempt, 'a', 2, false},
                                                   {A::Close, 'a', 0, false},
                                                   {A::Open, 'b', 0, false},
                                                   {A::Attempt, 'b', 1, false},
                                                   {A::Retry, 'a', 0, false}},
                                                  2,
                                                  {"record-a open 1"}},
                                         HoldCase{"TheNextWriteAfterReopeningTakesTheHeldOnesFirst",
                                                  {{A::Open},
                                                   {A::Shut},
                                                   {A::Attempt, 'a', 1, false},
                                                   {A::Attempt, 'a', 2, false},
                                                   {A::Reopen},
                                                   {A::Attempt, 'a', 3},
                                                   {A::Close}},
                                                  0,
                                                  {"record-a passed 1 2 3"}},
                                         HoldCase{"ARetryCutShortKeepsTheRestInOrder",
                                                  {{A::Shut},
                                                   {A::Open, 'a', 0, false},
                                                   {A::Attempt, 'a', 1, false},
                                                   {A::Attempt, 'a', 2, false},
                                                   {A::Close, 'a', 0, false},
                                                   {A::Open, 'b', 0, false},
                                                   {A::AllowThen, 'a', 2},
                                                   {A::Retry, 'a', 0, false},
                                                   {A::Reopen},
                                                   {A::Retry}},
                                                  0,
                                                  {"record-a passed 1 2", "record-b open"}},
                                         HoldCase{"ARetryCutShortAndLeftSo",
                                                  {{A::Shut},
                                                   {A::Open, 'a', 0, false},
                                                   {A::Attempt, 'a', 1, false},
                                                   {A::Open, 'b', 0, false},
                                                   {A::AllowThen, 'a', 2},
                                                   {A::Retry, 'a', 0, false}},
                                                  1,
                                                  {"record-a open 1"}}),
                         [](const testing::TestParamInfo<HoldCase>& p) { return std::string(p.param.name); });

} // namespace
