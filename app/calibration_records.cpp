#include "app/calibration_records.h"

#include "app/settings_file.h"
#include "board/register_map.h"
#include "records/line_record_store.h"

#include <array>
#include <charconv>

#ifdef _WIN32
#include <cstdlib>
#else
#include <unistd.h>
#endif

RecordsSettings ReadRecordsSettings(const SettingsFile& file) {
    RecordsSettings settings;
    // Anything but 0 or 1 reads as the default: records on.
    settings.enabled = file.ReadInt("Records", "Enabled", 1, 0, 1) == 1;
    settings.database = file.ReadString("Records", "Database").value_or("");
    return settings;
}

std::string BenchHostName() {
#ifdef _WIN32
    const char* name = std::getenv("COMPUTERNAME");
    return name ? name : "";
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
#endif
}

namespace {

std::optional<CalibrationStep> StepOf(std::uint16_t command) {
    switch (command) {
    case Cmd::Zero:
        return CalibrationStep::Zero;
    case Cmd::Span:
        return CalibrationStep::Span;
    case Cmd::Correction:
        return CalibrationStep::Correction;
    case Cmd::WriteOtp:
        return CalibrationStep::Otp;
    default:
        return std::nullopt;
    }
}

} // namespace

CalibrationRecords::CalibrationRecords(std::unique_ptr<RecordStore> store, const std::string& benchHost,
                                       const std::string& programVersion, Probe probe)
    : m_holding(std::make_unique<HoldingRecordStore>(std::move(store))),
      m_keeper(*m_holding, benchHost, programVersion), m_probe(std::move(probe)) {
    m_keeper.SetOnStoreError([this](const std::string& reason) { HeldWriteFailed(reason); });
}

void CalibrationRecords::Alarm(const std::string& text) {
    if (m_onAlarm)
        m_onAlarm(text);
}

void CalibrationRecords::StoreFailed(const std::string& reason) {
    const bool first = m_storeError.empty();
    m_storeError = reason.empty() ? "?" : reason;
    m_retrying = false;
    if (first)
        Alarm(std::string(RecordsText::StoreFailed) + "\n" + m_storeError);
}

void CalibrationRecords::HeldWriteFailed(const std::string& reason) {
    StoreFailed(reason);
    m_retrying = true;
}

void CalibrationRecords::StoreRecovered() {
    m_storeError.clear();
    m_retrying = false;
}

void CalibrationRecords::SetStoreCheck(std::function<bool(std::string& reason)> check) {
    m_check = std::move(check);
    std::string reason;
    if (m_check && !m_check(reason))
        HeldWriteFailed(reason);
}

void CalibrationRecords::RetryHeld(std::int64_t nowMs) {
    if (!StoreFailing() || !m_retrying || (m_lastRetryMs && nowMs - *m_lastRetryMs < RetryIntervalMs))
        return;
    m_lastRetryMs = nowMs;
    if (!m_holding->Retry()) {
        m_storeError = m_holding->Behind().LastError();
        return;
    }
    std::string reason;
    if (m_check && !m_check(reason)) {
        m_storeError = reason;
        return;
    }
    StoreRecovered();
}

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
    state.held = state.storeFailing ? m_holding->HeldRecords() : 0;
    state.databaseSettingUnused = m_databaseSettingUnused;
    state.serialUnsaved = m_serialUnsaved;
    state.pending = PendingCount();
    return RecordsPanelText(state);
}

void CalibrationRecords::CommandSent(std::uint16_t command) {
    const auto step = StepOf(command);
    if (!step)
        return;
    m_keeper.StepSent(*step, m_probe.snapshot());
    m_awaited = step;
    m_stepState = *step == CalibrationStep::Zero         ? WorkflowState::ZeroCalibrating
                  : *step == CalibrationStep::Span       ? WorkflowState::SpanCalibrating
                  : *step == CalibrationStep::Correction ? WorkflowState::Correcting
                                                         : WorkflowState::OtpWriting;
}

void CalibrationRecords::Refreshed(WorkflowState state, std::uint16_t operationStatus,
                                   std::uint16_t errorCode, const std::string& deviceId) {
    if (state == WorkflowState::PortClosed) {
        if (m_portOpen)
            m_keeper.Disconnected();
        m_portOpen = false;
        m_awaited.reset();
        return;
    }
    m_portOpen = true;
    if (!deviceId.empty())
        m_keeper.DeviceSeen(deviceId);
    if (!m_awaited)
        return;

    bool done = false;
    bool failed = false;
    if (*m_awaited == CalibrationStep::Otp) {
        // The OTP write keeps its state; the board's operation status tells its outcome.
        done = operationStatus == OpStatus::Done;
        failed = operationStatus == OpStatus::Failed;
    } else if (state != m_stepState) {
        failed = state == StateBeforeStep(m_stepState) && operationStatus == OpStatus::Failed;
        done = !failed && StateNumber(state) == StateNumber(m_stepState) + 1;
        if (!done && !failed) {
            // The selections changed under the step: the step is not followed further.
            m_awaited.reset();
            return;
        }
    }
    if (!done && !failed)
        return;
    const CalibrationStep step = *m_awaited;
    m_awaited.reset();
    if (done)
        m_keeper.StepDone(step, m_probe.readouts(), m_probe.stability());
    else
        m_keeper.StepFailed(step, errorCode, m_probe.readouts(), m_probe.stability());
}

void CalibrationRecords::ForwardPending(std::int64_t nowMs) {
    if (m_lastForwardMs && nowMs - *m_lastForwardMs < ForwardIntervalMs)
        return;
    m_lastForwardMs = nowMs;
    if (auto* line = dynamic_cast<LineRecordStore*>(&m_holding->Behind()))
        line->ForwardPending();
}

double DecimalOfSingle(float value) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    double decimal = static_cast<double>(value);
    std::from_chars(text.data(), written.ptr, decimal);
    return decimal;
}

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
