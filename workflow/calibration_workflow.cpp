#include "workflow/calibration_workflow.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

#include "board/device_catalogue.h"
#include "board/register_image.h"
#include "link/frame_codec.h"
#include "link/platform.h"
#include "link/transaction_engine.h"
#include "workflow/number_format.h"

namespace {

const char* const OtpRefusedText = "无法进行写入操作";
const char* const OtpRefusedTitle = "错误";
// Asked before the OTP memory of a transmitter burned in this session is written again.
const char* const OtpAgainTitle = "写入压力板";
// The board holds zero and span as signed 16-bit thousandths; a wider value
// would arrive as its low 16 bits, a different range.
const char* const RangeRefusedText = "零位或满度值超出范围，须在 -32.768 到 32.767 之间。未写入调试器。";
const char* const RangeRefusedTitle = "输出设定";

void SetSelection(ListState& list, int index) {
    list.selectedIndex = index;
    list.text = index >= 0 ? list.items[static_cast<std::size_t>(index)] : std::string();
    list.textEdited = false;
}

void ClearList(ListState& list) {
    list.enabled = false;
    list.items.clear();
    list.selectedIndex = -1;
    list.text.clear();
    list.textEdited = false;
}

// One column of the control table. Keep leaves the property as it is.
enum class Set : std::uint8_t { Keep, On, Off };

struct ControlColumn {
    Set portControls;                     // coCom, cmPortDec, cmPortInc (enabled)
    Set search;                           // cmSearch (enabled)
    Set valueDisplay;                     // lblValue, lblValueUnit, txtADCConv (visible)
    Set runningTime;                      // txtRunningTime (visible)
    Set frameDebug;                       // frameDebug (visible)
    Set stepButtons[4];                   // cmZeroCalcu, cmGainCalcu, cmCalcuCorrect, cmWriteOTP (enabled)
    Set deviceType;                       // cboDeviceType (enabled)
    Set functionSelect;                   // cboFunctionSelect (enabled)
    Set subType;                          // cboDeviceSubType (enabled)
    std::optional<Colour> hintColours[4]; // txtCalcuZero, txtCalcuSpan, txtCalcuCorrect, txtWriteOTP
};

constexpr Set On = Set::On;
constexpr Set Off = Set::Off;
constexpr Set Keep = Set::Keep;

// States 0 to 9; 10 and above change nothing. In 4, 6 and 8 the step buttons
// are switched off only while the board reports a step as running.
// clang-format off
const ControlColumn ControlTable[10] = {
    //      ports search value running frame  step buttons          type  output range  hint colours
    /* 0 */ {On,   Off,   Off,  Off,    Off,  {Off, Off, Off, Off},    Off,  Keep,  Off,  {}},
    /* 1 */ {Off,  Off,   Off,  Off,    Off,  {Off, Off, Off, Off},    Off,  Keep,  Keep, {}},
    /* 2 */ {Off,  On,    On,   Keep,   Off,  {Off, Off, Off, Off},    On,   Keep,  Keep, {}},
    /* 3 */ {Off,  On,    On,   Keep,   On,   {On, Off, Off, Off},     On,   Keep,  Keep, {Colours::Blue, {}, {}, {}}},
    /* 4 */ {Off,  Off,   On,   Keep,   On,   {Keep, Keep, Keep, Keep}, Off, Off,   Off,
             {Colours::Grey, Colours::Grey, Colours::Grey, Colours::Grey}},
    /* 5 */ {Off,  On,    On,   Keep,   On,   {On, On, Off, Off},      On,   Keep,  Keep, {{}, Colours::Blue, {}, {}}},
    /* 6 */ {Off,  Off,   On,   Keep,   On,   {Keep, Keep, Keep, Keep}, Off, Off,   Off,
             {Colours::Grey, Colours::Grey, Colours::Grey, Colours::Grey}},
    /* 7 */ {Off,  On,    On,   Keep,   On,   {On, On, On, Off},       On,   Keep,  Keep, {{}, {}, Colours::Blue, {}}},
    /* 8 */ {Off,  Off,   On,   Keep,   On,   {Keep, Keep, Keep, Keep}, Off, Off,   Off,
             {Colours::Grey, Colours::Grey, Colours::Grey, Colours::Grey}},
    /* 9 */ {Off,  On,    On,   Keep,   On,   {On, On, On, On},        On,   Keep,  Keep, {{}, {}, {}, Colours::Red}},
};
// clang-format on

void Apply(Set set, bool& property) {
    if (set != Set::Keep)
        property = set == Set::On;
}

} // namespace

