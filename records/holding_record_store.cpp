/*
 * Puts a queue in memory in front of another store. The three write methods pack their arguments
 * into a Write and hand it to Take, which sends it on or adds it to m_held; Retry empties that
 * queue from the front.
 */
#include "records/holding_record_store.h"

#include <set>
#include <utility>

// Takes ownership of the store behind, which must not be null: the methods use it unchecked.
HoldingRecordStore::HoldingRecordStore(std::unique_ptr<RecordStore> behind) : m_behind(std::move(behind)) {
}

bool HoldingRecordStore::OpenRecord(const RecordHeader& header) {
    return Take(Open{header});
}

bool HoldingRecordStore::AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) {
    return Take(Append{recordUuid, attempt});
}

bool HoldingRecordStore::CloseRecord(const std::string& recordUuid, RecordResult result,
                                     const RecordTime& ended) {
    return Take(Close{recordUuid, result, ended});
}

// Held writes are not looked at, so a record still waiting in m_held is missing from the answer.
bool HoldingRecordStore::Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) {
    return m_behind->Query(filter, records) || Fail(m_behind->LastError());
}

// Reads the write without changing it, so one that fails can be held or tried again whole.
bool HoldingRecordStore::Send(const Write& write) {
    if (const auto* open = std::get_if<Open>(&write))
        return m_behind->OpenRecord(open->header);
    if (const auto* append = std::get_if<Append>(&write))
        return m_behind->AppendAttempt(append->recordUuid, append->attempt);
    const auto& close = std::get<Close>(write);
    return m_behind->CloseRecord(close.recordUuid, close.result, close.ended);
}

// With a record's opening held and the store still failing, its first attempt is not even tried:
// Retry returns false and the attempt is queued second. The reason given is then that of the
// opening, the write that failed last.
bool HoldingRecordStore::Take(Write write) {
    // Those held first go first; this one only after them.
    if (Retry() && Send(write))
        return true;
    m_held.push_back(std::move(write));
    return Fail(m_behind->LastError());
}

// With three held and the second failing, sent ends at 1: the first is erased, two stay in order,
// and the answer is false. With nothing held it is true without touching the store.
bool HoldingRecordStore::Retry() {
    std::size_t sent = 0;
    while (sent < m_held.size() && Send(m_held[sent]))
        ++sent;
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(sent));
    return m_held.empty();
}

// Counts records, not writes: an opening and two attempts of one uuid count as one.
std::size_t HoldingRecordStore::HeldRecords() const {
    std::set<std::string> uuids;
    for (const Write& write : m_held) {
        if (const auto* open = std::get_if<Open>(&write))
            uuids.insert(open->header.uuid);
        else if (const auto* append = std::get_if<Append>(&write))
            uuids.insert(append->recordUuid);
        else
            uuids.insert(std::get<Close>(write).recordUuid);
    }
    return uuids.size();
}
