#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "records/queued_record_store.h"
#include "records/record_keeper.h"
#include "records/record_store.h"
#include "workflow/as_left_check.h"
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

// An operator's name as the records keep it: the blanks around it dropped,
// control characters (a line break, a tab) taken out, at most
// MaxOperatorLength characters (UTF-8 kept whole).
inline constexpr std::size_t MaxOperatorLength = 40;
std::string CleanOperatorName(const std::string& name);

// A single-precision value of the board as a double with the same shortest
// decimal text: 0.001232f is kept as 0.001232, not 0.00123199995.
double DecimalOfSingle(float value);

// A check run as the records keep it (its number and end time are the keeper's).
CheckRecord CheckRecordOf(const CheckRun& run);

// The name the bench goes by on the network; "" when the system does not say.
std::string BenchHostName();

// The calibration records of the program: the store, the keeper that follows
// the calibration, and what is needed to tell the keeper how each step ended.
// It is told each step as it is sent and how the workflow ended it: done, or
// failed (by the board, or because the board never took the command; the OTP
// write also when the board's OTP bank count did not rise by one). After each
// refresh pass it is told the state and the DeviceId; a closed port ends the
// calibration, and so does an automatic run that gives it up.
class CalibrationRecords {
public:
    // What the keeper needs about the bench at a moment, asked when it is needed.
    struct Probe {
        std::function<BenchSnapshot()> snapshot;
        std::function<Readouts()> readouts;
        std::function<std::optional<Stability>()> stability;
    };

    // The store is wrapped in a QueuedRecordStore: its database work runs on
    // the records' own thread, and the caller's thread only queues. A write
    // the store refuses stays first in the queue, in memory, and is tried
    // again until it is through; the queue's news of it (through Deliver)
    // comes to StoreFailed and StoreRecovered.
    CalibrationRecords(std::unique_ptr<RecordStore> store, const std::string& benchHost,
                       const std::string& programVersion, Probe probe);
    // The program ends: a calibration still open did not finish, and its
    // record ends abandoned, written before the store lets go.
    ~CalibrationRecords();
    CalibrationRecords(const CalibrationRecords&) = delete;
    CalibrationRecords& operator=(const CalibrationRecords&) = delete;

    void SetOnPassed(std::function<void(std::int64_t productionSerial)> onPassed) {
        m_keeper.SetOnPassed(std::move(onPassed));
    }
    // Where each record of a new transmitter takes its production serial.
    void SetSerialSource(std::function<std::int64_t()> takeSerial) {
        m_keeper.SetSerialSource(std::move(takeSerial));
    }

    // What went wrong with the records is said once, as a message (its
    // text in Chinese; the program shows it in a box titled AlarmTitle), and
    // stays in the status bar, red, until it is over.
    void SetOnAlarm(std::function<void(const std::string& text)> onAlarm) { m_onAlarm = std::move(onAlarm); }
    // A write to the store failed, with the store's reason (the queue says
    // so again when the reason changes). The first after all was well raises
    // the alarm; it lasts until StoreRecovered.
    void StoreFailed(const std::string& reason);
    // Everything queued is written and the store works again: the alarm is over.
    void StoreRecovered();
    // How the records file is checked: true when it can be written, else
    // false with the reason. It runs on the records' thread, at once when
    // set, and again (CheckAgain) while a failure it found stands; its
    // answer comes through Deliver.
    void SetStoreCheck(std::function<bool(std::string& reason)> check);
    // While a failure the check found stands and no write waits in the
    // queue, the check is asked again, at most once every RetryIntervalMs of
    // the monotonic clock; a check that passes ends the failure. (A write
    // waiting ends it itself, through the queue's news.)
    void CheckAgain(std::int64_t nowMs);
    static constexpr std::int64_t RetryIntervalMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(QueuedRecordStore::RetryDelay).count();
    // The records database setting could not be used and the records go to
    // the local file alone; `text` says why (said once, shown while it lasts).
    void DatabaseSettingUnused(const std::string& text);
    // A serial was taken but could not be saved in the settings file, or
    // (false) was saved again.
    void SerialSaved(bool saved);

