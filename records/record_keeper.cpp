/*
 * Turns the events of a calibration into one open record in memory and writes to the store as they
 * come. StepSent opens the record and puts a step in flight; StepDone, StepFailed or Abandon hand
 * that step to Finish, and Close ends the record. Finish and Close work on m_current without
 * testing it, so their callers make sure of it first. A failed write is reported through Check and
 * leaves the state in memory as it is, so later events are still followed.
 */
#include "records/record_keeper.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "records/record_time.h"

namespace {

// All zero is what the board shows before it has reported an identity.
bool Unreported(const std::string& deviceId) {
    // An empty DeviceId counts as unreported too: all_of is true when there are no characters to
    // test.
    return std::all_of(deviceId.begin(), deviceId.end(), [](char c) { return c == '0'; });
}

} // namespace

RecordKeeper::RecordKeeper(RecordStore& store, std::string benchHost, std::string programVersion, Clock clock)
    : m_store(store), m_benchHost(std::move(benchHost)), m_programVersion(std::move(programVersion)),
      m_clock(std::move(clock)) {
}

void RecordKeeper::SetOnPassed(std::function<void(std::int64_t)> onPassed) {
    m_onPassed = std::move(onPassed);
}

void RecordKeeper::SetSerialSource(std::function<std::int64_t()> takeSerial) {
    m_takeSerial = std::move(takeSerial);
}

void RecordKeeper::SetOnStoreError(std::function<void(const std::string&)> onStoreError) {
    m_onStoreError = std::move(onStoreError);
}

void RecordKeeper::StepSent(CalibrationStep step, const BenchSnapshot& snapshot) {
    // Abandon empties m_current, so a step for another transmitter comes to the next test as if no
    // record were open.
    if (m_current && m_current->header.identity.deviceId != snapshot.identity.deviceId)
        Abandon();
    if (!m_current) {
        // A calibration given up and gone on with by hand, without a zero step again.
        const bool goesOn = step != CalibrationStep::Zero && m_lastGivenUp &&
                            m_lastGivenUp->identity.deviceId == snapshot.identity.deviceId;
        // Going on from a calibration given up wins over a burn again when both would fit the
        // transmitter.
        const bool burnAgain = !goesOn && step == CalibrationStep::Otp && m_lastPassed &&
                               m_lastPassed->identity.deviceId == snapshot.identity.deviceId;
        if (step != CalibrationStep::Zero && !burnAgain && !goesOn)
            return;
        m_burnAgain = burnAgain;
        CalibrationRecord record;
        record.header.uuid = NewUuid();
        // A burn again keeps the serial its transmitter passed with, a
        // calibration gone on with the one it was given up with; a new
        // transmitter takes the next one.
        record.header.productionSerial = burnAgain      ? m_lastPassed->productionSerial
                                         : goesOn       ? m_lastGivenUp->productionSerial
                                         : m_takeSerial ? m_takeSerial()
                                                        : snapshot.productionSerial;
        // Dropped once its serial has been read above, so a later record cannot go on from it a
        // second time.
        m_lastGivenUp.reset();
        record.header.started = MakeRecordTime(m_clock());
        record.header.benchHost = m_benchHost;
        record.header.programVersion = m_programVersion;
        record.header.operatorName = m_operator;
        record.header.referenceIdentity = snapshot.referenceIdentity;
        record.header.identity = snapshot.identity;
        record.header.selection = snapshot.selection;
        m_current = std::move(record);
        Check(m_store.OpenRecord(m_current->header));
    }
    if (m_inFlight) {
        // Sent again before the board answered the last one.
        Finish(AttemptOutcome::Abandoned, 0, snapshot.readouts, std::nullopt);
    }
    // Kept for Abandon, which has no readouts of its own to close an attempt with.
    m_lastReadouts = snapshot.readouts;
    m_inFlight = InFlight{step, MakeRecordTime(m_clock())};
}

