/*
 * Follows a calibration from the news it is given (command sent, step ended, readouts read, pass
 * run) and turns it into calls on the keeper, which writes through the queued store. An ended step
 * is held back until its readouts arrive, so whatever reports later news first passes the held
 * step on, keeping the keeper's order of events. Failures of writes and of the file check share
 * one error text, with a flag telling whose it is, because each kind ends differently. Callbacks
 * from the records' thread arrive through Deliver, so this state is touched on the caller's thread
 * without locks.
 */
#include "app/calibration_records.h"

#include "board/calibration_steps.h"
#include "board/register_map.h"
#include "settings/settings_values.h"

#include <array>
#include <charconv>

#ifdef _WIN32
#include <cstdlib>
#else
#include <unistd.h>
#endif

// Characters are counted as they are kept, before trimming, so blanks at the front use up part of
// the limit while dropped bytes do not.
std::string CleanOperatorName(const std::string& name) {
    std::string kept;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // One UTF-8 character: its lead byte says how long it is, and each
        // byte after it must continue it; anything else is dropped a byte at a time.
        const std::size_t length = byte < 0x80                   ? 1
                                   : byte >= 0xC2 && byte < 0xE0 ? 2
                                   : byte >= 0xE0 && byte < 0xF0 ? 3
                                   : byte >= 0xF0 && byte < 0xF5 ? 4
                                                                 : 0;
        // A character cut off by the end of the name fails the length test, which also keeps
        // name[i + k] within bounds.
        bool whole = length > 0 && i + length <= name.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (!whole || (length == 1 && (byte < 0x20 || byte == 0x7F))) {
            // Advances one byte, not the announced length, so a good character after a broken lead
            // byte survives: E4 41 loses E4 and keeps "A".
            ++i; // a control character, or a byte of no character
            continue;
        }
        if (characters == MaxOperatorLength)
            break;
        kept += name.substr(i, length);
        i += length;
        ++characters;
    }
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // At least one character is not a blank here, so the last search cannot fail: "  Li  " gives
    // first 2, last 3, and two characters kept.
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

RecordsSettings ReadRecordsSettings(const SettingsFile& file) {
    RecordsSettings settings;
    // Anything but 0 or 1 reads as the default: records on.
    settings.enabled = ReadFlag(file, Key::RecordsEnabled);
    settings.database = ReadText(file, Key::RecordsDatabase);
    return settings;
}

std::string BenchHostName() {
#ifdef _WIN32
    const char* name = std::getenv("COMPUTERNAME");
    return name ? name : "";
#else
    // The last byte is withheld from gethostname and stays zero, so a name that fills the buffer
    // is still terminated.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
#endif
}

namespace {

// The records name the board's calibration steps in the order of its step table.
static_assert(static_cast<int>(CalibrationStep::Zero) == static_cast<int>(CalibrationStepId::Zero) &&
              static_cast<int>(CalibrationStep::Span) == static_cast<int>(CalibrationStepId::Span) &&
              static_cast<int>(CalibrationStep::Correction) ==
                  static_cast<int>(CalibrationStepId::Correction) &&
              static_cast<int>(CalibrationStep::Otp) == static_cast<int>(CalibrationStepId::Otp));

// The step a command word starts, from the board's step table.
std::optional<CalibrationStep> StepOf(std::uint16_t command) {
    const std::optional<CalibrationStepId> step = StepOfCommand(command);
    if (!step)
        return std::nullopt;
    // The cast is by number and relies on the static_assert above.
    return static_cast<CalibrationStep>(*step);
}

} // namespace

// The keeper holds a reference to the queue, so m_store must stay declared before m_keeper: it is
// built first and destroyed last. The callbacks capture this, so the object must stay where it was
// built.
CalibrationRecords::CalibrationRecords(std::unique_ptr<RecordStore> store, const std::string& benchHost,
                                       const std::string& programVersion, Probe probe)
    : m_store(std::make_unique<QueuedRecordStore>(std::move(store))),
      m_keeper(*m_store, benchHost, programVersion), m_probe(std::move(probe)) {
    // The queue takes every write at once; should a store be written
    // directly, its refusal is a failure all the same.
    m_keeper.SetOnStoreError([this](const std::string& reason) { StoreFailed(reason); });
    // Queued writes fail later, on the records' thread; Deliver brings the news.
    m_store->SetOnProblem([this](const std::string& reason) { StoreFailed(reason); });
    m_store->SetOnRecovered([this] { StoreRecovered(); });
}

