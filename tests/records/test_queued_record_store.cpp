// The queued store in front of a store the test controls: the caller never
// waits for it, writes keep their order, a failing write is kept and tried
// again, and the news of failure and recovery comes only through Deliver; the
// records with writes waiting are counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/queued_record_store.h"
#include "records/sqlite_record_store.h"
#include "support/record_samples.h"

namespace {

using namespace std::chrono_literals;
constexpr auto Bound = 10s; // every wait of these tests ends by this

// What a ScriptedStore is asked, on which thread, and how it answers: it can
// be made to fail or to hold every call until let go. Shared, so that the
// test still sees it after the queue and its store are gone.
class Script {
public:
    bool Call(const std::string& what) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, Bound, [&] { return !held; });
        calls.push_back(what);
        threads.push_back(std::this_thread::get_id());
        bool fail = failing;
        if (fail && allowed > 0) {
            --allowed;
            fail = false;
        }
        if (!fail)
            written.push_back(what);
        lock.unlock();
        changed.notify_all();
        return !fail;
    }
    void SetFailing(bool on) {
        const std::lock_guard<std::mutex> lock(mutex);
        failing = on;
    }
    // While failing, lets the next `count` calls through; returns the calls made so far.
    std::size_t Allow(int count) {
        const std::lock_guard<std::mutex> lock(mutex);
        allowed = count;
        return calls.size();
    }
    void Hold(bool on) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            held = on;
        }
        changed.notify_all();
    }
    // Waits until `count` calls were made, whatever their outcome.
    bool WaitCalls(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, Bound, [&] { return calls.size() >= count; });
    }
    std::vector<std::string> Written() {
        const std::lock_guard<std::mutex> lock(mutex);
        return written;
    }
    std::vector<std::thread::id> Threads() {
        const std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool failing = false;
    int allowed = 0;
    bool held = false;
    std::vector<std::string> calls;
    std::vector<std::string> written;
    std::vector<std::thread::id> threads;
};

class ScriptedStore : public RecordStore {
public:
    explicit ScriptedStore(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    bool OpenRecord(const RecordHeader& header) override { return Note("open " + header.uuid); }
    bool AppendAttempt(const std::string& uuid, const StepAttempt& attempt) override {
        return Note("attempt " + uuid + " " + std::to_string(attempt.seq));
    }
    bool CloseRecord(const std::string& uuid, RecordResult, const RecordTime&) override {
        return Note("close " + uuid);
    }
    bool AppendCheck(const std::string& uuid, const CheckRecord& check) override {
        return Note("check " + uuid + " " + std::to_string(check.seq));
    }
    bool Query(const RecordFilter&, std::vector<CalibrationRecord>& records) override {
        records.assign(1, CalibrationRecord{});
        return Note("query");
    }
    bool ForEach(const RecordFilter&, const RecordVisitor&) override { return Note("each"); }

private:
    bool Note(const std::string& what) { return m_script->Call(what) || Fail("disk full"); }
    std::shared_ptr<Script> m_script;
};

// A queue in front of a scripted store.
struct Rig {
    explicit Rig(QueuedRecordStore::Duration retry = 1ms, bool held = false, bool failing = false) {
        script->Hold(held);
        script->SetFailing(failing);
        store = std::make_unique<QueuedRecordStore>(std::make_unique<ScriptedStore>(script), retry);
    }
    // The news of failure and recovery, as the store delivers it, one line each.
    const std::vector<std::string>& News() {
        store->SetOnProblem([this](const std::string& reason) { news.push_back("problem: " + reason); });
        store->SetOnRecovered([this] { news.push_back("recovered"); });
        return news;
    }
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<QueuedRecordStore> store;
    std::vector<std::string> news;
};

const RecordTime Ended{"2026-12-17T09:50:00.000Z", "2026-12-17 17:50:00"};

void WriteOneRecord(RecordStore& store, const std::string& uuid) {
    store.OpenRecord(SampleHeader(uuid, "0001A2B30000C4D5E6F70809", "2026-12-17 17:46:01"));
    store.AppendAttempt(uuid, SampleAttempt(1, CalibrationStep::Zero, AttemptOutcome::Done));
    store.CloseRecord(uuid, RecordResult::Passed, Ended);
}

// Delivers until `condition` holds, as the refresh pass would; bounded.
bool DeliverUntil(QueuedRecordStore& store, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + Bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        store.Deliver();
        std::this_thread::yield();
    }
    return true;
}

