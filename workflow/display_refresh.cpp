#include "workflow/display_refresh.h"

#include <bit>

#include "board/device_catalogue.h"
#include "board/register_image.h"
#include "board/register_map.h"
#include "link/frame_codec.h"
#include "link/serial_port.h"
#include "link/transaction_engine.h"
#include "workflow/calibration_workflow.h"
#include "workflow/main_view.h"
#include "workflow/number_format.h"
#include "workflow/register_freshness.h"
#include "workflow/workflow_state.h"

namespace {

// The registers of ReadPlan::Live.
constexpr int LivePlanFirst = 120;
constexpr int LivePlanCount = 90;

const char* const BaseCaption = "压力变送器调试软件";

const char* EditionSuffix(std::int16_t edition) {
    switch (edition) {
    case Edition::FactoryTest:
        return "-工厂测试";
    case Edition::Kt50:
        return "-KT50专用";
    case Edition::Rb220:
        return "-RB220专用";
    case Edition::AllSeries:
        return "-全系列";
    case Edition::Vz650:
        return "-VZ650专用";
    default:
        return nullptr;
    }
}

// Factory-test and KT50 boards from firmware 3.25 on offer quick calibration.
bool OffersQuickCalibration(std::int16_t edition, std::int16_t firmware) {
    return (edition == Edition::FactoryTest || edition == Edition::Kt50) &&
           firmware >= QuickCalibrationFirmware;
}

// Copied into the text the panel has: a kept text of the same length needs no new memory.
void SetPanel(MainView& view, std::string_view key, const std::string& text) {
    if (PanelState* panel = view.Panel(key))
        panel->text = text;
}

void SetPanelPicture(MainView& view, std::string_view key, std::string_view picture) {
    if (PanelState* panel = view.Panel(key))
        panel->picture = picture;
}

} // namespace

DisplayRefresh::DisplayRefresh(MainView& view, const RegisterImage& image, const RegisterFreshness& freshness,
                               TransactionEngine& engine, const DeviceCatalogue& catalogue,
                               CalibrationWorkflow& workflow, ProgramVersion version)
    : m_view(view), m_image(image), m_freshness(freshness), m_engine(engine), m_catalogue(catalogue),
      m_workflow(workflow),
      m_version(version), m_live{view.txtADCConv.foreColour, view.lblValueUnit.foreColour,
                                 view.txtVinZero.foreColour, view.txtVinSpan.foreColour,
                                 view.txtGT.foreColour,      view.txtOffset.foreColour,
                                 view.txtKCoff.foreColour} {
}

bool DisplayRefresh::Stale(int first, int count) const {
    if (m_engine.Notice() != LineNotice::None)
        return true;
    return m_engine.Port().IsOpen() && m_freshness.Stale(first, count);
}

bool DisplayRefresh::ShowsStaleValues() const {
    return Stale(Reg::MeasuredValue, 2) || Stale(Reg::UnitCode, 1) || Stale(Reg::DecimalDivisor, 1);
}

LineNotice DisplayRefresh::Notice() const {
    const LineNotice notice = m_engine.Notice();
    if (notice != LineNotice::None || !m_engine.Port().IsOpen())
        return notice;
    // The readouts count only while they are shown.
    const bool readoutsStale = ShowsInputReadouts(m_workflow.State()) && m_freshness.Stale(Reg::VinZero, 6);
    return ShowsStaleValues() || readoutsStale ? LineNotice::NoResponse : LineNotice::None;
}

std::string DisplayRefresh::FormatScaled(std::int32_t value) const {
    return ::FormatScaled(value, m_image.DecimalDivisor());
}

// The order matters where one step acts on what another shows: the lists
// follow the board before the next read is asked for and before the status
// bar shows the operation status the lists may have cleared; the controls of
// the state come after every readout, and the lamps go out last.
void DisplayRefresh::Refresh() {
    ShowIdentity();
    ShowMeasuredValue();
    ShowCaption();
    FollowBoardDeviceCode();
    KeepPolling();
    ShowBankBoxes();
    ShowModeButtons();
    ShowStatusBar();
    ShowRangeBoxes();
    ShowInputReadouts();
    m_workflow.UpdateControls();
    GreyStaleValues();
    PutOutLamps();
}

