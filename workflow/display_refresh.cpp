#include "workflow/display_refresh.h"

#include "board/device_catalogue.h"
#include "board/register_image.h"
#include "link/frame_codec.h"
#include "link/transaction_engine.h"
#include "workflow/calibration_workflow.h"
#include "workflow/main_view.h"
#include "workflow/number_format.h"

namespace {

constexpr std::uint16_t Slave = 1;
const char* const BaseCaption = "压力变送器调试软件";

const char* EditionSuffix(std::int16_t edition) {
    switch (edition) {
    case 5100:
        return "-工厂测试";
    case 5101:
        return "-KT50专用";
    case 5102:
        return "-RB220专用";
    case 5199:
        return "-全系列";
    case 31000:
        return "-VZ650专用";
    default:
        return nullptr;
    }
}

void SetPanel(MainView& view, std::string_view key, std::string text) {
    if (PanelState* panel = view.Panel(key))
        panel->text = std::move(text);
}

void SetPanelPicture(MainView& view, std::string_view key, std::string_view picture) {
    if (PanelState* panel = view.Panel(key))
        panel->picture = picture;
}

} // namespace

DisplayRefresh::DisplayRefresh(MainView& view, const RegisterImage& image, TransactionEngine& engine,
                               const DeviceCatalogue& catalogue, CalibrationWorkflow& workflow,
                               ProgramVersion version)
    : m_view(view), m_image(image), m_engine(engine), m_catalogue(catalogue), m_workflow(workflow),
      m_version(version), m_live{view.txtADCConv.foreColour, view.lblValueUnit.foreColour,
                                 view.txtVinZero.foreColour, view.txtVinSpan.foreColour,
                                 view.txtGT.foreColour,      view.txtOffset.foreColour,
                                 view.txtKCoff.foreColour} {
}

bool DisplayRefresh::ShowsStaleValues() const {
    return m_engine.Notice() != LineNotice::None;
}

std::string DisplayRefresh::FormatScaled(std::int32_t value) const {
    return ::FormatScaled(value, m_image.DecimalDivisor());
}

