#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "records/record_store.h"

// A record that cannot be written is kept, not lost. Writes go through to the
// store behind; one that fails there is held in memory, and every later write
// waits behind it (an attempt is never written before its record), until
// Retry() gets them all through in their order. A held write answers false
// with the reason, so that whoever follows the writes can say so. Queries and
// the pending count are the store behind's.
//
// What is held lives as long as the program: a program ended before the file
// could take it loses it, which is why a held write is told at once.
class HoldingRecordStore : public RecordStore {
public:
    explicit HoldingRecordStore(std::unique_ptr<RecordStore> behind);

    bool OpenRecord(const RecordHeader& header) override;
    bool AppendAttempt(const std::string& recordUuid, const StepAttempt& attempt) override;
    bool CloseRecord(const std::string& recordUuid, RecordResult result, const RecordTime& ended) override;
    bool Query(const RecordFilter& filter, std::vector<CalibrationRecord>& records) override;
    std::size_t PendingCount() override { return m_behind->PendingCount(); }

    // Writes the held ones, oldest first, as far as they go; true when none is left.
    bool Retry();
    // Records with at least one write held.
    std::size_t HeldRecords() const;
    bool Holds() const { return !m_held.empty(); }

    RecordStore& Behind() { return *m_behind; }

private:
    struct Open {
        RecordHeader header;
    };
    struct Append {
        std::string recordUuid;
        StepAttempt attempt;
    };
    struct Close {
        std::string recordUuid;
        RecordResult result;
        RecordTime ended;
    };
    using Write = std::variant<Open, Append, Close>;

    bool Send(const Write& write);
    bool Take(Write write);

    std::unique_ptr<RecordStore> m_behind;
    std::vector<Write> m_held;
};
