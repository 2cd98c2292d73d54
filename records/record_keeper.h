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
// (passed or failed), on a disconnect, when another DeviceId shows up, or
// when its calibration is given up (an automatic run that failed or was
// stopped) (abandoned). Steps other than zero sent with no record open are not
// recorded: a calibration is only ever followed from its start. The
// exceptions keep a serial already given: the OTP write sent again to the
// transmitter of the last passed record gets a record of that burn, and a step
// other than zero sent to the transmitter of a calibration just given up (the
// operator goes on by hand) a record that follows it on; each keeps that
// transmitter's production serial, and no new serial is taken for it (the
// serial source is not asked).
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
    // The calibration of the open record was given up (an automatic run that
    // failed, faulted or was stopped after it sent a step): the record closes
    // abandoned, an attempt in flight abandoned with it, as at a disconnect.
    // An OTP write in flight is left to end the record with its outcome: the
    // board may still burn it. Nothing without an open record.
    void GivenUp();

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
    // The record given up last, until another record opens: a step other than
    // zero sent to its transmitter goes on in a record of its own, with its serial.
    std::optional<RecordHeader> m_lastGivenUp;
    Readouts m_lastReadouts;
    std::random_device m_random; // the system's entropy: keys must not repeat across benches
};
