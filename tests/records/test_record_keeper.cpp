// The keeper followed through whole calibrations as the program reports them:
// what is recorded, when a record closes and how, and which serial each
// record keeps. The records go to a real SQLite file and are read back from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "records/record_keeper.h"
#include "records/sqlite_record_store.h"
#include "support/record_samples.h"

namespace {

using Step = CalibrationStep;
using Outcome = AttemptOutcome;

// Both ids must be defined above Cases: namespace-scope strings are built in order of definition,
// and the table copies BoardA and BoardB into its events and expected records while it is itself
// being built.
const std::string BoardA = "0001A2B30000C4D5E6F70809";
const std::string BoardB = "00FFEE110022DD3300CC4400";

// One kind for each keeper call the sequence test can make. A new kind also needs its own case in
// the switch of RecordsWhatHappened, which has no default and would pass over the event without a
// word.
enum class Kind { Sent, Done, Failed, Disconnect, Seen, GivenUp };

// A call to the keeper written as data. The defaults let the helpers below name just the fields
// their kind uses. The switch reads deviceId for Sent and Seen and code for Failed, so a BoardA
// left in a Done or Disconnect event has no effect.
struct Event {
    Kind kind;
    Step step = Step::Zero;
    std::string deviceId = BoardA;
    int code = 0;
};

Event Sent(Step step, const std::string& id = BoardA) {
    return {Kind::Sent, step, id};
}
Event Done(Step step) {
    return {Kind::Done, step};
}
Event Failed(Step step, int code) {
    return {Kind::Failed, step, BoardA, code};
}
Event Disconnect() {
    return {Kind::Disconnect};
}
// Step::Zero merely fills the place before the id in the aggregate; a Seen event hands on nothing
// but the device id.
Event Seen(const std::string& id) {
    return {Kind::Seen, Step::Zero, id};
}
Event GivenUp() {
    return {Kind::GivenUp};
}

// The code is compared for all outcomes, so an attempt that was done or abandoned has to read back
// with 0. A failure may carry 0 as well, as the last burn-again record does: the outcome marks the
// failure, not the code.
struct ExpectedAttempt {
    Step step;
    Outcome outcome;
    int code = 0;
};

// What one record must read back as. Attempts stand in the order they were sent, since the test
// expects seq 1, 2, 3 and so on by position.
struct ExpectedRecord {
    std::string deviceId;
    std::int64_t serial;
    RecordResult result;
    std::vector<ExpectedAttempt> attempts;
    // The OTP write sent again to a transmitter that passed: its pass does not move the serial on.
    bool burnAgain = false;
};

// Eight events that make one passed record: each step is sent and answered before the next. The id
// goes with the Sent events alone, because StepDone takes no device and its answer belongs to the
// step in flight.
std::vector<Event> FullRun(const std::string& id = BoardA) {
    return {Sent(Step::Zero, id),       Done(Step::Zero),       Sent(Step::Span, id), Done(Step::Span),
            Sent(Step::Correction, id), Done(Step::Correction), Sent(Step::Otp, id),  Done(Step::Otp)};
}

// The attempts FullRun leaves behind. Sent and Done of a step fold into one attempt, so its eight
// events come back as four.
std::vector<ExpectedAttempt> FullRunAttempts() {
    return {{Step::Zero, Outcome::Done},
            {Step::Span, Outcome::Done},
            {Step::Correction, Outcome::Done},
            {Step::Otp, Outcome::Done}};
}

// Takes the first list by value so that it can append to its own copy and return it, leaving the
// caller's lists alone.
std::vector<Event> Join(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the table: the name labels the generated test, the events are played in order, and
// the records are all that may be in the store afterwards, so one record too many fails the row as
// well.
struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<ExpectedRecord> records; // oldest first
};

// The serial in the snapshots until a pass moves it on. A record that is abandoned or failed does
// not use it up, which is why BoardB gets the same number after an abandoned BoardA, but 461230002
// after a passed one.
constexpr std::int64_t FirstSerial = 461230001;

// Each row gives the calls and then the records they must leave. For example, Sent(Zero),
// Sent(Zero), Done(Zero) gives one open record with two attempts: the second send ends the first
// attempt as Abandoned, and the answer goes to the second. A give-up closes the record, yet a
// later step on the same transmitter opens another one, while a Span sent to BoardB at that point
// opens none. A give-up with an OTP write in flight leaves the record open until the answer, which
// then sets its result.
const Case Cases[] = {
    {"full pass", FullRun(), {{BoardA, FirstSerial, RecordResult::Passed, FullRunAttempts()}}},
    {"a failed step and its repeat",
     {Sent(Step::Zero), Done(Step::Zero), Sent(Step::Span), Failed(Step::Span, 0x12), Sent(Step::Span),
      Done(Step::Span), Sent(Step::Correction), Done(Step::Correction), Sent(Step::Otp), Done(Step::Otp)},
     {{BoardA,
       FirstSerial,
       RecordResult::Passed,
       {{Step::Zero, Outcome::Done},
        {Step::Span, Outcome::Failed, 0x12},
        {Step::Span, Outcome::Done},
        {Step::Correction, Outcome::Done},
        {Step::Otp, Outcome::Done}}}}},
    {"disconnect mid-calibration",
     {Sent(Step::Zero), Done(Step::Zero), Sent(Step::Span), Disconnect()},
     {{BoardA,
       FirstSerial,
       RecordResult::Abandoned,
       {{Step::Zero, Outcome::Done}, {Step::Span, Outcome::Abandoned}}}}},
    {"a second transmitter after the first was abandoned",
     Join({Sent(Step::Zero), Done(Step::Zero), Seen(BoardB)}, FullRun(BoardB)),
     {{BoardA, FirstSerial, RecordResult::Abandoned, {{Step::Zero, Outcome::Done}}},
      {BoardB, FirstSerial, RecordResult::Passed, FullRunAttempts()}}},
    {"a second transmitter whose zero step is the first sign of it",
     Join({Sent(Step::Zero), Done(Step::Zero), Sent(Step::Span)}, FullRun(BoardB)),
     {{BoardA,
       FirstSerial,
       RecordResult::Abandoned,
       {{Step::Zero, Outcome::Done}, {Step::Span, Outcome::Abandoned}}},
      {BoardB, FirstSerial, RecordResult::Passed, FullRunAttempts()}}},
    {"two transmitters passed in a row take consecutive serials",
     Join(FullRun(BoardA), FullRun(BoardB)),
     {{BoardA, FirstSerial, RecordResult::Passed, FullRunAttempts()},
      {BoardB, FirstSerial + 1, RecordResult::Passed, FullRunAttempts()}}},
    {"a failed OTP write ends the record as failed",
     {Sent(Step::Zero), Done(Step::Zero), Sent(Step::Span), Done(Step::Span), Sent(Step::Correction),
      Done(Step::Correction), Sent(Step::Otp), Failed(Step::Otp, 0x31)},
     {{BoardA,
       FirstSerial,
       RecordResult::Failed,
       {{Step::Zero, Outcome::Done},
        {Step::Span, Outcome::Done},
        {Step::Correction, Outcome::Done},
        {Step::Otp, Outcome::Failed, 0x31}}}}},
    {"a step sent again before its answer, the record still open",
     {Sent(Step::Zero), Sent(Step::Zero), Done(Step::Zero)},
     {{BoardA,
       FirstSerial,
       RecordResult::Open,
       {{Step::Zero, Outcome::Abandoned}, {Step::Zero, Outcome::Done}}}}},
    {"a transmitter burned again after its pass gets a record of that burn, with its serial",
     Join(FullRun(BoardA), {Sent(Step::Otp), Done(Step::Otp), Sent(Step::Otp), Failed(Step::Otp, 0)}),
     {{BoardA, FirstSerial, RecordResult::Passed, FullRunAttempts()},
      {BoardA, FirstSerial, RecordResult::Passed, {{Step::Otp, Outcome::Done}}, true},
      {BoardA, FirstSerial, RecordResult::Failed, {{Step::Otp, Outcome::Failed}}, true}}},
    {"an OTP write to another transmitter with no record open is not recorded",
     Join(FullRun(BoardA), {Sent(Step::Otp, BoardB), Done(Step::Otp)}),
     {{BoardA, FirstSerial, RecordResult::Passed, FullRunAttempts()}}},
    {"a calibration given up after its span step was sent",
     {GivenUp(), Sent(Step::Zero), Done(Step::Zero), Sent(Step::Span), GivenUp(), Done(Step::Span),
      GivenUp()},
     {{BoardA,
       FirstSerial,
       RecordResult::Abandoned,
       {{Step::Zero, Outcome::Done}, {Step::Span, Outcome::Abandoned}}}}},
    {"a calibration given up and gone on with by hand goes on in a record of its own",
     {Sent(Step::Zero), Done(Step::Zero), Sent(Step::Span), Done(Step::Span), GivenUp(),
      Sent(Step::Correction), Done(Step::Correction), Sent(Step::Otp), Done(Step::Otp)},
     {{BoardA,
       FirstSerial,
       RecordResult::Abandoned,
       {{Step::Zero, Outcome::Done}, {Step::Span, Outcome::Done}}},
      {BoardA,
       FirstSerial,
       RecordResult::Passed,
       {{Step::Correction, Outcome::Done}, {Step::Otp, Outcome::Done}}}}},
    {"an OTP write in flight when the calibration is given up ends the record itself",
     {Sent(Step::Zero), Done(Step::Zero), Sent(Step::Span), Done(Step::Span), Sent(Step::Correction),
      Done(Step::Correction), Sent(Step::Otp), GivenUp(), Failed(Step::Otp, 0x31)},
     {{BoardA,
       FirstSerial,
       RecordResult::Failed,
       {{Step::Zero, Outcome::Done},
        {Step::Span, Outcome::Done},
        {Step::Correction, Outcome::Done},
        {Step::Otp, Outcome::Failed, 0x31}}}}},
    {"after a give-up another transmitter, or a zero step, starts afresh",
     {Sent(Step::Zero), Done(Step::Zero), GivenUp(), Sent(Step::Span, BoardB), Sent(Step::Zero),
      Done(Step::Zero), GivenUp(), Sent(Step::Zero), Done(Step::Zero)},
     {{BoardA, FirstSerial, RecordResult::Abandoned, {{Step::Zero, Outcome::Done}}},
      {BoardA, FirstSerial, RecordResult::Abandoned, {{Step::Zero, Outcome::Done}}},
      {BoardA, FirstSerial, RecordResult::Open, {{Step::Zero, Outcome::Done}}}}},
    {"outcomes of steps not in flight and steps sent with no record are not recorded",
     {Sent(Step::Span), Done(Step::Span), Sent(Step::Zero), Done(Step::Span), Done(Step::Zero),
      Done(Step::Zero), Seen("000000000000000000000000"), Disconnect()},
     {{BoardA, FirstSerial, RecordResult::Abandoned, {{Step::Zero, Outcome::Done}}}}},
};

// Holds no state of its own: each row builds a fresh folder, store and keeper inside the test
// body, so rows cannot affect one another.
class KeeperSequence : public testing::TestWithParam<Case> {};

// Plays the row's events into a keeper over a real file, then reads the file back and compares it
// record by record and attempt by attempt, and last checks the reported passes and whether a
// record is still open.
TEST_P(KeeperSequence, RecordsWhatHappened) {
    const Case& c = GetParam();
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    auto now = std::chrono::system_clock::from_time_t(1797500000);
    // Each reading of the clock moves it on by one second, so two stamps taken one after the other
    // are never equal. With a clock that stood still, the strict comparison of sent and ended
    // times further down would fail.
    RecordKeeper keeper(store, "bench-3", "1.0.0", [&] { return now += std::chrono::seconds(1); });
    // No serial source is set in this test, so a new record takes its serial from the snapshot,
    // which is built from this variable when a step is sent.
    std::int64_t serial = FirstSerial;
    std::vector<std::int64_t> passed;
    // Has to run before the next StepSent, or the second of two passed transmitters would get the
    // first one's serial. After a pass the snapshots carry 461230002, yet a burn again of BoardA
    // must still be recorded under 461230001, so that serial cannot come from the snapshot.
    keeper.SetOnPassed([&](std::int64_t s) {
        passed.push_back(s);
        serial = s + 1; // as the program advances SerialNoIndex
    });
    std::vector<std::string> storeErrors;
    keeper.SetOnStoreError([&](const std::string& reason) { storeErrors.push_back(reason); });

    for (const Event& e : c.events) {
        switch (e.kind) {
        case Kind::Sent:
            keeper.StepSent(e.step, SampleSnapshot(e.deviceId, serial));
            break;
        case Kind::Done:
            // Stability is handed over with a finished step and not with a failed one, which is
            // what the has_value check on each attempt relies on.
            keeper.StepDone(e.step, {4.001, "mA", 0.5, 2.5, 1.5}, Stability{true, 0.002});
            break;
        case Kind::Failed:
            keeper.StepFailed(e.step, e.code, {3.5, "mA", 0.5, 2.5, 1.5});
            break;
        case Kind::Disconnect:
            keeper.Disconnected();
            break;
        case Kind::Seen:
            keeper.DeviceSeen(e.deviceId);
            break;
        case Kind::GivenUp:
            keeper.GivenUp();
            break;
        }
    }

    EXPECT_TRUE(storeErrors.empty());
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    // Stops the test on a wrong count, because the loop below indexes both lists and would
    // otherwise read outside the shorter one.
    ASSERT_EQ(records.size(), c.records.size());
    std::vector<std::int64_t> expectedPassed;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        const ExpectedRecord& want = c.records[i];
        // Turns the newest-first answer round to match the table: with three records, i = 0 reads
        // records[2] and i = 2 reads records[0].
        const CalibrationRecord& got = records[records.size() - 1 - i]; // the store gives newest first
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(got.header.identity.deviceId, want.deviceId);
        EXPECT_EQ(got.header.productionSerial, want.serial);
        EXPECT_EQ(got.result, want.result);
        EXPECT_EQ(got.header.benchHost, "bench-3");
        EXPECT_EQ(got.header.selection.rangeName, "4-20mA");
        // The end time is empty exactly while the record is open; passed, failed and abandoned
        // records all carry one.
        EXPECT_EQ(got.ended.utc.empty(), want.result == RecordResult::Open);
        // Stops here on a wrong count, since the loop indexes got.attempts by the expected
        // positions.
        ASSERT_EQ(got.attempts.size(), want.attempts.size());
        for (std::size_t a = 0; a < want.attempts.size(); ++a) {
            const StepAttempt& attempt = got.attempts[a];
            EXPECT_EQ(attempt.seq, static_cast<int>(a) + 1);
            EXPECT_EQ(attempt.step, want.attempts[a].step) << a;
            EXPECT_EQ(attempt.outcome, want.attempts[a].outcome) << a;
            EXPECT_EQ(attempt.errorCode, want.attempts[a].code) << a;
            // Compares text, which works because the UTC stamps have a fixed width and run from
            // year down to milliseconds. It also needs an end time on each attempt: a row that
            // left a step in flight in an open record would have to be treated differently here.
            EXPECT_LT(attempt.sent.utc, attempt.ended.utc) << a;
            EXPECT_EQ(attempt.stability.has_value(), attempt.outcome == Outcome::Done) << a;
        }
        // A burn again that succeeds is stored as Passed but must not be reported through
        // SetOnPassed. In the burn-again row two records are Passed and the callback is expected
        // once, with 461230001.
        if (want.result == RecordResult::Passed && !want.burnAgain)
            expectedPassed.push_back(want.serial);
    }
    EXPECT_EQ(passed, expectedPassed);
    // A current record is expected just when the newest expected record is open. The check for an
    // empty list keeps back() from being called on a row that expects no records.
    EXPECT_EQ(keeper.Current().has_value(),
              !c.records.empty() && c.records.back().result == RecordResult::Open);
}

