#include "app/program.h"

#include "app/edition_profile.h"
#include "controller/controller_stream.h"
#include "settings/settings_location.h"
#include "settings/settings_values.h"
#include "settings/trend_settings.h"

#ifndef DVK3E_VERSION_MAJOR
#define DVK3E_VERSION_MAJOR 0
#define DVK3E_VERSION_MINOR 0
#define DVK3E_VERSION_PATCH 0
#endif

ProgramVersion BuiltVersion() {
    return {DVK3E_VERSION_MAJOR, DVK3E_VERSION_MINOR, DVK3E_VERSION_PATCH};
}

namespace {

// The check the automatic calibration runs: the program's one check.
class SessionCheck : public AutoCheck {
public:
    explicit SessionCheck(CheckSession& session) : m_session(session) {}
    std::string Start() override {
        const CheckStart start = m_session.Start();
        return start == CheckStart::Started ? std::string() : CheckStartText(start);
    }
    void Stop() override { m_session.Stop(); }
    const CheckRun& Run() const override { return m_session.Run(); }

private:
    CheckSession& m_session;
};

} // namespace

Program::Program(SerialPort& port, Platform platform, ProgramOptions options)
    : m_platform(std::move(platform)), m_options(std::move(options)), m_indicators(m_view),
      m_engine(port, m_replies, m_platform, &m_indicators),
      m_workflow(m_view, m_image, m_engine, m_catalogue, m_platform),
      m_display(m_view, m_image, m_freshness, m_engine, m_catalogue, m_workflow, m_options.version),
      m_connection(m_view, m_comm, m_engine, m_workflow, m_platform),
      m_autoCheck(std::make_unique<SessionCheck>(m_check)),
      m_auto(m_workflow, m_engine, m_view, m_controller, *m_autoCheck, m_platform) {
    // A reply time-out redraws the window before the request is cleared, so
    // that pass starts no block read.
    m_engine.SetTimeoutHook([this] { RefreshDisplay(); });
    // The trend: each stored reply that carries the measured value or the
    // operation status, stamped as it is accepted; each step as it is sent.
    m_replies.SetStoredListener([this](int first, int count) { ReplyStored(first, count); });
    m_replies.SetLineOpenedListener([this] {
        m_freshness.LineOpened();
        m_check.LineOpened();
    });
    m_workflow.SetStepListener([this](std::uint16_t command) {
        if (const auto step = StepOfCommand(command))
            m_trend.StepSent(m_platform.MonotonicMs(), *step);
        m_check.StepSent(command);
        RecordsStepSent(command);
    });
    // A step is over only when the board took its command and showed its work.
    m_engine.SetWriteListener([this](std::uint16_t reg, std::int32_t value, WriteResult result) {
        m_workflow.WriteEnded(reg, value, result);
    });
    m_workflow.SetStepEndListener([this](std::uint16_t command, StepEnd end) {
        RecordsStepEnded(command, end);
        m_auto.StepEnded(command, end);
    });
    // Each check that ends is kept with the calibration's record.
    m_check.SetRecordsListener([this](const CheckRun& run) { RecordsCheckEnded(run); });
    // An automatic run that failed or was stopped ends its record, as a disconnect would.
    m_auto.SetRecordsListener([this](const AutoCalibration& run) { RecordsAutoEnded(run); });
    // The one-time write heeds the as-left check of this transmitter.
    m_workflow.SetOtpGate([this] { return m_check.AllowsOtpWrite(); });
    // The check and the automatic calibration watch the output and the step
    // flags alone: while they run, the live registers are read, as during the
    // span and correction steps, and the trend's points come more often. The
    // whole map (the identity among it) is read again once they end.
    m_display.SetLivePlanWanted([this] { return m_check.Running() || m_auto.Running(); });
    m_display.SetStatusPlanWanted([this] { return m_auto.Running() && m_workflow.StepWatched(); });
}

// The controller is vented (when it is connected) and let go.
Program::~Program() {
    m_controller.Close();
    if (m_controllerStream != nullptr)
        m_controllerStream->SetOnArrived({});
}

void Program::SetControllerStream(ControllerStream* stream) {
    if (m_controllerStream != nullptr)
        m_controllerStream->SetOnArrived({});
    m_controllerStream = stream;
    m_controller.SetStream(stream);
    // An answer is taken, and the next command sent, as it arrives: a set
    // point's checks and each reading of a hold do not wait for a refresh
    // pass (50 ms) each.
    if (stream != nullptr)
        stream->SetOnArrived([this] { m_controller.Tick(m_platform.MonotonicMs()); });
}