// Without a listener the text is lost, and a standing failure does not raise it again; set the
// listener before anything that can fail.
void CalibrationRecords::Alarm(const std::string& text) {
    if (m_onAlarm)
        m_onAlarm(text);
}

void CalibrationRecords::StoreFailed(const std::string& reason) {
    const bool first = m_storeError.empty();
    // An empty m_storeError means no failure, so a missing reason becomes "?" to keep the failure
    // visible.
    m_storeError = reason.empty() ? "?" : reason;
    // A write's failure is the queue's to end, whatever the check says.
    m_checkFailure = false;
    if (first)
        Alarm(std::string(RecordsText::StoreFailed) + "\n" + m_storeError);
}

void CalibrationRecords::StoreRecovered() {
    m_storeError.clear();
    m_checkFailure = false;
}

void CalibrationRecords::SetStoreCheck(std::function<bool(std::string& reason)> check) {
    m_check = std::move(check);
    if (m_check)
        AskCheck();
}

void CalibrationRecords::AskCheck() {
    // Set before asking, and cleared in Checked, so that CheckAgain does not put a second check in
    // the queue. The lambda takes its own copy of the check, leaving m_check to the caller's
    // thread.
    m_checking = true;
    // The check opens the file on the records' thread, never on the caller's.
    m_store->Ask<std::string>(
        [check = m_check](RecordStore&) {
            // The answer is one string, empty for success, hence "?" when a failed check gives no
            // reason.
            std::string reason;
            if (check(reason))
                return std::string();
            return reason.empty() ? std::string("?") : reason;
        },
        [this](std::string reason) { Checked(reason); });
}

void CalibrationRecords::Checked(const std::string& reason) {
    m_checking = false;
    if (reason.empty()) {
        // A passing check clears just a failure that a check found; a failed write may still be
        // waiting in the queue.
        if (m_checkFailure)
            StoreRecovered();
        return;
    }
    if (StoreFailing() && !m_checkFailure)
        return; // a write's failure stands: the queue ends it
    StoreFailed(reason);
    // Must follow StoreFailed, which clears the flag.
    m_checkFailure = true;
}

void CalibrationRecords::CheckAgain(std::int64_t nowMs) {
    if (!m_checkFailure || m_checking || m_store->QueuedWrites() > 0 ||
        (m_lastCheckMs && nowMs - *m_lastCheckMs < RetryIntervalMs))
        return;
    m_lastCheckMs = nowMs;
    AskCheck();
}

// Nothing clears this flag again, so the panel keeps the notice as long as the object lives,
// unless a store failure outranks it.
void CalibrationRecords::DatabaseSettingUnused(const std::string& text) {
    m_databaseSettingUnused = true;
    Alarm(text);
}

void CalibrationRecords::SerialSaved(bool saved) {
    if (!saved && !m_serialUnsaved)
        Alarm(RecordsText::SerialUnsaved);
    m_serialUnsaved = !saved;
}

CalibrationRecords::Panel CalibrationRecords::PanelNow() {
    RecordsState state;
    state.storeFailing = StoreFailing();
    // Writes wait in the queue briefly in normal running too, so the count matters only during a
    // failure.
    state.held = state.storeFailing ? HeldRecords() : 0;
    state.databaseSettingUnused = m_databaseSettingUnused;
    state.serialUnsaved = m_serialUnsaved;
    state.pending = PendingCount();
    return RecordsPanelText(state);
}

void CalibrationRecords::CommandSent(std::uint16_t command) {
    const auto step = StepOf(command);
    if (!step)
        return;
    // The previous step must reach the keeper before the new one starts, and before the snapshot
    // is taken.
    KeepEndedStep();
    m_keeper.StepSent(*step, m_probe.snapshot());
}

CheckRecord CheckRecordOf(const CheckRun& run) {
    CheckRecord check;
    // Any outcome other than passed or failed is kept as stopped, so convert a run after it has
    // ended.
    check.result = run.Outcome() == CheckOutcome::Passed   ? CheckResult::Passed
                   : run.Outcome() == CheckOutcome::Failed ? CheckResult::Failed
                                                           : CheckResult::Stopped;
    check.maxErrorPercent = run.LargestErrorPercent();
    int index = 0;
    for (const CheckPointResult& result : run.Results()) {
        CheckPointRecord point;
        point.point = index++;
        point.percent = result.percent;
        point.ideal = result.ideal;
        point.reading = result.reading;
        point.errorPercent = result.errorPercent;
        point.unit = result.unit;
        point.takenByOperator = result.takenByOperator;
        switch (result.verdict) {
        case CheckPointVerdict::Pending:
            point.verdict = "pending";
            break;
        case CheckPointVerdict::Passed:
            point.verdict = "passed";
            break;
        case CheckPointVerdict::Failed:
            point.verdict = "failed";
            break;
        case CheckPointVerdict::Unstable:
            point.verdict = "unstable";
            break;
        }
        check.points.push_back(std::move(point));
    }
    return check;
}