void DisplayRefresh::ShowIdentity() {
    const std::array<std::uint32_t, 3> id{m_image.DeviceIdPart(0), m_image.DeviceIdPart(1),
                                          m_image.DeviceIdPart(2)};
    m_view.txtSerialNo.text =
        m_identityText.Text(id, [this] { return "设备ID号: " + DeviceIdText(m_image); });
}

void DisplayRefresh::ShowMeasuredValue() {
    const std::int32_t value = m_image.MeasuredValue();
    m_view.txtADCConv.text =
        m_measuredText.Text({value, m_image.DecimalDivisor()}, [this, value] { return FormatScaled(value); });
    // An unknown unit code keeps the unit shown before.
    if (const char* unit = UnitTextOfCode(m_image.UnitCode()))
        m_view.lblValueUnit.text = unit;
}

// The board's edition and firmware version when the edition is known, then
// the program's own version; set again on every pass.
void DisplayRefresh::ShowCaption() {
    const std::int16_t edition = m_image.EditionCode();
    const std::int16_t firmware = m_image.FirmwareVersion();
    m_view.caption = m_captionText.Text({edition, firmware}, [this, edition, firmware] {
        std::string caption = BaseCaption;
        if (const char* suffix = EditionSuffix(edition))
            caption += "V" + FormatQuotient(firmware, 100, 2) + suffix;
        caption += "--Local Version" + std::to_string(m_version.major) + "." +
                   std::to_string(m_version.minor) + " Build " + std::to_string(m_version.revision);
        return caption;
    });
}

// The selections follow the board's device code unless the operator is choosing.
void DisplayRefresh::FollowBoardDeviceCode() {
    const std::int16_t boardCode = m_image.BoardDeviceCode();
    if (m_catalogue.DeviceCodeName(boardCode) != "Unknown" && m_workflow.SelectedDeviceCode() != boardCode &&
        !m_workflow.Flags().UserEditingSelection)
        m_workflow.ApplyBoardDeviceCode(boardCode);
}

std::uint16_t DisplayRefresh::PollPlan() const {
    const bool live = PollsLiveRegisters(m_workflow.State()) || (m_livePlanWanted && m_livePlanWanted());
    if (!live)
        return ReadPlan::All;
    if (m_statusPlanWanted && m_statusPlanWanted() &&
        m_freshness.TicksSinceStored(LivePlanFirst, LivePlanCount) < LiveEveryTicks)
        return ReadPlan::Status;
    return ReadPlan::Live;
}

// The next block read, with the plan of the state as it stands now.
void DisplayRefresh::KeepPolling() {
    m_engine.KeepPolling(BoardSlaveAddress, PollPlan());
}

// The user and OTP bank check boxes.
void DisplayRefresh::ShowBankBoxes() {
    const std::uint16_t banks = m_image.BankFlags();
    for (std::size_t i = 0; i < m_view.chkUser.size(); ++i)
        m_view.chkUser[i].value = (banks >> (i + 1)) & 1u;
    for (std::size_t i = 0; i < m_view.chkOTP.size(); ++i)
        m_view.chkOTP[i].value = (banks >> (i + 8)) & 1u;
}