    // True while a store failure stands.
    bool StoreFailing() const { return !m_storeError.empty(); }
    // Records with writes waiting in the queue's memory.
    std::size_t HeldRecords() const { return m_store->QueuedRecords(); }

    // A zero, span, correction or OTP command word has been handed to the link.
    void CommandSent(std::uint16_t command);
    // The workflow has ended the step of this command word; the board's error
    // code when the board failed it, else 0. The board sets a step's readouts
    // (the input voltages, the scale factor) as it sets its done bit, and a
    // read of the status may come before the read of them: the attempt is
    // kept with the readouts of the next read of them (ReadoutsRead), or with
    // those at hand when the next news of the calibration comes first, or
    // after ReadoutsWaitPasses refresh passes without one. The OTP write,
    // which changes none of them, is kept at once.
    void StepEnded(std::uint16_t command, StepEnd end, int errorCode);
    // A reply carrying the readouts' registers has just been stored.
    void ReadoutsRead() { KeepEndedStep(); }
    // A step has ended and waits for its readouts before the keeper has it.
    bool StepAwaitsReadouts() const { return m_endedStep.has_value(); }
    static constexpr int ReadoutsWaitPasses = 40;
    // An as-left check has ended (passed, failed or stopped): it is kept with
    // the open record.
    void CheckEnded(const CheckRun& run) {
        KeepEndedStep();
        m_keeper.CheckEnded(CheckRecordOf(run));
    }
    // An automatic run gave up the calibration it started (it failed, faulted
    // or was stopped after sending a step): the open record closes abandoned,
    // unless its OTP write is in flight, whose outcome closes it.
    void CalibrationGivenUp() {
        KeepEndedStep();
        m_keeper.GivenUp();
    }
    // A refresh pass has run: the state it left, the board's operation status and
    // error code, and the DeviceId text ("" while the board has not told it).
    void Refreshed(WorkflowState state, std::uint16_t operationStatus, std::uint16_t errorCode,
                   const std::string& deviceId);

    QueuedRecordStore& Store() { return *m_store; }
    // Runs what the records' thread has finished (answers, a write's failure
    // or recovery, the check's answer) on the calling thread; the refresh
    // pass calls it.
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

    // The status bar's records panel as it stands.
    struct Panel {
        std::string text;
        bool alarm = false;
    };
    Panel PanelNow();

    static constexpr const char* AlarmTitle = "校准记录";

private:
    // The step that ended, waiting for its readouts.
    struct EndedStep {
        CalibrationStep step{};
        StepEnd end = StepEnd::Done;
        int errorCode = 0;
        std::optional<Stability> stability;
        int passes = 0;
    };
    // The ended step goes to the keeper with the readouts as they stand.
    void KeepEndedStep();
    void Alarm(const std::string& text);
    // Asks the records' thread to run the check; its answer comes to Checked.
    void AskCheck();
    void Checked(const std::string& reason);

    std::unique_ptr<QueuedRecordStore> m_store;
    RecordKeeper m_keeper;
    Probe m_probe;
    std::optional<EndedStep> m_endedStep;
    std::string m_lastDeviceId;
    bool m_portOpen = false;
    std::optional<std::int64_t> m_lastForwardMs;
    std::optional<std::int64_t> m_lastCheckMs;
    std::string m_storeError;
    std::function<void(const std::string&)> m_onAlarm;
    std::function<bool(std::string&)> m_check;
    bool m_checking = false;     // a check is out on the records' thread
    bool m_checkFailure = false; // the failure standing is the check's, not a write's
    bool m_databaseSettingUnused = false;
    bool m_serialUnsaved = false;
};

// What the records panel of the status bar tells, most urgent first.
struct RecordsState {
    bool storeFailing = false; // a write failed and is not through yet, or the file cannot be written
    std::size_t held = 0;      // records with writes waiting in memory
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