// The operator waits while a calibration step runs, and after the OTP write
// (whose state stays) until the board says it done or failed.
bool Program::OperatorWaits() const {
    const WorkflowState state = m_workflow.State();
    return StepIsRunning(state) || (state == WorkflowState::OtpWriting && m_trend.AwaitsStep());
}

void Program::RefreshDisplay() {
    m_display.Refresh();
    ShowStepSeconds();
}

void Program::ShowStepSeconds() {
    if (!OperatorWaits()) {
        m_stepStartMs.reset();
        return;
    }
    if (!m_stepStartMs)
        m_stepStartMs = m_platform.MonotonicMs();
    PanelState* panel = m_view.Panel(PanelKey::DeviceStatus);
    // A line notice stands alone.
    if (panel == nullptr || panel->picture == PanelPicture::Warning)
        return;
    panel->text += " " + std::to_string(*StepSeconds()) + " s";
}

std::optional<int> Program::StepSeconds() const {
    if (!m_stepStartMs || !OperatorWaits())
        return std::nullopt;
    return static_cast<int>((m_platform.MonotonicMs() - *m_stepStartMs) / 1000);
}

void Program::Refresh() {
    RefreshDisplay();
    m_check.Tick();
    RefreshRecords();
    m_controller.Tick(m_platform.MonotonicMs());
    m_auto.Tick();
}

void Program::ReloadControllerSettings() {
    m_controllerSetting = ReadControllerSettings(
        m_settings.File(), ControllerOverrides{m_options.controllerPort, m_options.controllerFullScale});
    m_controller.SetConfig(m_controllerSetting.config);
    m_check.SetScale(ControllerPressureScale(m_controllerSetting));
    m_auto.SetControllerUsable(m_controllerSetting.usable, m_controllerSetting.note);
    m_auto.SetAutoOtp(ReadFlag(m_settings.File(), Key::CheckAutoOtp));
}

bool Program::ControllerSettingsOk(const ControllerParameters& parameters, const std::string& fullScale,
                                   const std::string& band) {
    if (m_auto.Running())
        return false;
    if (!WriteValues(m_settings.File(), ControllerValues(parameters, fullScale, band)))
        return false;
    ReloadControllerSettings();
    return true;
}

ControllerSetting Program::StoredControllerSettings() const {
    return ReadControllerSettings(m_settings.File());
}

void Program::SetControllerOverrides(std::string port, double fullScale) {
    m_options.controllerPort = std::move(port);
    m_options.controllerFullScale = fullScale;
    ReloadControllerSettings();
}

void Program::SetAutoOtp(bool on) {
    m_auto.SetAutoOtp(on);
    WriteValues(m_settings.File(), {Value(Key::CheckAutoOtp, on)});
}

const std::string& Program::SettingsFolder() const {
    return m_options.settingsFolder.empty() ? m_options.executableFolder : m_options.settingsFolder;
}

const std::string& Program::RecordsFolder() const {
    return m_options.recordsFolder.empty() ? SettingsFolder() : m_options.recordsFolder;
}

void Program::ReplyStored(int first, int count) {
    m_freshness.Stored(first, count);
    const auto covers = [first, count](int reg, int width) {
        return first <= reg && reg + width <= first + count;
    };
    const bool measured = covers(Reg::MeasuredValue, 2);
    const bool status = covers(Reg::OperationStatus, 1);
    // StepFlags, OperationStatus and BankFlags always come in one reply.
    if (covers(Reg::StepFlags, 3))
        m_workflow.StatusRead();
    // The input voltages and the scale factor always come in one reply.
    if (covers(Reg::VinZero, 6))
        RecordsReadoutsRead();
    if (!measured && !status)
        return;
    const std::int64_t ms = m_platform.MonotonicMs();
    if (measured) {
        // In the output's unit as the main window shows it: the unit label
        // keeps its text for a code outside the table, so does the trend.
        if (const char* unit = UnitTextOfCode(m_image.UnitCode()))
            m_trendUnit = unit;
        double value = m_image.MeasuredValue() / 1000.0;
        if (const std::int16_t divisor = m_image.DecimalDivisor(); divisor != 0)
            value /= divisor;
        m_trend.AddPoint(ms, value, m_trendUnit);
    }
    if (status)
        m_trend.OperationStatusRead(ms, m_image.OperationStatus());
}