void CalibrationRecords::StepEnded(std::uint16_t command, StepEnd end, int errorCode) {
    const auto step = StepOf(command);
    if (!step)
        return;
    // An earlier step still waiting would be overwritten by the assignment below.
    KeepEndedStep();
    // The trend's verdict is the one at the step's end.
    m_endedStep = EndedStep{*step, end, errorCode, m_probe.stability()};
    // The OTP write changes no readout: its outcome is kept at once.
    if (*step == CalibrationStep::Otp)
        KeepEndedStep();
}

void CalibrationRecords::KeepEndedStep() {
    if (!m_endedStep)
        return;
    // Copied and cleared before the probe and keeper are called, so a call coming back here finds
    // nothing waiting and cannot record the step twice.
    const EndedStep ended = *m_endedStep;
    m_endedStep.reset();
    if (ended.end == StepEnd::Done)
        m_keeper.StepDone(ended.step, m_probe.readouts(), ended.stability);
    else
        m_keeper.StepFailed(ended.step, ended.errorCode, m_probe.readouts(), ended.stability);
}

// The held step goes first, since Disconnected ends the record it belongs to.
CalibrationRecords::~CalibrationRecords() {
    KeepEndedStep();
    m_keeper.Disconnected();
}

void CalibrationRecords::Refreshed(WorkflowState state, std::uint16_t, std::uint16_t,
                                   const std::string& deviceId) {
    // Runs before Disconnected and DeviceSeen, so the step stays with the transmitter it was made
    // on. The pass count rises only while the port is open, and the fortieth pass stops the
    // waiting. After a closed port the last DeviceId is empty, so the first one read counts as a
    // change.
    if (m_endedStep && (state == WorkflowState::PortClosed || ++m_endedStep->passes >= ReadoutsWaitPasses ||
                        (!deviceId.empty() && deviceId != m_lastDeviceId)))
        KeepEndedStep();
    if (state == WorkflowState::PortClosed) {
        // Refresh passes go on while the port is closed; m_portOpen limits the news to one per
        // closing.
        if (m_portOpen)
            m_keeper.Disconnected();
        m_portOpen = false;
        m_lastDeviceId.clear();
        return;
    }
    m_portOpen = true;
    if (!deviceId.empty()) {
        m_lastDeviceId = deviceId;
        m_keeper.DeviceSeen(deviceId);
    }
}

void CalibrationRecords::ForwardPending(std::int64_t nowMs) {
    // The first call goes straight through. After one at 1000 ms, a call at 30999 is dropped and
    // one at 31000 passes.
    if (m_lastForwardMs && nowMs - *m_lastForwardMs < ForwardIntervalMs)
        return;
    m_lastForwardMs = nowMs;
    m_store->ForwardPending();
}

double DecimalOfSingle(float value) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    // Widening 0.1f gives about 0.10000000149, while its shortest text "0.1" reads back as 0.1.
    // The widened value stands if the text cannot be read, as from_chars then leaves it unchanged.
    double decimal = static_cast<double>(value);
    std::from_chars(text.data(), written.ptr, decimal);
    return decimal;
}

// The first match wins and hides the rest: failing with 3 held and 5 pending shows just the 3
// held. Waiting for upload is the one notice that is not an alarm.
CalibrationRecords::Panel RecordsPanelText(const RecordsState& state) {
    if (state.storeFailing && state.held > 0)
        return {"记录未写入: " + std::to_string(state.held), true};
    if (state.storeFailing)
        return {"记录: 无法写入", true};
    if (state.databaseSettingUnused)
        return {"记录: 数据库设置无效", true};
    if (state.serialUnsaved)
        return {"记录: 序号未保存", true};
    if (state.pending > 0)
        return {"记录: 离线 " + std::to_string(state.pending) + " 条待上传", false};
    return {};
}