// GoogleTest wants parameter names that are unique and free of spaces and punctuation, so the
// row's sentence goes through TestName first. Two rows whose names come out the same would clash.
INSTANTIATE_TEST_SUITE_P(Records, KeeperSequence, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& p) { return TestName(p.param.name); });

// Queries the store while the record is still open and has just one step sent, which shows that
// the header is written when the zero step goes out and not when the record closes.
TEST(RecordKeeper, KeepsTheSnapshotTakenWhenTheZeroStepWasSent) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    // A clock that stands still, a quarter of a second past a whole one, so that the start time
    // can be compared as exact text, milliseconds included.
    RecordKeeper keeper(store, "装配线-2", "1.0.0", [] {
        return std::chrono::system_clock::from_time_t(1797500000) + std::chrono::milliseconds(250);
    });
    BenchSnapshot snapshot = SampleSnapshot(BoardA, FirstSerial);
    snapshot.referenceIdentity = "Example Instruments,PC-600,SN 4711,2.1";
    keeper.StepSent(Step::Zero, snapshot);
    // Must hold before Current() is dereferenced below for its uuid.
    ASSERT_TRUE(keeper.Current());

    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    const RecordHeader& h = records.front().header;
    EXPECT_EQ(h.uuid, keeper.Current()->header.uuid);
    // The usual text form of a UUID: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(h.uuid.size(), 36U);
    EXPECT_EQ(h.started.utc, "2026-12-17T09:33:20.250Z");
    // Just the length is checked, as the local time depends on the time zone of the machine
    // running the test; 19 is the length of a date, a space and a time to the second.
    EXPECT_EQ(h.started.local.size(), 19U);
    // The host name is not ASCII, so this also shows that such text comes back from the file
    // unchanged.
    EXPECT_EQ(h.benchHost, "装配线-2");
    EXPECT_EQ(h.identity, snapshot.identity);
    EXPECT_EQ(h.selection, snapshot.selection);
    EXPECT_EQ(h.operatorName, "");
    EXPECT_EQ(h.referenceIdentity, snapshot.referenceIdentity);
    EXPECT_EQ(records.front().result, RecordResult::Open);
}

