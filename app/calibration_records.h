#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "records/queued_record_store.h"
#include "records/record_keeper.h"
#include "records/record_store.h"
#include "workflow/calibration_workflow.h"
#include "workflow/workflow_state.h"

class SettingsFile;

// What "[Records]" of the settings file asks for: records on (the default) and
// where they go (empty: the file beside the settings file alone).
struct RecordsSettings {
    bool enabled = true;
    std::string database;
};
RecordsSettings ReadRecordsSettings(const SettingsFile& file);

// A single-precision value of the board as a double with the same shortest
// decimal text: 0.001232f is kept as 0.001232, not 0.00123199995.
double DecimalOfSingle(float value);

// The name the bench goes by on the network; "" when the system does not say.
std::string BenchHostName();

// The calibration records of the program: the store, the keeper that follows
// the calibration, and what is needed to tell the keeper how each step ended.
// It is told each step as it is sent and how the workflow ended it: done, or
// failed (by the board, or because the board never took the command; the OTP
// write also when the board's OTP bank count did not rise by one). After each
// refresh pass it is told the state and the DeviceId; a closed port ends the
// calibration.
class CalibrationRecords {
public:
    // What the keeper needs about the bench at a moment, asked when it is needed.
    struct Probe {
        std::function<BenchSnapshot()> snapshot;
        std::function<Readouts()> readouts;
        std::function<std::optional<Stability>()> stability;
    };

    // The store is wrapped in a QueuedRecordStore: its database work runs on
    // the records' own thread, and the caller's thread only queues.
    CalibrationRecords(std::unique_ptr<RecordStore> store, const std::string& benchHost,
                       const std::string& programVersion, Probe probe);

    void SetOnPassed(std::function<void(std::int64_t productionSerial)> onPassed) {
        m_keeper.SetOnPassed(std::move(onPassed));
    }

    // A zero, span, correction or OTP command word has been handed to the link.
    void CommandSent(std::uint16_t command);
    // The workflow has ended the step of this command word; the board's error
    // code when the board failed it, else 0.
    void StepEnded(std::uint16_t command, StepEnd end, int errorCode);
    // A refresh pass has run: the state it left, the board's operation status and
    // error code, and the DeviceId text ("" while the board has not told it).
    void Refreshed(WorkflowState state, std::uint16_t operationStatus, std::uint16_t errorCode,
                   const std::string& deviceId);

    QueuedRecordStore& Store() { return *m_store; }
    // Runs what the records' thread has finished (answers, a write's failure
    // or recovery) on the calling thread; the refresh pass calls it.
    void Deliver() { m_store->Deliver(); }
    RecordKeeper& Keeper() { return m_keeper; }
    const RecordKeeper& Keeper() const { return m_keeper; }
    // Records waiting for the line database, and the last write that failed ("" when none did).
    std::size_t PendingCount() { return m_store->PendingCount(); }
    const std::string& StoreError() const { return m_storeError; }
    // Asks the records' thread to hand waiting records on to the line
    // database, when the store has one, at most once every ForwardIntervalMs
    // of the monotonic clock; never waits.
    void ForwardPending(std::int64_t nowMs);
    static constexpr std::int64_t ForwardIntervalMs = 30000;

private:
    std::unique_ptr<QueuedRecordStore> m_store;
    RecordKeeper m_keeper;
    Probe m_probe;
    bool m_portOpen = false;
    std::optional<std::int64_t> m_lastForwardMs;
    std::string m_storeError;
};

// The status bar's words for the records: "记录: 离线 N 条待上传" while records
// wait for the line database, the problem when there is one, else "".
std::string RecordsPanelText(std::size_t pending, const std::string& problem);
