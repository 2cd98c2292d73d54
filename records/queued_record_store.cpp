/*
 * Hands every write, read and forward to one worker thread, which alone calls into the inner
 * store. Callers put work in a queue or set a flag under m_mutex and notify m_wake; Run sleeps in
 * WaitForWork, then does one piece of work per turn with the mutex released. A due write goes
 * before a request, and a request before a forward. What the worker has to tell the caller
 * collects in m_news until Deliver runs it on the caller's thread.
 */
#include "records/queued_record_store.h"

#include <future>
#include <set>

QueuedRecordStore::QueuedRecordStore(std::unique_ptr<RecordStore> inner, Duration retryDelay,
                                     Duration forwardInterval)
    : m_inner(std::move(inner)), m_retryDelay(retryDelay), m_forwardInterval(forwardInterval),
      m_worker([this] { Run(); }) {
}

QueuedRecordStore::~QueuedRecordStore() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the worker cannot miss it between testing the flag and going to
        // sleep. The join then lasts as long as the closing writes at the end of Run.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

bool QueuedRecordStore::Enqueue(Write write) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.push_back(std::move(write));
    }
    m_wake.notify_all();
    return true;
}

bool QueuedRecordStore::OpenRecord(const RecordHeader& header) {
    // The closure holds its own copy of the header: the caller's reference may be gone when the
    // worker gets to it, or tries it again.
    return Enqueue({header.uuid, [header](RecordStore& store) { return store.OpenRecord(header); }});
}

bool QueuedRecordStore::AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) {
    return Enqueue({recordUuid, [recordUuid, attempt](RecordStore& store) {
                        return store.AppendAttempt(recordUuid, attempt);
                    }});
}

bool QueuedRecordStore::CloseRecord(const std::string& recordUuid, RecordResult result,
                                    const RecordTime& ended) {
    return Enqueue({recordUuid, [recordUuid, result, ended](RecordStore& store) {
                        return store.CloseRecord(recordUuid, result, ended);
                    }});
}

bool QueuedRecordStore::AppendCheck(const std::string& recordUuid, const CheckRecord& check) {
    return Enqueue({recordUuid, [recordUuid, check](RecordStore& store) {
                        return store.AppendCheck(recordUuid, check);
                    }});
}

void QueuedRecordStore::Submit(Work work) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(std::move(work));
    }
    m_wake.notify_all();
}

bool QueuedRecordStore::Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) {
    return ReadAndWait([&](RecordStore& store) { return store.Query(filter, records); });
}

bool QueuedRecordStore::ForEach(const RecordFilter& filter, const RecordVisitor& visit) {
    return ReadAndWait([&](RecordStore& store) { return store.ForEach(filter, visit); });
}

bool QueuedRecordStore::Statistics(const StatisticsFilter& filter, RecordStatistics& statistics) {
    return ReadAndWait([&](RecordStore& store) { return store.Statistics(filter, statistics); });
}

bool QueuedRecordStore::ReadAndWait(const std::function<bool(RecordStore&)>& read) {
    // Shared because a std::function must be copyable and a promise is not.
    auto answered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = answered->get_future();
    std::string error;
    // The request may refer to this call's locals because the call stays here until the answer is
    // set.
    Submit([&, answered](RecordStore& store) {
        const bool done = read(store);
        if (!done)
            error = store.LastError();
        // Set after error is filled in, so the waiting thread reads a finished text.
        answered->set_value(done);
        // An empty function leaves Deliver nothing to run: the promise has already carried the
        // answer.
        return std::function<void()>();
    });
    try {
        if (answer.get())
            return true;
    } catch (const std::future_error&) {
        return Fail("the records are closing");
    }
    return Fail(std::move(error));
}

bool QueuedRecordStore::ForwardPending() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A flag, not a count: several asks before the worker gets to them make one forward.
        m_forwardAsked = true;
    }
    m_wake.notify_all();
    return true;
}

void QueuedRecordStore::SetOnProblem(std::function<void(const std::string&)> onProblem) {
    m_onProblem = std::move(onProblem);
}

void QueuedRecordStore::SetOnRecovered(std::function<void()> onRecovered) {
    m_onRecovered = std::move(onRecovered);
}

void QueuedRecordStore::Deliver() {
    std::vector<News> news;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out under the lock and run without it, so a callback may queue writes or ask again
        // without deadlock. News that arrives meanwhile waits for the next Deliver.
        news.swap(m_news);
    }
    for (const News& item : news) {
        switch (item.kind) {
        case News::Kind::Answer:
            item.done();
            break;
        case News::Kind::Problem:
            if (m_onProblem)
                m_onProblem(item.reason);
            break;
        case News::Kind::Recovered:
            if (m_onRecovered)
                m_onRecovered();
            break;
        }
    }
}

