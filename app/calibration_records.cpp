#include "app/calibration_records.h"

#include "app/settings_file.h"
#include "board/register_map.h"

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
    : m_store(std::make_unique<QueuedRecordStore>(std::move(store))),
      m_keeper(*m_store, benchHost, programVersion), m_probe(std::move(probe)) {
    m_keeper.SetOnStoreError([this](const std::string& reason) { m_storeError = reason; });
    // Queued writes fail later, on the records' thread; Deliver brings the news.
    m_store->SetOnProblem([this](const std::string& reason) { m_storeError = reason; });
    m_store->SetOnRecovered([this] { m_storeError.clear(); });
}

void CalibrationRecords::CommandSent(std::uint16_t command) {
    const auto step = StepOf(command);
    if (!step)
        return;
    m_keeper.StepSent(*step, m_probe.snapshot());
}

void CalibrationRecords::StepEnded(std::uint16_t command, StepEnd end, int errorCode) {
    const auto step = StepOf(command);
    if (!step)
        return;
    if (end == StepEnd::Done)
        m_keeper.StepDone(*step, m_probe.readouts(), m_probe.stability());
    else
        m_keeper.StepFailed(*step, errorCode, m_probe.readouts(), m_probe.stability());
}

void CalibrationRecords::Refreshed(WorkflowState state, std::uint16_t, std::uint16_t,
                                   const std::string& deviceId) {
    if (state == WorkflowState::PortClosed) {
        if (m_portOpen)
            m_keeper.Disconnected();
        m_portOpen = false;
        return;
    }
    m_portOpen = true;
    if (!deviceId.empty())
        m_keeper.DeviceSeen(deviceId);
}

void CalibrationRecords::ForwardPending(std::int64_t nowMs) {
    if (m_lastForwardMs && nowMs - *m_lastForwardMs < ForwardIntervalMs)
        return;
    m_lastForwardMs = nowMs;
    m_store->ForwardPending();
}

double DecimalOfSingle(float value) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    double decimal = static_cast<double>(value);
    std::from_chars(text.data(), written.ptr, decimal);
    return decimal;
}

std::string RecordsPanelText(std::size_t pending, const std::string& problem) {
    if (pending > 0)
        return "记录: 离线 " + std::to_string(pending) + " 条待上传";
    if (!problem.empty())
        return "记录: " + problem;
    return {};
}