int ItemNamedByText(const std::vector<std::string>& items, const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const std::string name = first == std::string::npos
                                 ? std::string()
                                 : text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

double LeadingNumber(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    std::string number;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        if (text[pos] == '-')
            number += '-';
        ++pos;
    }
    bool digits = false;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            number += c;
            digits = true;
        } else if (c == '.' && !point) {
            number += c;
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0.0;
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    if (result.ec != std::errc())
        return 0.0;
    return value;
}

CalibrationWorkflow::CalibrationWorkflow(MainView& view, RegisterImage& image, TransactionEngine& engine,
                                         DeviceCatalogue& catalogue, const Platform& platform)
    : m_view(view), m_image(image), m_engine(engine), m_catalogue(catalogue), m_platform(platform) {
}

void CalibrationWorkflow::ProgramStarted() {
    m_state = WorkflowState::PortClosed;
}

void CalibrationWorkflow::PortOpened() {
    m_state = WorkflowState::WaitingDevice;
}

void CalibrationWorkflow::PortClosed() {
    m_state = WorkflowState::PortClosed;
}

std::int16_t CalibrationWorkflow::SelectedDeviceCode() const {
    return m_catalogue.DeviceCode(m_view.cboDeviceType.selectedIndex, m_view.cboFunctionSelect.selectedIndex);
}

void CalibrationWorkflow::FillOutputTypes() {
    ListState& list = m_view.cboFunctionSelect;
    ClearList(list);
    const int deviceType = m_view.cboDeviceType.selectedIndex;
    if (deviceType == 1) {
        list.items = DeviceCatalogue::OutputTypeItems(deviceType);
        m_catalogue.FillOutputCodes();
    }
    if (!list.items.empty()) {
        Select(MainList::cboFunctionSelect, 0);
        list.enabled = true;
    }
    FillRanges();
}

void CalibrationWorkflow::FillRanges() {
    ListState& list = m_view.cboDeviceSubType;
    ClearList(list);
    const int outputType = m_view.cboFunctionSelect.selectedIndex;
    if (outputType >= 1 && outputType <= 10) {
        for (const auto& item : DeviceCatalogue::RangeItems(outputType))
            list.items.push_back(item.name);
    }
    if (!list.items.empty()) {
        Select(MainList::cboDeviceSubType, 0);
        list.enabled = true;
    }
}

void CalibrationWorkflow::ApplyBoardDeviceCode(std::int16_t code) {
    m_flags.SelectionGuard = true;
    const double typePart = RoundHalfEven(code / 256.0);
    if (typePart == 1.0) {
        Select(MainList::cboDeviceType, 1);
        FillOutputTypes();
        const int outputPart = code - DeviceCatalogue::Kt50TypeCode;
        if (outputPart > 0) {
            const int index = m_catalogue.FindOutputIndex(outputPart);
            if (index > 0)
                Select(MainList::cboFunctionSelect, index);
            FillRanges();
        }
    }
    m_flags.SelectionGuard = false;
}

void CalibrationWorkflow::SelectGuarded(MainList list, int index) {
    m_flags.SelectionGuard = true;
    Select(list, index);
    m_flags.SelectionGuard = false;
}

void CalibrationWorkflow::Select(MainList list, int index) {
    ListState& state = m_view.List(list);
    if (index < -1 || index >= state.Count() || index == state.selectedIndex)
        return;
    SetSelection(state, index);
    RaiseClick(list);
}

void CalibrationWorkflow::OperatorSelect(MainList list, int index) {
    ListState& state = m_view.List(list);
    if (index < 0 || index >= state.Count())
        return;
    SetSelection(state, index);
    RaiseClick(list);
}

void CalibrationWorkflow::RaiseClick(MainList list) {
    switch (list) {
    case MainList::cboDeviceType:
        DeviceTypeClick();
        break;
    case MainList::cboFunctionSelect:
        FunctionSelectClick();
        break;
    case MainList::cboDeviceSubType:
        DeviceSubTypeClick();
        break;
    case MainList::coCom:
        break;
    }
}