std::size_t QueuedRecordStore::QueuedWrites() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes.size();
}

std::size_t QueuedRecordStore::QueuedRecords() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Distinct uuids: writes for A, A and B are three queued writes but two records.
    std::set<std::string> uuids;
    for (const Write& write : m_writes)
        uuids.insert(write.recordUuid);
    return uuids.size();
}

std::string QueuedRecordStore::Problem() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_problem;
}

bool QueuedRecordStore::WaitWritten(Duration timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_written.wait_for(lock, timeout, [this] { return m_writes.empty(); });
}

bool QueuedRecordStore::WaitForWork(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        // Tested first, so stopping wins over work that is due. Either way the function returns
        // with the lock held.
        if (m_stopping)
            return false;
        const auto now = std::chrono::steady_clock::now();
        // Only the first write's retry time counts. If it fails at 10 s with a 2 s delay, a write
        // queued at 11 s wakes the worker, which sleeps again until 12 s.
        const bool writeDue = !m_writes.empty() && now >= m_retryAt;
        // An explicit ask is due even when nothing is known to be pending; the timer counts only
        // while something is.
        const bool forwardDue = m_forwardAsked || (m_pending.load() > 0 && now >= m_forwardAt);
        if (writeDue || !m_requests.empty() || forwardDue)
            return true;
        auto wake = std::chrono::steady_clock::time_point::max();
        if (!m_writes.empty())
            wake = m_retryAt;
        if (m_pending.load() > 0 && m_forwardAt < wake)
            wake = m_forwardAt;
        if (wake == std::chrono::steady_clock::time_point::max())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, wake);
    }
}

void QueuedRecordStore::WriteFirst(std::unique_lock<std::mutex>& lock) {
    // Only this thread takes writes off the queue: the first stays put.
    const Write write = m_writes.front();
    // Released during the database work, so that callers can go on queueing.
    lock.unlock();
    const bool written = write.write(*m_inner);
    std::string reason;
    if (!written)
        reason = m_inner->LastError().empty() ? std::string("the record could not be written")
                                              : m_inner->LastError();
    const std::size_t pending = m_inner->PendingCount();
    lock.lock();
    m_pending = pending;
    if (written) {
        // Removed only once written: until then it counts as queued, and after a failure it stays
        // first.
        m_writes.pop_front();
        if (!m_problem.empty()) {
            m_problem.clear();
            m_news.push_back({News::Kind::Recovered, {}, {}});
        }
        if (m_writes.empty())
            m_written.notify_all();
        return;
    }
    // A repeated reason is not news: a minute of the same failure, tried every 2 s, reports one
    // problem.
    if (reason != m_problem) {
        m_problem = reason;
        m_news.push_back({News::Kind::Problem, reason, {}});
    }
    m_retryAt = std::chrono::steady_clock::now() + m_retryDelay;
}

void QueuedRecordStore::Run() {
    // The first look at the database is the worker's too.
    m_pending = m_inner->PendingCount();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (WaitForWork(lock)) {
        const auto now = std::chrono::steady_clock::now();
        // WaitForWork's reason is not passed on but worked out again; the clock only moves
        // forward, so a write due there is still due here.
        if (!m_writes.empty() && now >= m_retryAt) {
            WriteFirst(lock);
        } else if (!m_requests.empty()) {
            Work work = std::move(m_requests.front());
            m_requests.pop_front();
            lock.unlock();
            std::function<void()> done = work(*m_inner);
            lock.lock();
            if (done)
                m_news.push_back({News::Kind::Answer, {}, std::move(done)});
        } else {
            // Cleared before the forward starts, so an ask made while it runs brings another.
            m_forwardAsked = false;
            m_forwardAt = now + m_forwardInterval;
            lock.unlock();
            m_inner->ForwardPending();
            const std::size_t pending = m_inner->PendingCount();
            lock.lock();
            m_pending = pending;
        }
    }
    // Closing: what is queued is written in order while the store takes it.
    while (!m_writes.empty()) {
        const Write write = m_writes.front();
        lock.unlock();
        const bool written = write.write(*m_inner);
        lock.lock();
        // No retry when closing: the first failure ends the loop, though a write still in its
        // retry delay gets this one more try.
        if (!written)
            break;
        m_writes.pop_front();
    }
    m_written.notify_all();
}
