/*
 * Keeps a bench's records in a local SQLite file and passes them on to the line's PostgreSQL
 * database. A write is done once the local file has it; the outbox entry it leaves there is then
 * forwarded, at once if the server is not being rested. Reads go to the server only when the
 * outbox could be emptied first, so they never miss this bench's own records. m_nextTry holds the
 * pause after a server failure, and m_forwardError the reason, apart from the LastError of the
 * store itself.
 */
#include "records/line_record_store.h"

#include <utility>
#include <vector>

LineRecordStore::LineRecordStore(std::string localPath, std::string connection, Clock clock)
    : m_local(std::move(localPath)), m_remote(std::move(connection)), m_clock(std::move(clock)) {
    // Must come before the first write: without queueing, writes would leave nothing in the outbox
    // to forward.
    m_local.SetQueueing(true);
}

bool LineRecordStore::OpenRecord(const RecordHeader& header) {
    if (!m_local.OpenRecord(header))
        return Fail(m_local.LastError());
    // The outcome of forwarding is not part of the answer: a server that is away leaves the entry
    // in the outbox and its reason in m_forwardError.
    ForwardIfDue();
    return true;
}

bool LineRecordStore::AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) {
    if (!m_local.AppendAttempt(recordUuid, attempt))
        return Fail(m_local.LastError());
    ForwardIfDue();
    return true;
}

bool LineRecordStore::CloseRecord(const std::string& recordUuid, RecordResult result,
                                  const RecordTime& ended) {
    if (!m_local.CloseRecord(recordUuid, result, ended))
        return Fail(m_local.LastError());
    ForwardIfDue();
    return true;
}

bool LineRecordStore::AppendCheck(const std::string& recordUuid, const CheckRecord& check) {
    if (!m_local.AppendCheck(recordUuid, check))
        return Fail(m_local.LastError());
    ForwardIfDue();
    return true;
}

// The time is tested first, so that during a pause a read goes straight to the local file instead
// of waiting for the server again.
bool LineRecordStore::LineIsCurrent() {
    return m_clock() >= m_nextTry && ForwardPending();
}

bool LineRecordStore::Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) {
    if (LineIsCurrent()) {
        if (m_remote.Query(filter, records))
            return true;
        // The outbox was emptied but the read failed. This starts the pause, so the next calls do
        // not wait for the same server, and the local file answers this one.
        m_forwardError = m_remote.LastError();
        m_nextTry = m_clock() + RetryInterval;
    }
    if (!m_local.Query(filter, records))
        return Fail(m_local.LastError());
    return true;
}

// The visitor may already have been given records when a walk breaks off; starting over on the
// local file would hand it some of them twice.
bool LineRecordStore::ForEach(const RecordFilter& filter, const RecordVisitor& visit) {
    // No falling back half-way: a walk the server breaks off fails.
    RecordStore& from = LineIsCurrent() ? static_cast<RecordStore&>(m_remote) : m_local;
    if (!from.ForEach(filter, visit))
        return Fail(from.LastError());
    return true;
}

bool LineRecordStore::Statistics(const StatisticsFilter& filter, RecordStatistics& statistics) {
    if (LineIsCurrent()) {
        if (m_remote.Statistics(filter, statistics))
            return true;
        m_forwardError = m_remote.LastError();
        m_nextTry = m_clock() + RetryInterval;
    }
    if (!m_local.Statistics(filter, statistics))
        return Fail(m_local.LastError());
    return true;
}

std::size_t LineRecordStore::PendingCount() {
    return m_local.PendingCount();
}

// Respects the pause, which ForwardPending itself does not: a direct call tries the server at any
// time.
void LineRecordStore::ForwardIfDue() {
    if (m_clock() >= m_nextTry)
        ForwardPending();
}

// Works through the outbox in batches. With 250 entries waiting it sends 100, 100 and 50, and the
// short batch ends the loop; a full one means that more may wait.
bool LineRecordStore::ForwardPending() {
    constexpr std::size_t Batch = 100;
    std::vector<SqliteRecordStore::OutboxEntry> entries;
    do {
        if (!m_local.Outbox(Batch, entries)) {
            m_forwardError = m_local.LastError();
            return false;
        }
        for (const auto& entry : entries) {
            // In order: one that cannot go stops all behind it.
            if (!Forward(entry)) {
                // A failure at second 10 keeps writes and reads off the server until second 40.
                m_nextTry = m_clock() + RetryInterval;
                return false;
            }
        }
    } while (entries.size() == Batch);
    // Reached only when everything went, so an empty m_forwardError never hides a stopped forward.
    m_forwardError.clear();
    return true;
}

// An outbox entry only names what to send; the content is read from the local file now. The entry
// is removed last, after the server has taken it, so a failure at any step leaves it to be sent
// again.
bool LineRecordStore::Forward(const SqliteRecordStore::OutboxEntry& entry) {
    using Kind = SqliteRecordStore::OutboxEntry::Kind;
    bool sent = false;
    if (entry.kind == Kind::Attempt) {
        StepAttempt attempt;
        if (!m_local.LocalAttempt(entry.recordUuid, entry.seq, attempt)) {
            m_forwardError = m_local.LastError();
            return false;
        }
        sent = m_remote.AppendAttempt(entry.recordUuid, attempt);
    } else if (entry.kind == Kind::Check) {
        CheckRecord check;
        if (!m_local.LocalCheck(entry.recordUuid, entry.seq, check)) {
            m_forwardError = m_local.LastError();
            return false;
        }
        sent = m_remote.AppendCheck(entry.recordUuid, check);
    } else {
        CalibrationRecord record;
        if (!m_local.LocalRecord(entry.recordUuid, record)) {
            m_forwardError = m_local.LastError();
            return false;
        }
        // An opening sends just the header, even if the record has since been closed locally; its
        // result follows with the entry for the closing.
        sent = entry.kind == Kind::Open ? m_remote.OpenRecord(record.header)
                                        : m_remote.CloseRecord(entry.recordUuid, record.result, record.ended);
    }
    if (!sent) {
        m_forwardError = m_remote.LastError();
        return false;
    }
    // A crash here sends the entry again on the next start; the server keeps one copy.
    if (!m_local.RemoveFromOutbox(entry.id)) {
        m_forwardError = m_local.LastError();
        return false;
    }
    return true;
}