// Each new record keeps the operator set when it opened; a change meanwhile
// is for the next one.
TEST(RecordKeeper, EachRecordKeepsTheOperatorOfItsStart) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    RecordKeeper keeper(store, "bench-3", "1.0.0");
    keeper.SetOperator("王工");
    keeper.StepSent(Step::Zero, SampleSnapshot(BoardA, FirstSerial));
    keeper.SetOperator("李四");
    // The zero step of BoardB ends the record of BoardA and opens a second one, which picks up the
    // operator set in between. The first record must not change with it.
    keeper.StepSent(Step::Zero, SampleSnapshot(BoardB, FirstSerial + 1)); // another transmitter
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[1].header.operatorName, "王工");
    EXPECT_EQ(records[0].header.operatorName, "李四");
}

// The serial source is asked once for each record of a new transmitter as it
// opens, never for a step of an open record, one that opens none, or a burn
// again (which keeps its transmitter's serial); each record keeps its answer.
TEST(RecordKeeper, TakesOneSerialForEachRecordItOpens) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    RecordKeeper keeper(store, "bench-3", "1.0.0");
    std::int64_t next = 432620007;
    int asked = 0;
    // Counts the calls and hands out 432620007, 432620008 and so on. The snapshots keep saying
    // FirstSerial, which appears in none of the records: with a source set, its answer wins.
    keeper.SetSerialSource([&] {
        ++asked;
        return next++;
    });
    const BenchSnapshot snapshot = SampleSnapshot(BoardA, FirstSerial);
    keeper.StepSent(Step::Span, snapshot); // no record open: none opens
    EXPECT_EQ(asked, 0);
    keeper.StepSent(Step::Zero, snapshot);
    keeper.StepFailed(Step::Zero, 0x00A5, {});
    // Repeating a failed zero step on the same transmitter stays in the open record as a further
    // attempt, so no second serial is taken.
    keeper.StepSent(Step::Zero, snapshot);
    keeper.StepDone(Step::Zero, {});
    keeper.StepSent(Step::Otp, snapshot);
    // The failed OTP write closes the record as Failed with 432620007. That serial is not handed
    // out again.
    keeper.StepFailed(Step::Otp, 0x0012, {});
    EXPECT_EQ(asked, 1);
    // A new transmitter takes 432620008, and the disconnect right after it leaves that record
    // Abandoned.
    keeper.StepSent(Step::Zero, SampleSnapshot(BoardB, FirstSerial));
    keeper.Disconnected();
    EXPECT_EQ(asked, 2);
    // BoardA starts over from its zero step and counts as a new record with 432620009, although it
    // had a serial before: its earlier record failed.
    for (const Step step : {Step::Zero, Step::Span, Step::Correction, Step::Otp}) {
        keeper.StepSent(step, snapshot);
        keeper.StepDone(step, {});
    }
    EXPECT_EQ(asked, 3);
    keeper.StepSent(Step::Otp, snapshot); // burned again
    keeper.StepDone(Step::Otp, {});
    EXPECT_EQ(asked, 3);

    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 4U);
    std::vector<std::pair<std::int64_t, RecordResult>> kept;
    for (const CalibrationRecord& record : records)
        kept.emplace_back(record.header.productionSerial, record.result);
    // Sorted by serial and then by result, so the comparison does not depend on the order the
    // store returns. The two equal pairs for 432620009 are the pass and the burn again after it.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::pair<std::int64_t, RecordResult>>{{432620007, RecordResult::Failed},
                                                                        {432620008, RecordResult::Abandoned},
                                                                        {432620009, RecordResult::Passed},
                                                                        {432620009, RecordResult::Passed}}));
}