void Program::Main() {
    m_comm.CommPort = 1;
    m_comm.Baudrate = 9600;
    m_comm.DataBits = 8;
    m_comm.StopBits = 1;
    m_comm.Parity = 0;
    m_comm.EchoCancel = false;
    m_comm.FastPoll = false;
    // Loading writes the file back at once, so a folder of the user's is made
    // first when missing; the executable's never is.
    if (SettingsFolder() != m_options.executableFolder)
        MakeFolder(SettingsFolder());
    m_settings.LoadSettings(SettingsFolder(), m_platform.Now(), m_comm);
    m_trend.SetSettings(ReadTrendSettings(m_settings.File()));
    m_check.LoadSettings(m_settings.File());
    ReloadControllerSettings();
    OpenRecords();
    m_catalogue.FillModels();
    m_workflow.ProgramStarted();
    Load();
}

void Program::CommTick() {
    m_freshness.Tick();
    m_connection.CommTick();
    m_engine.CommTick();
}

void Program::Load() {
    const SettingsFile& file = m_settings.File();
    m_view.top = static_cast<int>(ReadInt(file, Key::MainViewTop));
    m_view.left = static_cast<int>(ReadInt(file, Key::MainViewLeft));

    // The serial adapter raises a receive event when bytes arrive (held back
    // while the link waits for the rest of a reply) and asserts RTS while
    // open; there is nothing to set up here.

    m_view.coCom.items.clear();
    for (int i = 1; i <= 11; ++i)
        m_view.coCom.items.push_back("COM" + std::to_string(i));
    // A port number outside 1..11 has no entry: the list then shows none and
    // the number is kept as it is.
    m_connection.SelectPort(m_comm.CommPort - 1);

    m_view.cboDeviceType.items = DeviceCatalogue::DeviceTypeItems();
    m_catalogue.FillTypeCodes();
    m_workflow.SelectGuarded(MainList::cboDeviceType, 0);

    m_view.panels.clear();
    for (const auto key : {PanelKey::SentMsg, PanelKey::RecvMsg, PanelKey::RetryTimes, PanelKey::DeviceStatus,
                           PanelKey::DeviceType, PanelKey::NextSerialNo, PanelKey::Otp}) {
        PanelState panel;
        panel.key = key;
        panel.fitContents = key == PanelKey::DeviceStatus || key == PanelKey::Otp;
        m_view.panels.push_back(panel);
    }

    m_workflow.FillOutputTypes();

    if (!m_options.service)
        ApplyEditionProfile(m_view);
}

void Program::Unload(int top, int left) {
    m_view.top = top;
    m_view.left = left;
    SettingsFile& file = m_settings.File();
    WriteValues(file, {Value(Key::MainViewTop, top), Value(Key::MainViewLeft, left)});
    m_settings.SaveSettings(m_comm);
}

void Program::OperatorSelect(MainList list, int index) {
    if (list == MainList::coCom)
        m_connection.OperatorSelectPort(index);
    else
        m_workflow.OperatorSelect(list, index);
}

void Program::OperatorChange(MainList list, const std::string& text) {
    m_workflow.OperatorChange(list, text);
}

void Program::OperatorConfirmText(MainList list, const std::string& text) {
    m_workflow.OperatorConfirmText(list, text);
}

void Program::OperatorDropDown(MainList list) {
    if (list != MainList::coCom)
        m_workflow.OperatorDropDown(list);
}

SettingCommValues Program::SettingCommLoad() const {
    SettingCommValues values = ::SettingCommLoad(m_comm);
    values.settingsFile = m_settings.File().Path();
    return values;
}

void Program::SettingCommOk(const SettingCommValues& values) {
    ::SettingCommOk(values, m_comm);
    KeyValues ports;
    for (const auto& [number, device] : values.portDevices) {
        if (number >= 1 && !device.empty())
            ports.push_back(Value(Key::PortDevice(number), device));
    }
    if (!ports.empty())
        WriteValues(m_settings.File(), ports);
}

BoardCalibrationDialog Program::DeviceSetDialog() const {
    return BoardCalibrationDialogFor(m_image.EditionCode());
}
