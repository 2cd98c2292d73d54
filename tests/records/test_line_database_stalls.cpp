// The program's records in front of a real PostgreSQL server that stops
// answering: its processes stopped with SIGSTOP, or the records table locked
// by another session. The caller (the window's thread in the program) only
// queues and delivers, so its calls come back at once; the records go on
// into the bench's own file meanwhile and reach the server once it answers.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/line_record_store.h"
#include "records/queued_record_store.h"
#include "support/postgres_server.h"
#include "support/record_samples.h"

namespace {

using namespace std::chrono_literals;

// Long enough for anything that does not wait for the database; far shorter
// than the server's statement limit, which a call that waited would take.
constexpr auto Prompt = 2s;
// Every other wait: the statement limit and a reconnect, with room to spare.
constexpr auto Bound = 60s;

// How the server stops answering, and how it starts again.
struct Stall {
    const char* description;
    std::function<std::function<void()>(PostgresServer&)> begin; // returns the undo
};

std::function<void()> StopProcesses(PostgresServer& server) {
    const std::vector<int> pids = server.Processes();
    for (const int pid : pids)
        kill(pid, SIGSTOP);
    return [pids] {
        for (const int pid : pids)
            kill(pid, SIGCONT);
    };
}

std::function<void()> LockRecords(PostgresServer& server) {
    std::shared_ptr<PGconn> conn(PQconnectdb(server.ConnectionString().c_str()), PQfinish);
    PQclear(PQexec(conn.get(), "BEGIN; LOCK TABLE records IN ACCESS EXCLUSIVE MODE"));
    return [conn] { PQclear(PQexec(conn.get(), "ROLLBACK")); };
}

// Runs `call` on a thread of its own and waits for it at most Prompt:
// whether it came back by then.
bool ComesBackPromptly(const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    const bool prompt = done.wait_for(Prompt) == std::future_status::ready;
    done.wait();
    return prompt;
}

// Delivers, as the refresh pass does, until `condition` holds; bounded.
bool DeliverUntil(QueuedRecordStore& store, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + Bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        store.Deliver();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void Calibrate(RecordStore& store, const std::string& uuid) {
    store.OpenRecord(SampleHeader(uuid, "0001A2B30000C4D5E6F70809", "2026-12-17 17:46:01"));
    int seq = 0;
    for (CalibrationStep step :
         {CalibrationStep::Zero, CalibrationStep::Span, CalibrationStep::Correction, CalibrationStep::Otp})
        store.AppendAttempt(uuid, SampleAttempt(++seq, step, AttemptOutcome::Done));
    store.CloseRecord(uuid, RecordResult::Passed, {"2026-12-17T09:50:00.000Z", "2026-12-17 17:50:00"});
}

class LineDatabaseStalls : public testing::TestWithParam<Stall> {};

TEST_P(LineDatabaseStalls, TheCallerNeverWaitsAndNothingIsLost) {
    PostgresServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    TempFolder folder;
    QueuedRecordStore store(
        std::make_unique<LineRecordStore>(folder.File("DVK3E.db"), server.ConnectionString()));
    Calibrate(store, "before");
    ASSERT_TRUE(store.WaitWritten(Bound));
    ASSERT_TRUE(DeliverUntil(store, [&] { return store.PendingCount() == 0; }));

    std::function<void()> undo = GetParam().begin(server);
    // Started again whatever happens below, or the server could not be stopped.
    const std::unique_ptr<void, std::function<void(void*)>> resume(&undo, [&](void*) {
        if (undo)
            undo();
    });

    // What the window's thread does meanwhile: a whole calibration, a query,
    // a forward asked for, the answers delivered. None of it waits.
    std::size_t shown = 0;
    bool answered = false;
    EXPECT_TRUE(ComesBackPromptly([&] {
        Calibrate(store, "during");
        store.Ask<std::size_t>(
            [](RecordStore& inner) {
                std::vector<CalibrationRecord> records;
                inner.Query({}, records);
                return records.size();
            },
            [&](std::size_t count) {
                shown = count;
                answered = true;
            });
        store.ForwardPending();
        store.Deliver();
        (void)store.PendingCount();
    }));
    // The worker gives the server up after its statement limit, writes the
    // bench's own file and answers from it.
    ASSERT_TRUE(store.WaitWritten(Bound));
    ASSERT_TRUE(DeliverUntil(store, [&] { return answered; }));
    EXPECT_EQ(shown, 2U);
    EXPECT_EQ(store.PendingCount(), 1U);

    undo();
    undo = nullptr;
    store.ForwardPending();
    ASSERT_TRUE(DeliverUntil(store, [&] { return store.PendingCount() == 0; }));
    EXPECT_EQ(server.Rows("SELECT uuid, result FROM records ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"before", "passed"}, {"during", "passed"}}));
    EXPECT_EQ(server.Rows("SELECT count(*) FROM attempts"), (std::vector<std::vector<std::string>>{{"8"}}));
}

INSTANTIATE_TEST_SUITE_P(Records, LineDatabaseStalls,
                         testing::Values(Stall{"server processes stopped with SIGSTOP", StopProcesses},
                                         Stall{"records table locked by another session", LockRecords}),
                         [](const testing::TestParamInfo<Stall>& param) {
                             return TestName(param.param.description);
                         });

} // namespace
