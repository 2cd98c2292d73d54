#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "records/record_store.h"

// A RecordStore that does its database work on a thread of its own, so that
// the thread that calls it (the window's) never waits for a file or a server.
//
// Writes are queued and return true at once. The worker writes them in the
// order they came; a write that fails stays first in the queue, in memory,
// and is tried again after RetryDelay (nothing behind it is written before
// it, so a record's attempts never arrive before the record). The store's
// own forward to a line database runs on the worker too, every
// ForwardInterval while something waits, or at once when asked.
//
// Reads are requests: Ask runs its work on the worker (after the writes
// queued before it, unless those are failing) and hands the result to its
// `done` in Deliver, which the caller's thread runs from its own loop. A
// failure of the writes and their recovery reach the callbacks the same way,
// in the order they happened beside the answers: nothing is ever called on
// the caller's thread except from Deliver.
//
// The synchronous Query and ForEach of RecordStore wait for the worker; they
// are for threads that may wait (a test, the command line), never the window's.
class QueuedRecordStore : public RecordStore {
public:
    using Duration = std::chrono::steady_clock::duration;
    static constexpr std::chrono::seconds RetryDelay{2};
    static constexpr std::chrono::seconds ForwardInterval{30};

    explicit QueuedRecordStore(std::unique_ptr<RecordStore> inner, Duration retryDelay = RetryDelay,
                               Duration forwardInterval = ForwardInterval);
    // Writes what is queued, in order, until one fails or all are written,
    // then stops the worker; what could not be written is lost with the process.
    ~QueuedRecordStore() override;
    QueuedRecordStore(const QueuedRecordStore&) = delete;
    QueuedRecordStore& operator=(const QueuedRecordStore&) = delete;

    bool OpenRecord(const RecordHeader& header) override;
    bool AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) override;
    bool CloseRecord(const std::string& recordUuid, RecordResult result, const RecordTime& ended) override;
    bool AppendCheck(const std::string& recordUuid, const CheckRecord& check) override;
    bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) override;
    bool ForEach(const RecordFilter& filter, const RecordVisitor& visit) override;
    bool Statistics(const StatisticsFilter& filter, RecordStatistics& statistics) override;
    // The inner store's count as the worker last saw it; never waits.
    std::size_t PendingCount() override { return m_pending.load(); }
    // Asks the worker to forward now; returns at once (true).
    bool ForwardPending() override;

    // Runs `work` on the worker with the inner store and, later, `done` with
    // its result on the thread that calls Deliver.
    template <class Result>
    void Ask(std::function<Result(RecordStore&)> work, std::function<void(Result)> done) {
        Submit([work = std::move(work), done = std::move(done)](RecordStore& store) mutable {
            auto result = std::make_shared<Result>(work(store));
            return std::function<void()>([done = std::move(done), result] { done(std::move(*result)); });
        });
    }

    // Called from Deliver: a write failed (with the inner store's reason;
    // again whenever the reason changes), and the queue is written again
    // after a failure.
    void SetOnProblem(std::function<void(const std::string& reason)> onProblem);
    void SetOnRecovered(std::function<void()> onRecovered);

    // Runs, on the calling thread, the `done` of every request that finished
    // and the problem and recovery callbacks due; never waits for the worker.
    void Deliver();

    // Writes waiting in memory (the one being written included).
    std::size_t QueuedWrites() const;
    // Records with at least one write waiting in memory.
    std::size_t QueuedRecords() const;
    // The reason the first queued write last failed; "" while writes succeed.
    std::string Problem() const;
    // Blocks until every queued write is written or `timeout` has passed:
    // true when the queue is empty. For tests and the end of a run.
    bool WaitWritten(Duration timeout);

private:
    // A write, and the record it belongs to.
    struct Write {
        std::string recordUuid;
        std::function<bool(RecordStore&)> write;
    };
    using Work = std::function<std::function<void()>(RecordStore&)>;
    // What Deliver hands on, in the order it happened on the worker: a read's
    // answer, or the writes' failure or recovery. Kept in one line, so that
    // an answer worked out while the file was bad never lands after the news
    // that it is good again.
    struct News {
        enum class Kind { Answer, Problem, Recovered } kind = Kind::Answer;
        std::string reason;         // Problem
        std::function<void()> done; // Answer
    };

    void Submit(Work work);
    // A read on the worker, waited for here.
    bool ReadAndWait(const std::function<bool(RecordStore&)>& read);
    bool Enqueue(Write write);
    void Run();
    // With the lock held: false to stop.
    bool WaitForWork(std::unique_lock<std::mutex>& lock);
    void WriteFirst(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<RecordStore> m_inner;
    Duration m_retryDelay;
    Duration m_forwardInterval;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<Write> m_writes;
    std::deque<Work> m_requests;
    std::vector<News> m_news;
    std::string m_problem;
    std::chrono::steady_clock::time_point m_retryAt{};
    std::chrono::steady_clock::time_point m_forwardAt{};
    bool m_forwardAsked = false;
    bool m_stopping = false;
    std::atomic<std::size_t> m_pending{0};

    // The caller's side of the callbacks: touched only by Deliver's thread.
    std::function<void(const std::string&)> m_onProblem;
    std::function<void()> m_onRecovered;

    std::thread m_worker; // last: started when everything above exists
};