// A calibration given up and gone on with by hand keeps the serial it was
// given: the source is not asked again, and its pass is that serial's.
TEST(RecordKeeper, ACalibrationGoneOnWithAfterAGiveUpKeepsItsSerial) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    RecordKeeper keeper(store, "bench-3", "1.0.0");
    std::int64_t next = 432620007;
    int asked = 0;
    keeper.SetSerialSource([&] {
        ++asked;
        return next++;
    });
    std::vector<std::int64_t> passed;
    keeper.SetOnPassed([&](std::int64_t serial) { passed.push_back(serial); });
    const BenchSnapshot snapshot = SampleSnapshot(BoardA, FirstSerial);
    keeper.StepSent(Step::Zero, snapshot);
    keeper.StepDone(Step::Zero, {});
    keeper.GivenUp();
    EXPECT_FALSE(keeper.Current());
    // The span step opens a new record after the give-up, and the next two steps stay in it.
    // Current() is looked at before StepDone because the answer to the OTP step closes the record.
    for (const Step step : {Step::Span, Step::Correction, Step::Otp}) {
        keeper.StepSent(step, snapshot);
        ASSERT_TRUE(keeper.Current());
        EXPECT_EQ(keeper.Current()->header.productionSerial, 432620007);
        keeper.StepDone(step, {});
    }
    EXPECT_EQ(asked, 1);
    // The pass is reported once, with the serial taken before the give-up and not the one in the
    // snapshot.
    EXPECT_EQ(passed, std::vector<std::int64_t>{432620007});
}

