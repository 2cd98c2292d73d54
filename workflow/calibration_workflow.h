#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "board/calibration_steps.h"
#include "board/register_map.h"
#include "link/transaction_engine.h"
#include "workflow/main_view.h"
#include "workflow/workflow_state.h"

class RegisterImage;
class DeviceCatalogue;
struct Platform;

// How a zero, span, correction or OTP step ended.
enum class StepEnd : std::uint8_t {
    Done,        // the board did it; for the OTP write: and its OTP bank count rose by one
    Failed,      // the board reported it failed; for the OTP write also: the bank count did not rise by one
    NotAccepted, // the board never took the command: no valid echo in time, an exception, or dropped
};

// The workflow's own marks about the operator's editing, read back by its
// decisions and by the refresh pass; nothing shows them. SelectionGuard: the
// program itself is changing the device-type or output-type selection, and
// the Click handling of those two lists does nothing. UserEditingSelection: a
// choice is in progress in those two lists, so the selections do not follow
// the board. ZeroValueEdited / SpanValueEdited: the operator has focused the
// box, so the refresh leaves its text alone until the next range choice or
// set-range.
struct EditingFlags {
    bool SelectionGuard = false;
    bool UserEditingSelection = false;
    bool ZeroValueEdited = false;
    bool SpanValueEdited = false;
};

// The status bar's words while the board has not taken the last step's command.
inline constexpr const char* CommandNotAcceptedText = "命令未被调试板接受";

// The behaviour of the main window's selection lists, boxes and calibration
// buttons, the state derivation and the control table. It works on the
// MainView; the objects it uses belong to the Program.
//
// It is the one writer of the WorkflowState: the step buttons and the
// derivation move it, and the port connection and the program tell it what
// happened (ProgramStarted, PortOpened, PortClosed); everyone else reads State().
//
// Writes go to the board through the engine with slave address 1 (a closed
// port writes nothing, a busy link parks the write). The results of the step
// commands are not ignored: a step is done only when the board took its
// command (WriteEnded) and then showed the step's own work, never on a
// "finished" left from an earlier step; see StepWatch.
class CalibrationWorkflow {
public:
    CalibrationWorkflow(MainView& view, RegisterImage& image, TransactionEngine& engine,
                        DeviceCatalogue& catalogue, const Platform& platform);

    // Catalogue operations on the lists.
    std::int16_t SelectedDeviceCode() const;
    void FillOutputTypes();
    void FillRanges();
    void ApplyBoardDeviceCode(std::int16_t code);

    // A selection made by the program in cboDeviceType, cboFunctionSelect or
    // cboDeviceSubType: raises the list's Click handling when the index changes.
    // An index outside -1..count-1 changes nothing.
    void Select(MainList list, int index);
    // The same with SelectionGuard held: the Click handling of the device-type
    // and output-type lists does nothing.
    void SelectGuarded(MainList list, int index);

    // The operator's list events. A Click of coCom belongs to the connection and is not
    // handled here; its typed text only moves the selection. OperatorConfirmText:
    // the edit field's text is confirmed (Enter, or the focus leaves the list);
    // see "List semantics" in main_view.h.
    void OperatorSelect(MainList list, int index);
    void OperatorChange(MainList list, const std::string& text);
    void OperatorConfirmText(MainList list, const std::string& text);
    void OperatorDropDown(MainList list);

    // Click handling of the three lists.
    void DeviceTypeClick();
    void FunctionSelectClick();
    void DeviceSubTypeClick();

    void ZeroValueGotFocus();
    void SpanValueGotFocus();
    void SetRangeClick();
    void SearchClick();
    void ZeroCalcuClick();
    void GainCalcuClick();
    void CalcuCorrectClick();
    void WriteOtpClick();
    void InputClick();
    void QuickCalculateClick();

    void UpdateWorkflowState();
    void UpdateControls();

    WorkflowState State() const { return m_state; }
    // What moves the state from outside: the program has started (no port is
    // open), the port has been opened (waiting for the board's identity), the
    // port has been closed (by the operator or because it went away).
    void ProgramStarted();
    void PortOpened();
    void PortClosed();