void DisplayRefresh::Refresh() {
    MainView& v = m_view;
    const RegisterImage& image = m_image;

    // 1. Identity.
    v.txtSerialNo.text = "设备ID号: " + DeviceIdText(image);

    // 2. Measured value.
    v.txtADCConv.text = FormatScaled(image.MeasuredValue());

    // 3. Unit; an unknown code keeps the unit shown before.
    if (const char* unit = UnitTextOfCode(image.UnitCode()))
        v.lblValueUnit.text = unit;

    // 4. Caption with edition and firmware version.
    const std::int16_t edition = image.EditionCode();
    const std::int16_t firmware = image.FirmwareVersion();
    std::string caption = BaseCaption;
    if (const char* suffix = EditionSuffix(edition))
        caption += "V" + FormatQuotient(firmware, 100, 2) + suffix;

    // 5. Quick-calibration button.
    v.cmQuickCalculate.visible = (edition == 5100 || edition == 5101) && firmware >= 325;

    // 6. The program's own version; rebuilt from scratch on every pass.
    caption += "--Local Version" + std::to_string(m_version.major) + "." + std::to_string(m_version.minor) +
               " Build " + std::to_string(m_version.revision);
    v.caption = std::move(caption);

    // 7. The selections follow the board unless the operator is choosing.
    const std::int16_t boardCode = image.BoardDeviceCode();
    if (m_catalogue.DeviceCodeName(boardCode) != "Unknown" && m_workflow.SelectedDeviceCode() != boardCode &&
        !v.UserEditingSelection)
        m_workflow.ApplyBoardDeviceCode(boardCode);

    // 8. Keep polling, with the plan of the state as it stands now.
    const int state = StateNumber(m_workflow.State());
    m_engine.KeepPolling(Slave, (state >= 6 && state <= 8) ? ReadPlan::Live : ReadPlan::All);

    // 9. Bank check boxes.
    const std::uint16_t banks = image.BankFlags();
    for (std::size_t i = 0; i < v.chkUser.size(); ++i)
        v.chkUser[i].value = (banks >> (i + 1)) & 1u;
    for (std::size_t i = 0; i < v.chkOTP.size(); ++i)
        v.chkOTP[i].value = (banks >> (i + 8)) & 1u;

    // 10. Input polarity.
    const std::uint16_t mode = image.ModeFlags();
    if ((mode & 0x01u) != 0) {
        v.cmInput.text = "输入原始";
        v.cmInput.backColour = Colours::ButtonFace;
    } else {
        v.cmInput.text = "输入取反";
        v.cmInput.backColour = Colours::Red;
    }

    // 11. Calibration mode, whether the button is visible or not.
    if ((mode & 0x02u) != 0) {
        v.cmQuickCalculate.text = "快速标定";
        v.cmQuickCalculate.backColour = (mode & 0x04u) != 0 ? Colours::Red : Colours::Magenta;
    } else {
        v.cmQuickCalculate.text = "正常标定";
        v.cmQuickCalculate.backColour = Colours::ButtonFace;
    }

    // 12. Link counters.
    const LinkTransaction& link = m_engine.Link();
    SetPanel(v, PanelKey::SentMsg, "Send:" + std::to_string(link.SentCount));
    SetPanel(v, PanelKey::RecvMsg, "Recv:" + std::to_string(link.ReceivedCount));
    SetPanel(v, PanelKey::RetryTimes, "Retry: " + std::to_string(link.RetryCount));

    // 13. Operation status, unless the line itself has something to say.
    ShowStatus();

    // 14. Type.
    const std::int16_t typeCode = image.TypeCode() != 0 ? image.TypeCode() : image.TypeCodeFallback();
    SetPanel(v, PanelKey::DeviceType, "Type:" + m_catalogue.DeviceCodeName(typeCode));

    // 15. Serial number.
    SetPanel(v, PanelKey::NextSerialNo, "SN:" + std::to_string(image.BoardSerialNumber()));

    // 16. Banks.
    const int otpCount = image.OtpBankCount();
    SetPanel(v, PanelKey::Otp,
             "设置区:" + std::to_string(image.UserBankCount()) + "  设置次数:" + std::to_string(otpCount));
    SetPanelPicture(v, PanelKey::Otp, otpCount >= 3 ? PanelPicture::Warning : PanelPicture::None);

    // 17. Set-range boxes, unless the operator has focused them.
    if (!v.ZeroValueEdited)
        v.txtZeroValue.text = FormatQuotient(image.ZeroSetValue(), 1000, 3);
    if (!v.SpanValueEdited)
        v.txtSpanValue.text = FormatQuotient(image.SpanSetValue(), 1000, 3);

    // 18. Input readouts: the float registers in volts, shown in millivolts.
    v.txtVinZero.text = "Zero:" + FormatSingle(image.VinZero(), 3, 3) + " mV";
    v.txtVinSpan.text = "Span:" + FormatSingle(image.VinSpan(), 3, 3) + " mV";

    // 19. Offset and coefficient readouts.
    v.txtOffset.text.clear();
    v.txtKCoff.text.clear();
    v.txtGT.text.clear();
    v.txtOffset.visible = false;
    v.txtKCoff.visible = false;

    // 20. Readouts by state.
    const int shownState = StateNumber(m_workflow.State());
    if (shownState < 4) {
        v.txtVinZero.visible = false;
        v.txtVinSpan.visible = false;
        v.txtGT.visible = false;
    } else if (shownState <= 6) {
        v.txtGT.text = "Scale:";
        v.txtGT.visible = false;
        v.txtVinZero.visible = true;
        v.txtVinSpan.visible = true;
    } else {
        v.txtGT.text = "Scale:" + FormatSingle(image.ScaleFactor(), 1);
        v.txtGT.visible = true;
        v.txtVinZero.visible = true;
        v.txtVinSpan.visible = true;
    }

    // 21.
    m_workflow.UpdateControls();
    GreyStaleValues();

    // 22. The lamps flash for at most one refresh period per exchange.
    v.ledTXD.visible = false;
    v.ledRXD.visible = false;
}

void DisplayRefresh::ShowStatus() {
    MainView& v = m_view;
    PanelState* panel = v.Panel(PanelKey::DeviceStatus);
    if (panel == nullptr)
        return;
    const LineNotice notice = m_engine.Notice();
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

void DisplayRefresh::GreyStaleValues() {
    MainView& v = m_view;
    const bool stale = ShowsStaleValues();
    auto colour = [stale](Colour live) { return stale ? Colours::Grey : live; };
    v.txtADCConv.foreColour = colour(m_live.value);
    v.lblValueUnit.foreColour = colour(m_live.unit);
    v.txtVinZero.foreColour = colour(m_live.vinZero);
    v.txtVinSpan.foreColour = colour(m_live.vinSpan);
    v.txtGT.foreColour = colour(m_live.gt);
    v.txtOffset.foreColour = colour(m_live.offset);
    v.txtKCoff.foreColour = colour(m_live.kCoff);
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
