#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/auto_calibration.h"
#include "app/check_session.h"
#include "app/image_reply_sink.h"
#include "app/port_connection.h"
#include "app/setting_comm_dialog.h"
#include "board/device_catalogue.h"
#include "board/register_image.h"
#include "controller/controller_client.h"
#include "link/cls_comm_port.h"
#include "link/platform.h"
#include "link/transaction_engine.h"
#include "settings/controller_settings.h"
#include "settings/program_settings.h"
#include "workflow/calibration_workflow.h"
#include "workflow/display_refresh.h"
#include "workflow/main_view.h"
#include "workflow/menu_actions.h"
#include "workflow/register_freshness.h"
#include "workflow/trend.h"
#include "workflow/view_indicators.h"
#include "workflow/workflow_state.h"

class SerialPort;
class CalibrationRecords;
class ControllerStream;

// The version this program was built as.
ProgramVersion BuiltVersion();

struct ProgramOptions {
    // The folder of the executable.
    std::string executableFolder;
    // Service mode: the edition profile is not applied, so every frame and menu item stays shown.
    bool service = false;
    ProgramVersion version = BuiltVersion();
    // Where the settings file lives (see FilePlacesHere); empty for the
    // executable's folder.
    std::string settingsFolder;
    // Where the records file lives (see FilePlacesHere); empty for the
    // settings file's folder.
    std::string recordsFolder;
    // A demo run on the simulated board: settingsFolder is the demo's own
    // scratch folder (its settings file, its serial counter and its records
    // file), and its records stay in that file: "[Records] Database=" is not used.
    bool demo = false;
    // For this run only, not written to the settings file: the controller's
    // port (--controller, the demo's simulated controller) and, above 0, its
    // full scale (the demo's).
    std::string controllerPort{};
    double controllerFullScale = 0;
};

