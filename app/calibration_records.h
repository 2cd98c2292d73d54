#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "records/holding_record_store.h"
#include "records/record_keeper.h"
#include "records/record_store.h"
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
// It is told each step as it is sent and, after each refresh pass, the state
// the pass has derived; a step of zero, span or correction has ended when the
// state leaves its running state (forwards: done; back to where it started
// from: failed), the OTP write when the board reports its operation done or
// failed. A closed port ends the calibration.
class CalibrationRecords {
public:
    // What the keeper needs about the bench at a moment, asked when it is needed.
    struct Probe {
        std::function<BenchSnapshot()> snapshot;
        std::function<Readouts()> readouts;
        std::function<std::optional<Stability>()> stability;
    };

    // The store is written through a HoldingRecordStore: a write that fails
    // is kept in memory and tried again (RetryHeld) until the store takes it.
    CalibrationRecords(std::unique_ptr<RecordStore> store, const std::string& benchHost,
                       const std::string& programVersion, Probe probe);

    void SetOnPassed(std::function<void(std::int64_t productionSerial)> onPassed) {
        m_keeper.SetOnPassed(std::move(onPassed));
    }
    // Where each new record takes its production serial.
    void SetSerialSource(std::function<std::int64_t()> takeSerial) {
        m_keeper.SetSerialSource(std::move(takeSerial));
    }

    // What went wrong with the records is said once, as a message (its
    // text in Chinese; the program shows it in a box titled AlarmTitle), and
    // stays in the status bar, red, until it is over.
    void SetOnAlarm(std::function<void(const std::string& text)> onAlarm) { m_onAlarm = std::move(onAlarm); }
    // A write to the store failed, with the store's reason. Every failure
    // comes here, whoever sees it: the keeper's own writes (held and tried
    // again by RetryHeld, which ends the alarm once they are through), or a
    // writer that queues and reports later (its failure lasts until it calls
    // StoreRecovered). The first after all was well raises the alarm.
    void StoreFailed(const std::string& reason);
    // Everything is written and the store works again: the alarm is over.
    void StoreRecovered();
    // How the store is checked when nothing is held (at the start, and while
    // a failure stands with nothing held): true when it can be written,
    // else false with the reason. Checked at once when set.
    void SetStoreCheck(std::function<bool(std::string& reason)> check);
    // The held writes tried again and the store checked, at most once every
    // RetryIntervalMs of the monotonic clock, while a failure stands.
    void RetryHeld(std::int64_t nowMs);
    static constexpr std::int64_t RetryIntervalMs = 5000;
    // The records database setting could not be used and the records go to
    // the local file alone; `text` says why (said once, shown while it lasts).
    void DatabaseSettingUnused(const std::string& text);
    // A serial was taken but could not be saved in the settings file, or
    // (false) was saved again.
    void SerialSaved(bool saved);

    // True while a store failure stands.
    bool StoreFailing() const { return !m_storeError.empty(); }
    // Records with writes held in memory.
    std::size_t HeldRecords() const { return m_holding->HeldRecords(); }

    // A zero, span, correction or OTP command word has been handed to the link.
    void CommandSent(std::uint16_t command);
    // A refresh pass has run: the state it left, the board's operation status and
    // error code, and the DeviceId text ("" while the board has not told it).
    void Refreshed(WorkflowState state, std::uint16_t operationStatus, std::uint16_t errorCode,
                   const std::string& deviceId);

    RecordStore& Store() { return *m_holding; }
    RecordKeeper& Keeper() { return m_keeper; }
    const RecordKeeper& Keeper() const { return m_keeper; }
    // Records waiting for the line database, and the last write that failed ("" when none did).
    std::size_t PendingCount() { return m_holding->PendingCount(); }
    const std::string& StoreError() const { return m_storeError; }
    // Hands waiting records on to the line database, when the store has one,
    // at most once every ForwardIntervalMs of the monotonic clock.
    void ForwardPending(std::int64_t nowMs);
    static constexpr std::int64_t ForwardIntervalMs = 30000;

    // The status bar's records panel as it stands.
    struct Panel {
        std::string text;
        bool alarm = false;
    };
    Panel PanelNow();

    static constexpr const char* AlarmTitle = "校准记录";

private:
    void Alarm(const std::string& text);
    // A failure the held writes or the store check found: RetryHeld ends it.
    void HeldWriteFailed(const std::string& reason);

    std::unique_ptr<HoldingRecordStore> m_holding;
    RecordKeeper m_keeper;
    Probe m_probe;
    std::optional<CalibrationStep> m_awaited;
    WorkflowState m_stepState = WorkflowState::PortClosed;
    bool m_portOpen = false;
    std::optional<std::int64_t> m_lastForwardMs;
    std::optional<std::int64_t> m_lastRetryMs;
    std::string m_storeError;
    std::function<void(const std::string&)> m_onAlarm;
    std::function<bool(std::string&)> m_check;
    bool m_retrying = false; // the failure standing is RetryHeld's to end
    bool m_databaseSettingUnused = false;
    bool m_serialUnsaved = false;
};

// What the records panel of the status bar tells, most urgent first.
struct RecordsState {
    bool storeFailing = false;          // a write failed and is not through yet
    std::size_t held = 0;               // records with writes held in memory
    bool databaseSettingUnused = false; // [Records] Database= could not be used
    bool serialUnsaved = false;         // the last serial taken is not in the settings file
    std::size_t pending = 0;            // records waiting for the line database
};
// Short, so that the panel shows it whole: "记录未写入: N" while records are
// held, "记录: 无法写入" when the store fails with none held, "记录: 数据库设置无效",
// "记录: 序号未保存", all red; "记录: 离线 N 条待上传" while records wait for the
// line database; "" when all is well.
CalibrationRecords::Panel RecordsPanelText(const RecordsState& state);

// The messages of the records, said once each time the trouble begins.
namespace RecordsText {
inline constexpr const char* StoreFailed = "校准记录无法写入记录文件，已暂存在内存中，记录文件可用后自动写入"
                                           "。关闭程序前请排除故障，否则暂存的记录将丢失。";
inline constexpr const char* NotAConnectionString =
    "记录数据库设置 (Database=) 不是 PostgreSQL 连接串，未被使用；校准记录只保存在本机记录文件中。";
inline constexpr const char* CarriesPassword =
    "记录数据库设置 (Database=) "
    "含有密码，未被使用；校准记录只保存在本机记录文件中。请从设置文件中删除密码，改存于 "
    "~/.pgpass 或 PostgreSQL 服务文件。";
inline constexpr const char* SerialUnsaved =
    "生产序号无法保存到设置文件，同一文件夹中的另一个程序可能给出相同的序号。";
} // namespace RecordsText