void CalibrationWorkflow::OperatorChange(MainList list, const std::string& text) {
    ListState& state = m_view.List(list);
    state.text = text;
    state.textEdited = true;
    state.selectedIndex = -1;
    if (list == MainList::coCom) {
        for (int i = 0; i < state.Count(); ++i) {
            if (state.items[static_cast<std::size_t>(i)] == text) {
                state.selectedIndex = i;
                break;
            }
        }
        return;
    }
    // The text is not a choice yet: with no item selected the derivation cannot
    // reach the zero step on a range or output type the board was never told.
    if (list == MainList::cboDeviceType || list == MainList::cboFunctionSelect)
        m_flags.UserEditingSelection = true;
}

void CalibrationWorkflow::OperatorConfirmText(MainList list, const std::string& text) {
    if (list == MainList::coCom)
        return;
    ListState& state = m_view.List(list);
    // The focus passing through a list the operator did not type in.
    if (!state.textEdited && text == state.text)
        return;
    const int index = ItemNamedByText(state.items, text);
    if (index >= 0) {
        OperatorSelect(list, index);
        return;
    }
    // No item of that name: the list stays without a selection, and its Click
    // handling runs for that as for any change of the selection (the lists
    // below are emptied, the zero and span boxes hidden).
    state.text = text;
    state.textEdited = false;
    state.selectedIndex = -1;
    RaiseClick(list);
}

void CalibrationWorkflow::OperatorDropDown(MainList list) {
    if (list == MainList::cboDeviceType || list == MainList::cboFunctionSelect)
        m_flags.UserEditingSelection = true;
}

void CalibrationWorkflow::DeviceTypeClick() {
    if (m_flags.SelectionGuard)
        return;
    m_flags.UserEditingSelection = true;
    FillOutputTypes();
}

void CalibrationWorkflow::FunctionSelectClick() {
    if (m_flags.SelectionGuard)
        return;
    m_flags.UserEditingSelection = true;
    FillRanges();
    if (m_view.cboFunctionSelect.selectedIndex <= 0)
        return;
    const int code = Cmd::SetDeviceCode + SelectedDeviceCode();
    m_engine.WriteRegister(BoardSlaveAddress, Reg::CommandRegister, code);
    m_flags.UserEditingSelection = false;
}

void CalibrationWorkflow::DeviceSubTypeClick() {
    m_view.txtZeroValue.visible = false;
    m_view.txtSpanValue.visible = false;
    m_view.txtZeroValue.enabled = false;
    m_view.txtSpanValue.enabled = false;
    m_view.cmSetRange.visible = false;
    m_flags.ZeroValueEdited = false;
    m_flags.SpanValueEdited = false;

    const int range = m_view.cboDeviceSubType.selectedIndex;
    if (range > 0) {
        m_view.txtZeroValue.visible = true;
        m_view.txtSpanValue.visible = true;
    }
    const int outputType = m_view.cboFunctionSelect.selectedIndex;
    if (outputType < 1 || outputType > 10)
        return;
    const RangeItem item = DeviceCatalogue::Range(outputType, range);
    switch (item.kind) {
    case RangeItem::Kind::Fixed:
        m_image.SetWord(Reg::OperationStatus, 0);
        WriteRange(item.zero, item.span);
        break;
    case RangeItem::Kind::Manual:
        m_view.txtZeroValue.visible = true;
        m_view.txtSpanValue.visible = true;
        m_view.txtZeroValue.enabled = true;
        m_view.txtSpanValue.enabled = true;
        m_view.cmSetRange.visible = true;
        break;
    case RangeItem::Kind::Placeholder:
        break;
    }
}

void CalibrationWorkflow::ZeroValueGotFocus() {
    m_flags.ZeroValueEdited = true;
}

void CalibrationWorkflow::SpanValueGotFocus() {
    m_flags.SpanValueEdited = true;
}

void CalibrationWorkflow::SetRangeClick() {
    const double zero = RoundHalfEven(LeadingNumber(m_view.txtZeroValue.text) * 1000.0);
    const double span = RoundHalfEven(LeadingNumber(m_view.txtSpanValue.text) * 1000.0);
    const auto fits = [](double v) { return v >= -32768.0 && v <= 32767.0; };
    if (!fits(zero) || !fits(span)) {
        // Nothing changes: the boxes keep what the operator typed, to be corrected.
        m_platform.MessageBox(RangeRefusedText, RangeRefusedTitle, MessageIcon::None);
        return;
    }
    m_flags.ZeroValueEdited = false;
    m_flags.SpanValueEdited = false;
    m_image.SetWord(Reg::OperationStatus, 0);
    WriteRange(static_cast<std::int32_t>(zero), static_cast<std::int32_t>(span));
}