// The input-polarity and calibration-mode buttons show the mode flags; the
// calibration-mode button is there only where the board offers quick
// calibration, but shows the mode either way.
void DisplayRefresh::ShowModeButtons() {
    MainView& v = m_view;
    v.cmQuickCalculate.visible = OffersQuickCalibration(m_image.EditionCode(), m_image.FirmwareVersion());
    const std::uint16_t mode = m_image.ModeFlags();
    if ((mode & ModeBit::InputAsIs) != 0) {
        v.cmInput.text = "输入原始";
        v.cmInput.backColour = Colours::ButtonFace;
    } else {
        v.cmInput.text = "输入取反";
        v.cmInput.backColour = Colours::Red;
    }
    if ((mode & ModeBit::QuickCalibration) != 0) {
        v.cmQuickCalculate.text = "快速标定";
        v.cmQuickCalculate.backColour =
            (mode & ModeBit::QuickCalibrationMarked) != 0 ? Colours::Red : Colours::Magenta;
    } else {
        v.cmQuickCalculate.text = "正常标定";
        v.cmQuickCalculate.backColour = Colours::ButtonFace;
    }
}

// The link's counters, the operation status (unless the line itself has
// something to say), the device type, the board's serial number and its banks.
void DisplayRefresh::ShowStatusBar() {
    MainView& v = m_view;
    const LinkTransaction& link = m_engine.Link();
    SetPanel(v, PanelKey::SentMsg,
             m_sentText.Text(link.SentCount, [&] { return "Send:" + std::to_string(link.SentCount); }));
    SetPanel(v, PanelKey::RecvMsg, m_receivedText.Text(link.ReceivedCount, [&] {
        return "Recv:" + std::to_string(link.ReceivedCount);
    }));
    SetPanel(v, PanelKey::RetryTimes,
             m_retryText.Text(link.RetryCount, [&] { return "Retry: " + std::to_string(link.RetryCount); }));

    ShowStatus();

    const std::int16_t typeCode = m_image.TypeCode() != 0 ? m_image.TypeCode() : m_image.TypeCodeFallback();
    SetPanel(v, PanelKey::DeviceType, "Type:" + m_catalogue.DeviceCodeName(typeCode));

    const auto serialNo = m_image.BoardSerialNumber();
    SetPanel(v, PanelKey::NextSerialNo,
             m_serialNoText.Text(serialNo, [serialNo] { return "SN:" + std::to_string(serialNo); }));

    const int otpCount = m_image.OtpBankCount();
    const int userCount = m_image.UserBankCount();
    SetPanel(v, PanelKey::Otp, m_banksText.Text({userCount, otpCount}, [userCount, otpCount] {
        return "设置区:" + std::to_string(userCount) + "  设置次数:" + std::to_string(otpCount);
    }));
    SetPanelPicture(v, PanelKey::Otp, otpCount >= 3 ? PanelPicture::Warning : PanelPicture::None);
}

// The zero and span the board holds, unless the operator has focused the box.
void DisplayRefresh::ShowRangeBoxes() {
    if (!m_workflow.Flags().ZeroValueEdited)
        m_view.txtZeroValue.text = FormatQuotient(m_image.ZeroSetValue(), 1000, 3);
    if (!m_workflow.Flags().SpanValueEdited)
        m_view.txtSpanValue.text = FormatQuotient(m_image.SpanSetValue(), 1000, 3);
}

// The input readouts (the float registers in volts, shown in millivolts) from
// the zero step on, the scale factor once the span step is done; the offset
// and coefficient readouts are emptied and hidden.
void DisplayRefresh::ShowInputReadouts() {
    MainView& v = m_view;
    const float vinZero = m_image.VinZero();
    const float vinSpan = m_image.VinSpan();
    v.txtVinZero.text = m_vinZeroText.Text(std::bit_cast<std::uint32_t>(vinZero), [vinZero] {
        return "Zero:" + FormatSingle(vinZero, 3, 3) + " mV";
    });
    v.txtVinSpan.text = m_vinSpanText.Text(std::bit_cast<std::uint32_t>(vinSpan), [vinSpan] {
        return "Span:" + FormatSingle(vinSpan, 3, 3) + " mV";
    });

    v.txtOffset.text.clear();
    v.txtKCoff.text.clear();
    v.txtGT.text.clear();
    v.txtOffset.visible = false;
    v.txtKCoff.visible = false;

    const WorkflowState state = m_workflow.State();
    if (!ShowsInputReadouts(state)) {
        v.txtVinZero.visible = false;
        v.txtVinSpan.visible = false;
        v.txtGT.visible = false;
    } else if (!ShowsScaleFactor(state)) {
        v.txtGT.text = "Scale:";
        v.txtGT.visible = false;
        v.txtVinZero.visible = true;
        v.txtVinSpan.visible = true;
    } else {
        const float scale = m_image.ScaleFactor();
        v.txtGT.text = m_scaleText.Text(std::bit_cast<std::uint32_t>(scale),
                                        [scale] { return "Scale:" + FormatSingle(scale, 1); });
        v.txtGT.visible = true;
        v.txtVinZero.visible = true;
        v.txtVinSpan.visible = true;
    }
}