void RecordKeeper::StepDone(CalibrationStep step, const Readouts& readouts,
                            std::optional<Stability> stability) {
    // An outcome that does not belong to the step in flight changes nothing.
    if (!m_current || !m_inFlight || m_inFlight->step != step)
        return;
    Finish(AttemptOutcome::Done, 0, readouts, stability);
    if (step == CalibrationStep::Otp) {
        // Copied out first: Close empties m_current and clears m_burnAgain.
        const std::int64_t serial = m_current->header.productionSerial;
        const bool burnAgain = m_burnAgain;
        // Set for a burn again as well, so a third burn of that transmitter still finds its
        // serial.
        m_lastPassed = m_current->header;
        Close(RecordResult::Passed);
        // The transmitter burned again keeps the serial it passed with.
        if (m_onPassed && !burnAgain)
            m_onPassed(serial);
    }
}

void RecordKeeper::StepFailed(CalibrationStep step, int errorCode, const Readouts& readouts,
                              std::optional<Stability> stability) {
    if (!m_current || !m_inFlight || m_inFlight->step != step)
        return;
    Finish(AttemptOutcome::Failed, errorCode, readouts, stability);
    // The OTP memory takes one write: a failed one ends the calibration.
    if (step == CalibrationStep::Otp)
        Close(RecordResult::Failed);
}

void RecordKeeper::CheckEnded(CheckRecord check) {
    if (!m_current)
        return;
    // Numbers run from 1: with two checks kept, the next is 3.
    check.seq = static_cast<int>(m_current->checks.size()) + 1;
    check.ended = MakeRecordTime(m_clock());
    m_current->checkResult = check.result;
    m_current->checkMaxError = check.maxErrorPercent;
    m_current->checks.push_back(check);
    Check(m_store.AppendCheck(m_current->header.uuid, check));
}

void RecordKeeper::Disconnected() {
    if (m_current)
        Abandon();
}

void RecordKeeper::GivenUp() {
    if (!m_current || (m_inFlight && m_inFlight->step == CalibrationStep::Otp))
        return;
    // Copied before Abandon empties m_current.
    RecordHeader header = m_current->header;
    Abandon();
    m_lastGivenUp = std::move(header);
}

// A board that has not reported its identity leaves the record open, and so does the same DeviceId
// seen again.
void RecordKeeper::DeviceSeen(const std::string& deviceId) {
    if (m_current && !Unreported(deviceId) && deviceId != m_current->header.identity.deviceId)
        Abandon();
}

// Needs both m_current and m_inFlight set. It copies the step and its send time out of m_inFlight
// before emptying it, so a step cannot be finished twice.
void RecordKeeper::Finish(AttemptOutcome outcome, int errorCode, const Readouts& readouts,
                          std::optional<Stability> stability) {
    StepAttempt attempt;
    attempt.seq = static_cast<int>(m_current->attempts.size()) + 1;
    attempt.step = m_inFlight->step;
    attempt.sent = m_inFlight->sent;
    attempt.ended = MakeRecordTime(m_clock());
    attempt.outcome = outcome;
    attempt.errorCode = errorCode;
    attempt.readouts = readouts;
    attempt.stability = stability;
    m_inFlight.reset();
    m_lastReadouts = readouts;
    m_current->attempts.push_back(attempt);
    Check(m_store.AppendAttempt(m_current->header.uuid, attempt));
}

void RecordKeeper::Close(RecordResult result) {
    m_current->result = result;
    m_current->ended = MakeRecordTime(m_clock());
    Check(m_store.CloseRecord(m_current->header.uuid, result, m_current->ended));
    m_current.reset();
    m_burnAgain = false;
    m_inFlight.reset();
}

// The attempt is finished before the record is closed, because Finish needs the open record for
// its number and uuid.
void RecordKeeper::Abandon() {
    if (m_inFlight)
        Finish(AttemptOutcome::Abandoned, 0, m_lastReadouts, std::nullopt);
    Close(RecordResult::Abandoned);
}

void RecordKeeper::Check(bool written) {
    if (!written && m_onStoreError)
        m_onStoreError(m_store.LastError());
}

std::string RecordKeeper::NewUuid() {
    // A version 4 (random) UUID.
    std::array<std::uint8_t, 16> bytes{};
    // Four random words fill the sixteen bytes, the low byte of each word first.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = m_random();
        for (std::size_t b = 0; b < 4; ++b)
            bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    // The high half of byte 6 becomes the version: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become 10, the variant: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        // Two digits and the closing null.
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", bytes[i]);
        text += hex.data();
    }
    return text;
}