void CalibrationWorkflow::WriteRange(std::int32_t zero, std::int32_t span) {
    const std::string data = HexPad(zero, 4) + HexPad(span, 4);
    m_engine.WriteRegisters(BoardSlaveAddress, Reg::ZeroSetValue, 2, data);
}

void CalibrationWorkflow::SearchClick() {
    m_image.SetWord(Reg::OperationStatus, 0);
    m_engine.WriteRegister(BoardSlaveAddress, Reg::CommandRegister, Cmd::Search);
}

void CalibrationWorkflow::StartStep(CalibrationStepId step) {
    const CalibrationStepRow& row = StepRow(step);
    const std::uint16_t command = row.command;
    StepWatch watch;
    watch.row = &row;
    watch.doneBefore = (m_image.StepFlags() & row.doneBit) != 0;
    watch.otpBanksBefore = m_image.OtpBankCount();
    if (step == CalibrationStepId::Otp && m_otpDevice != DeviceIdWords()) {
        m_otpDevice = DeviceIdWords();
        m_otpBanksAtFirstWrite = watch.otpBanksBefore;
    }
    m_watch = watch;
    m_notAccepted = false;
    m_image.SetWord(Reg::OperationStatus, 0);
    m_image.SetWord(Reg::StepFlags, 0);
    m_state = RunningState(row);
    if (m_stepListener)
        m_stepListener(command);
    // Last: a closed port or a full queue of parked writes answers at once.
    m_engine.WriteRegister(BoardSlaveAddress, Reg::CommandRegister, command);
}

void CalibrationWorkflow::WriteEnded(std::uint16_t reg, std::int32_t value, WriteResult result) {
    if (!m_watch || m_watch->accepted || reg != Reg::CommandRegister || value != m_watch->row->command)
        return;
    if (result == WriteResult::Accepted) {
        m_watch->accepted = true;
        return;
    }
    if (result == WriteResult::Dropped) {
        // Dropped with the line: the port has closed, and with it the calibration.
        m_watch.reset();
        return;
    }
    const char* why = result == WriteResult::Refused ? "异常应答" : "无有效应答";
    m_engine.AddLogNote(std::string(CommandNotAcceptedText) + " 0x" +
                        HexPad(static_cast<std::uint16_t>(value), 4) + " (" + why + ")");
    m_notAccepted = true;
    m_otpAwaitingRead = m_watch->row->step == CalibrationStepId::Otp;
    if (m_state == RunningState(*m_watch->row))
        m_state = StartAgainState(*m_watch->row);
    EndStep(StepEnd::NotAccepted);
}

void CalibrationWorkflow::StatusRead() {
    m_otpAwaitingRead = false;
    if (!m_watch || !m_watch->accepted)
        return;
    StepWatch& w = *m_watch;
    const std::uint16_t steps = m_image.StepFlags();
    const std::uint16_t status = m_image.OperationStatus();
    if (status == OpStatus::Running || (steps & w.row->busyBits) != 0)
        w.busySeen = true;
    if (w.row->step == CalibrationStepId::Otp) {
        if (w.otpEnd || (status != OpStatus::Done && status != OpStatus::Failed))
            return;
        const int banks = m_image.OtpBankCount();
        // Finished without ever being seen at work and without a new bank: what
        // the board shows is left from an earlier command, and this write did nothing.
        const bool rose = banks == w.otpBanksBefore + 1;
        w.otpEnd = status == OpStatus::Done && rose ? StepEnd::Done : StepEnd::Failed;
        // "Finished" with no new bank: the board has not done what was asked.
        if (status == OpStatus::Done && !rose)
            m_notAccepted = true;
        return;
    }
    if ((steps & w.row->doneBit) == 0)
        w.clearSeen = true;
    else if (w.busySeen || w.clearSeen || !w.doneBefore)
        w.evidenced = true;
}

void CalibrationWorkflow::EndStep(StepEnd end) {
    const std::uint16_t command = m_watch->row->command;
    m_watch.reset();
    if (m_stepEndListener)
        m_stepEndListener(command, end);
}

