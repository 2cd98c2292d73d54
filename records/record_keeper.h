#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "records/calibration_record.h"
#include "records/record_store.h"

// Follows the calibration from the events the program reports and keeps one
// record per transmitter in a RecordStore, written as it happens.
//
// A record opens when the zero step is sent for a DeviceId that has no open
// record. Each step sent starts an attempt; its outcome (done, failed, or
// abandoned when the step is sent again first or the calibration ends without
// one) is appended at once. The record closes on the OTP write's outcome
// (passed or failed), on a disconnect, or when another DeviceId shows up
// (abandoned). Steps other than zero sent with no record open are not
// recorded: a calibration is only ever followed from its start. The one
// exception is the OTP write sent again to the transmitter of the last passed
// record: that burn gets a record of its own, with that transmitter's
// production serial; no new serial is taken for it (the serial source is not
// asked).
class RecordKeeper {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    RecordKeeper(RecordStore& store, std::string benchHost, std::string programVersion,
                 Clock clock = std::chrono::system_clock::now);

    // Called when a record has closed as passed, with its production serial.
    void SetOnPassed(std::function<void(std::int64_t productionSerial)> onPassed);
    // Asked once for each record of a new transmitter as it opens: the
    // production serial it keeps, whatever its outcome (a burn again keeps its
    // transmitter's). Without one the snapshot's serial is kept.
    void SetSerialSource(std::function<std::int64_t()> takeSerial);
    // Called with the store's reason whenever a write fails; the keeper goes on.
    // The operator each new record keeps ("" for none).
    void SetOperator(std::string name) { m_operator = std::move(name); }
    const std::string& Operator() const { return m_operator; }

    void SetOnStoreError(std::function<void(const std::string& reason)> onStoreError);

    void StepSent(CalibrationStep step, const BenchSnapshot& snapshot);
    void StepDone(CalibrationStep step, const Readouts& readouts, std::optional<Stability> stability = {});
    void StepFailed(CalibrationStep step, int errorCode, const Readouts& readouts,
                    std::optional<Stability> stability = {});
    // An as-left check ended while a record is open: it is kept with the
    // record as its next check (its number and end time given here), and
    // becomes the record's check result. Without an open record nothing is kept.
    void CheckEnded(CheckRecord check);
    void Disconnected();
    void DeviceSeen(const std::string& deviceId);

    // The record being written, while one is open.
    const std::optional<CalibrationRecord>& Current() const { return m_current; }

private:
    struct InFlight {
        CalibrationStep step;
        RecordTime sent;
    };

    void Finish(AttemptOutcome outcome, int errorCode, const Readouts& readouts,
                std::optional<Stability> stability);
    void Close(RecordResult result);
    void Abandon();
    void Check(bool written);
    std::string NewUuid();

    RecordStore& m_store;
    std::string m_benchHost;
    std::string m_programVersion;
    std::string m_operator;
    Clock m_clock;
    std::function<void(std::int64_t)> m_onPassed;
    std::function<std::int64_t()> m_takeSerial;
    std::function<void(const std::string&)> m_onStoreError;
    std::optional<CalibrationRecord> m_current;
    std::optional<InFlight> m_inFlight;
    // The last record that passed, and whether the open record burns its transmitter again.
    std::optional<RecordHeader> m_lastPassed;
    bool m_burnAgain = false;
    Readouts m_lastReadouts;
    std::random_device m_random; // the system's entropy: keys must not repeat across benches
};