    const EditingFlags& Flags() const { return m_flags; }
    // Told the command word of each zero, span, correction and OTP step once
    // its write has been handed to the link.
    void SetStepListener(std::function<void(std::uint16_t command)> listener) {
        m_stepListener = std::move(listener);
    }
    // Told how each step started by its button ended. A step left because the
    // selections changed or the port closed is not told.
    void SetStepEndListener(std::function<void(std::uint16_t command, StepEnd end)> listener) {
        m_stepEndListener = std::move(listener);
    }
    // Asked on a press of the OTP button, after its own guards (a press while
    // the write is on its way, the board's refusal) and before the question
    // about a transmitter burned again, whether the one-time write may go on
    // (the as-left check's word, which may ask the operator itself): false
    // sends nothing and changes nothing. Without one the write goes on.
    void SetOtpGate(std::function<bool()> gate) { m_otpGate = std::move(gate); }

    // The engine's word on a write: the command of the step in progress that
    // the board did not take ends the step as not accepted, back where it can
    // be started again, with an entry in the communication log.
    void WriteEnded(std::uint16_t reg, std::int32_t value, WriteResult result);
    // A read reply carrying StepFlags and OperationStatus (and BankFlags) has
    // just been stored into the image: what the board shows of the step.
    void StatusRead();
    // The board did not take the last step's command; cleared when a step starts.
    bool CommandNotAccepted() const { return m_notAccepted; }
    // The OTP write is on its way or its outcome not yet known, or it ended
    // without the board's word and the board has not been read since: the
    // button takes no press (a press then would compare the bank count with
    // one read before the last write).
    // A step command went out (or waits to) and its end has not been seen.
    bool StepWatched() const { return m_watch.has_value(); }
    bool OtpInProgress() const {
        return (m_watch && m_watch->row->step == CalibrationStepId::Otp) || m_otpAwaitingRead;
    }

private:
    // Tests set the flags a case starts from where no event of the window sets them.
    friend struct EditingFlagsForTest;

    // The step started by the last step button, until it ends.
    struct StepWatch {
        const CalibrationStepRow* row = nullptr; // the step, from the board's step table
        bool accepted = false;                   // the board echoed the command
        bool busySeen = false;   // since then: the board seen working (status running or a running bit)
        bool doneBefore = false; // the step's own done bit was set before the click
        bool clearSeen = false;  // since the echo: that bit seen clear
        bool evidenced = false;  // since the echo: that bit newly set
        int otpBanksBefore = 0;  // the OTP write: the board's bank count before it
        std::optional<StepEnd> otpEnd;
    };

    void RaiseClick(MainList list);
    void StartStep(CalibrationStepId step);
    void EndStep(StepEnd end);
    // The board's DeviceId words as the image holds them.
    std::array<std::uint16_t, 6> DeviceIdWords() const;
    void WriteRange(std::int32_t zero, std::int32_t span);
    void ApplyControlTable();

    MainView& m_view;
    RegisterImage& m_image;
    TransactionEngine& m_engine;
    DeviceCatalogue& m_catalogue;
    const Platform& m_platform;
    WorkflowState m_state = WorkflowState::PortClosed;
    EditingFlags m_flags;
    std::function<void(std::uint16_t command)> m_stepListener;
    std::function<void(std::uint16_t command, StepEnd end)> m_stepEndListener;
    std::function<bool()> m_otpGate;
    std::optional<StepWatch> m_watch;
    bool m_notAccepted = false;
    bool m_otpAwaitingRead = false;
    // The transmitter whose OTP memory this session first wrote, and its bank
    // count before that write: a count above it means it has been burned here.
    std::optional<std::array<std::uint16_t, 6>> m_otpDevice;
    int m_otpBanksAtFirstWrite = 0;
};

// The index of the item that typed text names: the item equal to the text once
// blanks (spaces, tabs) at either end are dropped, or -1.
int ItemNamedByText(const std::vector<std::string>& items, const std::string& text);

// The decimal number at the start of a text: leading blanks skipped, an optional
// sign, digits with at most one decimal point; reading stops at the first
// character that cannot continue the number. A text without a number reads as 0.
double LeadingNumber(const std::string& text);