// The lamps flash for at most one refresh period per exchange.
void DisplayRefresh::PutOutLamps() {
    m_view.ledTXD.visible = false;
    m_view.ledRXD.visible = false;
    // A reply still coming in may light the receive lamp again.
    m_engine.LampsPutOut();
}

void DisplayRefresh::ShowStatus() {
    MainView& v = m_view;
    PanelState* panel = v.Panel(PanelKey::DeviceStatus);
    if (panel == nullptr)
        return;
    const LineNotice notice = Notice();
    if (notice != LineNotice::None) {
        panel->text = notice == LineNotice::Reconnecting ? "通讯中断，正在重连…"
                      : notice == LineNotice::Lost       ? "通讯中断"
                                                         : "无响应";
        panel->picture = PanelPicture::Warning;
        return;
    }
    // Only the line's notices use the warning picture here; it goes with them.
    if (panel->picture == PanelPicture::Warning)
        panel->picture = PanelPicture::None;
    // The board did not take the step's command: what it shows is left from before.
    if (m_workflow.CommandNotAccepted()) {
        panel->text = CommandNotAcceptedText;
        panel->picture = PanelPicture::Error;
        return;
    }
    // The error picture stays while busy or finished is shown.
    switch (m_image.OperationStatus()) {
    case OpStatus::Running:
        panel->text = "状态:紧张作业中";
        break;
    case OpStatus::Done:
        panel->text = "状态:作业完成";
        break;
    case OpStatus::Failed:
        panel->text = "状态:作业出错 0x" + HexPad(m_image.ErrorCode(), 4);
        panel->picture = PanelPicture::Error;
        break;
    default:
        panel->text = "状态: 空闲";
        panel->picture = PanelPicture::None;
        break;
    }
}

// Each value by the registers it is read from: a block that stops answering
// greys its own values while the others stay live.
void DisplayRefresh::GreyStaleValues() {
    MainView& v = m_view;
    auto colour = [](bool stale, Colour live) { return stale ? Colours::Grey : live; };
    const bool value = ShowsStaleValues();
    v.txtADCConv.foreColour = colour(value, m_live.value);
    v.lblValueUnit.foreColour = colour(value, m_live.unit);
    v.txtVinZero.foreColour = colour(Stale(Reg::VinZero, 2), m_live.vinZero);
    v.txtVinSpan.foreColour = colour(Stale(Reg::VinSpan, 2), m_live.vinSpan);
    const bool scale = Stale(Reg::ScaleFactor, 2);
    v.txtGT.foreColour = colour(scale, m_live.gt);
    // Always empty and hidden; they follow the readouts beside them.
    v.txtOffset.foreColour = colour(scale, m_live.offset);
    v.txtKCoff.foreColour = colour(scale, m_live.kCoff);
}

std::string DeviceIdText(const RegisterImage& image) {
    std::string text;
    for (int k = 0; k < 3; ++k)
        text += HexPad(image.DeviceIdPart(k), 8);
    return text;
}

const char* UnitTextOfCode(std::int16_t unitCode) {
    switch (unitCode) {
    case 0:
    case 4:
    case 5:
    case 6:
        return "mA";
    case 1:
    case 2:
        return "V";
    case 3:
        return "mV";
    default:
        return nullptr;
    }
}
