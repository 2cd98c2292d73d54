#pragma once

#include <cstdint>
#include <string>

#include "workflow/main_view.h"
#include "workflow/workflow_state.h"

class RegisterImage;
class TransactionEngine;
class DeviceCatalogue;
struct Platform;

// The behaviour of the main window's selection lists, boxes and calibration
// buttons, the state derivation and the control table. It works on the
// MainView; the objects it uses belong to the Program.
//
// Writes go to the board through the engine with slave address 1; their results
// are ignored (a closed port writes nothing, a busy link parks the write).
class CalibrationWorkflow {
public:
    CalibrationWorkflow(MainView& view, RegisterImage& image, TransactionEngine& engine,
                        DeviceCatalogue& catalogue, WorkflowState& state, const Platform& platform);

    // Catalogue operations on the lists.
    std::int16_t SelectedDeviceCode() const;
    void FillOutputTypes();
    void FillRanges();
    void ApplyBoardDeviceCode(std::int16_t code);

    // A selection made by the program in cboDeviceType, cboFunctionSelect or
    // cboDeviceSubType: raises the list's Click handling when the index changes.
    // An index outside -1..count-1 changes nothing.
    void Select(MainList list, int index);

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
    // A direct assignment, as start, connect, disconnect and the step buttons make.
    void SetState(WorkflowState state) { m_state = state; }

private:
    void RaiseClick(MainList list);
    void StartStep(std::uint16_t command, WorkflowState next);
    void WriteRange(std::int32_t zero, std::int32_t span);
    void ApplyControlTable();

    MainView& m_view;
    RegisterImage& m_image;
    TransactionEngine& m_engine;
    DeviceCatalogue& m_catalogue;
    WorkflowState& m_state;
    const Platform& m_platform;
};

// The index of the item that typed text names: the item equal to the text once
// blanks (spaces, tabs) at either end are dropped, or -1.
int ItemNamedByText(const std::vector<std::string>& items, const std::string& text);

// The decimal number at the start of a text: leading blanks skipped, an optional
// sign, digits with at most one decimal point; reading stops at the first
// character that cannot continue the number. A text without a number reads as 0.
double LeadingNumber(const std::string& text);