std::array<std::uint16_t, 6> CalibrationWorkflow::DeviceIdWords() const {
    std::array<std::uint16_t, 6> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = m_image.Word(Reg::DeviceId + static_cast<int>(i));
    return words;
}

void CalibrationWorkflow::ZeroCalcuClick() {
    StartStep(CalibrationStepId::Zero);
}

void CalibrationWorkflow::GainCalcuClick() {
    StartStep(CalibrationStepId::Span);
}

void CalibrationWorkflow::CalcuCorrectClick() {
    StartStep(CalibrationStepId::Correction);
}

void CalibrationWorkflow::WriteOtpClick() {
    // One write per press: from the click until the write's outcome is known
    // the button takes no press (a double-click comes here twice).
    if (OtpInProgress())
        return;
    if (m_view.cmWriteOTP.backColour == Colours::Red) {
        m_platform.MessageBox(OtpRefusedText, OtpRefusedTitle, MessageIcon::None);
        return;
    }
    if (m_otpGate && !m_otpGate())
        return;
    // A transmitter burned in this session is burned again only when the operator says so.
    if (m_otpDevice == DeviceIdWords() && m_image.OtpBankCount() > m_otpBanksAtFirstWrite) {
        const std::string question =
            "该变送器已写入 " + std::to_string(m_image.OtpBankCount()) + " 次，确定再次写入？";
        if (!m_platform.Ask(question, OtpAgainTitle))
            return;
    }
    StartStep(CalibrationStepId::Otp);
}

void CalibrationWorkflow::InputClick() {
    m_image.SetWord(Reg::OperationStatus, 0);
    const auto flags = static_cast<std::uint16_t>(m_image.ModeFlags() ^ ModeBit::InputAsIs);
    m_image.SetWord(Reg::ModeFlags, flags);
    m_engine.WriteRegister(BoardSlaveAddress, Reg::ModeFlags, flags);
}

void CalibrationWorkflow::QuickCalculateClick() {
    m_image.SetWord(Reg::OperationStatus, 0);
    const auto flags = static_cast<std::uint16_t>(m_image.ModeFlags() ^ ModeBit::QuickCalibration);
    m_image.SetWord(Reg::ModeFlags, flags);
    m_engine.WriteRegister(BoardSlaveAddress, Reg::ModeFlags, flags);
}

void CalibrationWorkflow::UpdateWorkflowState() {
    WorkflowState state = m_state;
    const WorkflowState entered = state;
    if (state == WorkflowState::PortClosed) {
        // Nothing of a step carries over to the next line.
        m_watch.reset();
        m_notAccepted = false;
        m_otpAwaitingRead = false;
    }
    const int deviceType = m_view.cboDeviceType.selectedIndex;
    const int outputType = m_view.cboFunctionSelect.selectedIndex;
    const int range = m_view.cboDeviceSubType.selectedIndex;

    // The code of the selections; 0 while the output-type list has no selected item.
    const int selectedCode = outputType < 0 ? 0 : m_catalogue.DeviceCode(deviceType, outputType);

    if (selectedCode != m_image.BoardDeviceCode() && range > 0) {
        // The board has not taken the selected device code (yet): wait for it.
        if (DeviceIsFound(state))
            state = WorkflowState::WaitingDevice;
    } else {
        const bool complete =
            range > 0 && outputType > 0 && deviceType > 0 && (m_image.BankFlags() & BankBit::Ready) != 0;
        // Before DeviceFound the state stays unless DeviceFound can become
        // ZeroReady; a later state needs the selections complete and the ready flag.
        if (state == WorkflowState::DeviceFound && complete)
            state = WorkflowState::ZeroReady;
        else if (SelectionIsConfirmed(state) && !complete)
            state = WorkflowState::DeviceFound;
    }

    // A failed step returns to the state it can be started again from.
    if (StepIsRunning(state) && m_image.OperationStatus() == OpStatus::Failed)
        state = StateBeforeStep(state);

    // The board's identity has come in.
    if (state == WorkflowState::WaitingDevice && m_image.DeviceIdKnown())
        state = WorkflowState::DeviceFound;

    // A running step is done when the board sets its bit; only that bit counts.
    // Once the board has echoed the step's command, the bit counts only when
    // the board has shown the step's own work since (StatusRead): a done bit
    // left from before the click does not end it. Until the echo no read
    // reaches the image (the store is held while a write is out), and a
    // command the board did not take has ended the step already (WriteEnded).
    const std::uint16_t steps = m_image.StepFlags();
    const bool watched = m_watch && state == RunningState(*m_watch->row);
    const bool mayFinish = !watched || !m_watch->accepted || m_watch->evidenced;
    const CalibrationStepRow* running = StepRowRunningIn(StateNumber(state));
    if (running != nullptr && running->doneBit != 0 && (steps & running->doneBit) != 0 && mayFinish)
        state = DoneState(*running);

    // The OTP write ends on the board's verdict; failed, it can be written again.
    if (watched && m_watch->otpEnd && *m_watch->otpEnd == StepEnd::Failed)
        state = StartAgainState(*m_watch->row);

    // The colour is what the write button's Click tests.
    m_view.cmWriteOTP.backColour = (steps & StepBit::OtpRefused) != 0 ? Colours::Red : Colours::ButtonFace;

    m_state = state;

    // The watched step's end, once the state has been derived from it.
    if (!m_watch || entered != RunningState(*m_watch->row))
        return;
    if (m_watch->otpEnd) {
        EndStep(*m_watch->otpEnd);
    } else if (state == DoneState(*m_watch->row) && state != entered) {
        EndStep(StepEnd::Done);
    } else if (state == StateBeforeStep(entered) && state != entered &&
               m_image.OperationStatus() == OpStatus::Failed) {
        EndStep(StepEnd::Failed);
    } else if (state != entered) {
        // The selections changed under the step: it is not followed further.
        m_watch.reset();
    }
}