TEST(RecordKeeper, ReportsAStoreThatCannotBeWrittenAndGoesOn) {
    TempFolder folder;
    // SQLite creates a missing database file but not a missing folder, so this store cannot be
    // opened and its writes fail.
    SqliteRecordStore store(folder.File("no such folder/DVK3E.db"));
    RecordKeeper keeper(store, "bench-3", "1.0.0");
    std::vector<std::string> errors;
    keeper.SetOnStoreError([&](const std::string& reason) { errors.push_back(reason); });
    int passed = 0;
    keeper.SetOnPassed([&](std::int64_t) { ++passed; });
    for (Step step : {Step::Zero, Step::Span, Step::Correction, Step::Otp}) {
        keeper.StepSent(step, SampleSnapshot(BoardA, FirstSerial));
        keeper.StepDone(step, {});
    }
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("no such folder"), std::string::npos) << errors.front();
    // The pass is still reported, once, though nothing could be stored: the keeper follows the
    // calibration in memory and does not depend on the store's answer.
    EXPECT_EQ(passed, 1);
}

} // namespace

namespace {

// A check is kept with the open record, numbered in order, its end stamped by
// the keeper; without an open record it is not kept.
TEST(KeeperChecks, AreKeptWithTheOpenRecordOnly) {
    TempFolder folder;
    SqliteRecordStore store(folder.File("DVK3E.db"));
    auto now = std::chrono::system_clock::from_time_t(1797500000);
    // Moves on a second with each reading, so the two checks get different end times and their
    // order can be tested.
    RecordKeeper keeper(store, "bench-3", "1.0.0", [&] { return now += std::chrono::seconds(1); });
    std::vector<std::string> storeErrors;
    keeper.SetOnStoreError([&](const std::string& reason) { storeErrors.push_back(reason); });

    keeper.CheckEnded(SampleCheck(7, 0.1)); // no record open: nothing kept
    // Stops short of the OTP step on purpose: its answer would close the record, and the checks
    // below need it open.
    for (const Step step : {Step::Zero, Step::Span, Step::Correction}) {
        keeper.StepSent(step, SampleSnapshot(BoardA, 461230001));
        keeper.StepDone(step, {4.001, "mA", 0.5, 2.5, 1.5});
    }
    CheckRecord failed = SampleCheck(9, 0.5);
    // Both checks come in with the number 9. The keeper replaces it with the position in the
    // record, so they must read back as 1 and 2.
    CheckRecord passed = SampleCheck(9, 0.1);
    keeper.CheckEnded(failed);
    keeper.CheckEnded(passed);
    ASSERT_TRUE(keeper.Current());
    EXPECT_EQ(keeper.Current()->checkResult, CheckResult::Passed);
    keeper.StepSent(Step::Otp, SampleSnapshot(BoardA, 461230001));
    keeper.StepDone(Step::Otp, {20.0, "mA", 0.5, 2.5, 1.5});
    keeper.CheckEnded(SampleCheck(1, 0.3)); // closed: nothing kept

    EXPECT_TRUE(storeErrors.empty());
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    const CalibrationRecord& r = records.front();
    ASSERT_EQ(r.checks.size(), 2U);
    // Puts in what the keeper sets itself, the number and the end time, so that the comparison of
    // whole checks below covers the remaining fields. The end times are copied from the stored
    // checks and therefore get tests of their own after it.
    failed.seq = 1;
    passed.seq = 2;
    failed.ended = r.checks[0].ended;
    passed.ended = r.checks[1].ended;
    EXPECT_EQ(r.checks, (std::vector<CheckRecord>{failed, passed}));
    EXPECT_LT(r.checks[0].ended.utc, r.checks[1].ended.utc);
    // The length of a UTC stamp with milliseconds, such as 2026-12-17T09:33:20.250Z.
    EXPECT_EQ(r.checks[0].ended.utc.size(), 24U);
    EXPECT_EQ(r.checkResult, CheckResult::Passed);
    // One eighth has an exact binary form, so plain equality is enough after the trip through the
    // file.
    EXPECT_EQ(r.checkMaxError, 0.125);
    EXPECT_EQ(r.result, RecordResult::Passed);
}

} // namespace