TEST(QueuedRecordStore, WritesReturnAtOnceAndRunOnTheWorkerInOrder) {
    Rig rig(1ms, true);
    // The inner store holds every call: the writes still return at once.
    WriteOneRecord(*rig.store, "a");
    WriteOneRecord(*rig.store, "b");
    EXPECT_GE(rig.store->QueuedWrites(), 5U);
    rig.script->Hold(false);
    ASSERT_TRUE(rig.store->WaitWritten(Bound));
    EXPECT_EQ(rig.script->Written(), (std::vector<std::string>{"open a", "attempt a 1", "close a", "open b",
                                                               "attempt b 1", "close b"}));
    for (const auto id : rig.script->Threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(QueuedRecordStore, AFailedWriteIsKeptAndTriedAgainBeforeTheOnesBehindIt) {
    Rig rig(1ms, false, true);
    QueuedRecordStore& store = *rig.store;
    Script& inner = *rig.script;
    const std::vector<std::string>& news = rig.News();

    WriteOneRecord(store, "kept");
    ASSERT_TRUE(inner.WaitCalls(3)); // the first write, tried three times
    EXPECT_TRUE(inner.Written().empty());
    EXPECT_EQ(store.QueuedWrites(), 3U);
    EXPECT_EQ(store.Problem(), "disk full");
    // Nothing reaches the caller until it delivers; the same reason comes once.
    EXPECT_TRUE(news.empty());
    ASSERT_TRUE(DeliverUntil(store, [&] { return !news.empty(); }));
    store.Deliver();
    EXPECT_EQ(news, (std::vector<std::string>{"problem: disk full"}));

    inner.SetFailing(false);
    ASSERT_TRUE(store.WaitWritten(Bound));
    EXPECT_EQ(inner.Written(), (std::vector<std::string>{"open kept", "attempt kept 1", "close kept"}));
    ASSERT_TRUE(DeliverUntil(store, [&] { return news.size() == 2; }));
    EXPECT_EQ(news.back(), "recovered");
    EXPECT_EQ(store.Problem(), "");
}

// A read answered while the writes fail, delivered only after they have
// recovered, still comes before the recovery: the caller never takes a stale
// answer (a check of the file made while it was bad) for the newest news.
TEST(QueuedRecordStore, TheNewsComesInTheOrderItHappened) {
    Rig rig(1ms, false, true);
    QueuedRecordStore& store = *rig.store;
    Script& inner = *rig.script;
    const std::vector<std::string>& news = rig.News();

    WriteOneRecord(store, "late");
    ASSERT_TRUE(inner.WaitCalls(1));
    std::atomic<bool> asked{false};
    store.Ask<bool>(
        [&](RecordStore&) {
            asked = true;
            return false;
        },
        [&](bool) { rig.news.push_back("answer"); });
    const auto end = std::chrono::steady_clock::now() + Bound;
    while (!asked && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE(asked);
    inner.SetFailing(false);
    ASSERT_TRUE(store.WaitWritten(Bound));

    store.Deliver();
    EXPECT_EQ(news, (std::vector<std::string>{"problem: disk full", "answer", "recovered"}));
}

// The records with writes waiting (the records panel's count) through a
// retry that gets some of them through and fails again: what is left keeps
// its order, and no attempt lands before its record.
TEST(QueuedRecordStore, CountsTheRecordsWaitingThroughARetryCutShort) {
    Rig rig(1ms, false, true);
    QueuedRecordStore& store = *rig.store;
    Script& inner = *rig.script;
    WriteOneRecord(store, "a");
    store.OpenRecord(SampleHeader("b", "0001A2B30000C4D5E6F70809", "2026-12-17 17:47:01"));
    store.AppendAttempt("b", SampleAttempt(1, CalibrationStep::Zero, AttemptOutcome::Done));
    ASSERT_TRUE(inner.WaitCalls(1));
    EXPECT_EQ(store.QueuedWrites(), 5U);
    EXPECT_EQ(store.QueuedRecords(), 2U);

    // Four writes go through, the fifth is refused again.
    const std::size_t before = inner.Allow(4);
    ASSERT_TRUE(inner.WaitCalls(before + 5));
    EXPECT_EQ(inner.Written(), (std::vector<std::string>{"open a", "attempt a 1", "close a", "open b"}));
    EXPECT_EQ(store.QueuedWrites(), 1U);
    EXPECT_EQ(store.QueuedRecords(), 1U);

    inner.SetFailing(false);
    ASSERT_TRUE(store.WaitWritten(Bound));
    EXPECT_EQ(inner.Written(),
              (std::vector<std::string>{"open a", "attempt a 1", "close a", "open b", "attempt b 1"}));
    EXPECT_EQ(store.QueuedRecords(), 0U);
}

TEST(QueuedRecordStore, ReadsAreAnsweredThroughDeliverAndSeeTheWritesBeforeThem) {
    TempFolder folder;
    QueuedRecordStore store(std::make_unique<SqliteRecordStore>(folder.File("DVK3E.db")));
    WriteOneRecord(store, "r1");
    std::size_t answered = 0;
    bool called = false;
    store.Ask<std::size_t>(
        [](RecordStore& inner) {
            std::vector<CalibrationRecord> records;
            inner.Query({}, records);
            return records.size();
        },
        [&](std::size_t count) {
            answered = count;
            called = true;
        });
    ASSERT_TRUE(DeliverUntil(store, [&] { return called; }));
    EXPECT_EQ(answered, 1U);
    // The synchronous form, for threads that may wait.
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(store.Query({}, records)) << store.LastError();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().result, RecordResult::Passed);
}

TEST(QueuedRecordStore, ReadsGoOnWhileAWriteKeepsFailing) {
    Rig rig(1h, false, true);
    QueuedRecordStore& store = *rig.store;
    Script& inner = *rig.script;
    WriteOneRecord(store, "stuck");
    ASSERT_TRUE(inner.WaitCalls(1));
    inner.SetFailing(false);
    // The write waits for its retry an hour away; the read does not wait for it.
    std::vector<CalibrationRecord> records;
    EXPECT_TRUE(store.Query({}, records));
    EXPECT_EQ(store.QueuedWrites(), 3U);
}

TEST(QueuedRecordStore, ClosingWritesWhatIsQueuedOrKeepsItOnAFailure) {
    struct Case {
        const char* description;
        bool failing;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"a store that takes them: all written, in order",
         false,
         {"open a", "attempt a 1", "close a", "open b", "attempt b 1", "close b"}},
        {"a store that fails: nothing written, nothing out of order", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        Rig rig(1h, true, c.failing);
        WriteOneRecord(*rig.store, "a");
        WriteOneRecord(*rig.store, "b");
        rig.script->Hold(false);
        // The destructor writes what is queued before the worker ends.
        rig.store.reset();
        const std::vector<std::string> written = rig.script->Written();
        EXPECT_EQ(written, c.written);
    }
}

} // namespace