void CalibrationWorkflow::UpdateControls() {
    UpdateWorkflowState();
    ApplyControlTable();
}

void CalibrationWorkflow::ApplyControlTable() {
    const int state = StateNumber(m_state);
    if (state < 0 || state >= static_cast<int>(std::size(ControlTable)))
        return;
    const ControlColumn& column = ControlTable[state];
    MainView& v = m_view;

    Apply(column.portControls, v.coCom.enabled);
    Apply(column.portControls, v.cmPortDec.enabled);
    Apply(column.portControls, v.cmPortInc.enabled);
    Apply(column.search, v.cmSearch.enabled);
    Apply(column.valueDisplay, v.lblValue.visible);
    Apply(column.valueDisplay, v.lblValueUnit.visible);
    Apply(column.valueDisplay, v.txtADCConv.visible);
    Apply(column.runningTime, v.txtRunningTime.visible);
    Apply(column.frameDebug, v.frameDebug.visible);

    ControlState* const stepButtons[4] = {&v.cmZeroCalcu, &v.cmGainCalcu, &v.cmCalcuCorrect, &v.cmWriteOTP};
    ControlState* const hints[4] = {&v.txtCalcuZero, &v.txtCalcuSpan, &v.txtCalcuCorrect, &v.txtWriteOTP};
    const bool stepRunning = (m_image.StepFlags() & StepBit::Running) != 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (StepIsRunning(m_state)) {
            if (stepRunning)
                stepButtons[i]->enabled = false;
        } else {
            Apply(column.stepButtons[i], stepButtons[i]->enabled);
        }
        if (column.hintColours[i])
            hints[i]->foreColour = *column.hintColours[i];
    }

    if (m_state == WorkflowState::ZeroReady)
        v.txtHighSpeedWarnning.visible = (m_image.BoardDeviceCode() & DeviceCodeBit::OneWriteOnly) != 0;

    Apply(column.deviceType, v.cboDeviceType.enabled);
    Apply(column.functionSelect, v.cboFunctionSelect.enabled);
    if (m_state != WorkflowState::PortClosed)
        Apply(column.subType, v.cboDeviceSubType.enabled);

    // Without a board the selections go back to the placeholder. This is a
    // program-made selection without SelectionGuard: it runs the device-type
    // Click handling as the operator's would.
    if (m_state == WorkflowState::PortClosed || m_state == WorkflowState::WaitingDevice) {
        v.cboDeviceType.enabled = false;
        Select(MainList::cboDeviceType, 0);
        FillOutputTypes();
        if (m_state == WorkflowState::PortClosed)
            v.cboDeviceSubType.enabled = false;
        else
            v.cboDeviceType.enabled = false;
    }
}