// The single objects of the program and their wiring: the register image, the
// engine with its log, the workflow (which holds the workflow state), the port
// parameters, the catalogue, the main window's view and the settings. The UI hands in its serial port and
// platform, calls Main once, drives CommTick, OnReceive and Refresh from its
// timers and port events, forwards the operator's events, and renders View().
class Program {
public:
    Program(SerialPort& port, Platform platform, ProgramOptions options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The start sequence: port defaults, LoadSettings, the model table, state 0,
    // then the main window's Load.
    void Main();
    // The main window closes at this position (twips): [MainView] is written,
    // then SaveSettings. Closing the other windows is the UI's part.
    void Unload(int top, int left);

    // The line first (a port that went away, one being opened again), then the link.
    void CommTick();
    // The serial port says its device went away.
    void LineLost() { m_connection.CheckLine(); }
    void OnReceive(int eventCode) { m_engine.OnReceive(eventCode); }
    // The refresh pass, then the records told what it found.
    void Refresh();

    // The operator's events of the four lists.
    void OperatorSelect(MainList list, int index);
    void OperatorChange(MainList list, const std::string& text);
    void OperatorConfirmText(MainList list, const std::string& text);
    void OperatorDropDown(MainList list);

    // The port settings dialog, as a value in and out; Cancel simply drops the value.
    SettingCommValues SettingCommLoad() const;
    // The dialog's OK: the port parameters, and each device chosen for a port
    // number written to the settings file's [Ports] as COMn=DEVICE (a file
    // that is left as it is keeps its entries; the main window says so once).
    void SettingCommOk(const SettingCommValues& values);
    // The dialog mnuDeviceSet opens for the board's edition.
    BoardCalibrationDialog DeviceSetDialog() const;

    MainView& View() { return m_view; }
    const MainView& View() const { return m_view; }
    RegisterImage& Image() { return m_image; }
    const RegisterFreshness& Freshness() const { return m_freshness; }
    TransactionEngine& Engine() { return m_engine; }
    DeviceCatalogue& Catalogue() { return m_catalogue; }
    WorkflowState State() const { return m_workflow.State(); }
    clsCommPort& CommPort() { return m_comm; }
    ProgramSettings& Settings() { return m_settings; }
    CalibrationWorkflow& Workflow() { return m_workflow; }
    PortConnection& Connection() { return m_connection; }
    DisplayRefresh& Display() { return m_display; }
    const Platform& GetPlatform() const { return m_platform; }
    // The live trend of the measured value with its step marks; its band and
    // window come from "[Trend]" of the settings file at Main.
    TrendRecorder& Trend() { return m_trend; }
    const TrendRecorder& Trend() const { return m_trend; }
    // While a zero, span, correction or OTP step runs (states 4, 6, 8, and 11
    // until the board ends the write): the whole seconds since the refresh that
    // first saw it running; none otherwise.
    std::optional<int> StepSeconds() const;
    // The stability verdict as it stands now (the platform's monotonic clock).
    TrendVerdict TrendVerdictNow() const { return m_trend.Verdict(m_platform.MonotonicMs()); }
    // The as-left check: its plan from "[Check]" and pressure scale from
    // "[Controller]" at Main, ticked by the refresh pass, heeded by the OTP button.
    CheckSession& Check() { return m_check; }
    const CheckSession& Check() const { return m_check; }
    const ProgramOptions& Options() const { return m_options; }
    // The calibration records when "[Records]" has them on and their store
    // opened at Main; null otherwise.
    CalibrationRecords* Records() { return m_records.get(); }
    // Why the records database setting is not used (the records then go to
    // the local file alone); "" when it is, or when there is none.
    const std::string& RecordsProblem() const { return m_recordsProblem; }
    // The folders of the settings file and of the records file. One that is
    // not the executable's is made when missing: the settings folder at Main,
    // the records folder when the records open.
    const std::string& SettingsFolder() const;
    const std::string& RecordsFolder() const;

    // The pressure controller: the stream it is reached over (the UI's, for
    // the port "[Controller] Port" names), its client, ticked by the refresh
    // pass and as the stream's bytes arrive, and its settings as read at Main
    // (with the run's overrides). The stream must outlive the program: the
    // program vents the controller as it ends.
    void SetControllerStream(ControllerStream* stream);
    ControllerClient& Controller() { return m_controller; }
    const ControllerSetting& ControllerSettings() const { return m_controllerSetting; }
    // Reads "[Controller]" again (after the dialog wrote it), the run's overrides kept.
    void ReloadControllerSettings();
    // The controller dialog's OK: "[Controller]" written, then read again.
    // False, with nothing written, while the automatic calibration runs or
    // when the file could not be written.
    bool ControllerSettingsOk(const ControllerParameters& parameters, const std::string& fullScale,
                              const std::string& band);
    // The file's "[Controller]" as written there (no run's overrides), for the dialog.
    ControllerSetting StoredControllerSettings() const;
    // The run's controller port and full scale (see ProgramOptions), then read again.
    void SetControllerOverrides(std::string port, double fullScale);
    // The automatic calibration, ticked by the refresh pass after the check.
    AutoCalibration& Auto() { return m_auto; }
    // "通过后自动写入": the automatic calibration's own switch, kept in "[Check] AutoOtp".
    void SetAutoOtp(bool on);

private:
    void Load();
    // An accepted read reply of registers first..first+count-1 has been stored.
    void ReplyStored(int first, int count);
    // The calibration records' part of the program (program_records.cpp, or
    // the stand-in program_records_none.cpp of a build without the records):
    // opening them at Main, telling them each step sent and ended, and the
    // refresh pass's news.
    void OpenRecords();
    void RecordsStepSent(std::uint16_t command);
    void RecordsStepEnded(std::uint16_t command, StepEnd end);
    void RecordsReadoutsRead();
    void RecordsCheckEnded(const CheckRun& run);
    // An automatic run has ended: one that gave up its calibration ends the open record.
    void RecordsAutoEnded(const AutoCalibration& run);
    void RefreshRecords();
    // The display refresh, then the running step's seconds after the status text.
    void RefreshDisplay();
    void ShowStepSeconds();
    bool OperatorWaits() const;

    Platform m_platform;
    ProgramOptions m_options;
    MainView m_view;
    RegisterImage m_image;
    // When each register was last read back: a block that stops answering is stale on its own.
    RegisterFreshness m_freshness;
    ImageReplySink m_replies{m_image};
    ViewIndicators m_indicators;
    TransactionEngine m_engine;
    DeviceCatalogue m_catalogue;
    clsCommPort m_comm;
    ProgramSettings m_settings;
    CalibrationWorkflow m_workflow;
    DisplayRefresh m_display;
    PortConnection m_connection;
    TrendRecorder m_trend;
    std::string m_trendUnit = "mA";
    CheckSession m_check{m_trend, m_image, m_workflow, m_platform};
    std::optional<std::int64_t> m_stepStartMs;
    // Deletes the records where their type is known (program_records.cpp), so
    // that the rest of the program builds without it.
    struct RecordsDeleter {
        RecordsDeleter() = default;
        RecordsDeleter(std::default_delete<CalibrationRecords>) {}
        void operator()(CalibrationRecords* records) const;
    };
    std::unique_ptr<CalibrationRecords, RecordsDeleter> m_records;
    std::string m_recordsProblem;
    ControllerClient m_controller;
    ControllerStream* m_controllerStream = nullptr;
    ControllerSetting m_controllerSetting;
    std::unique_ptr<AutoCheck> m_autoCheck;
    AutoCalibration m_auto;
};
