#pragma once

#include <cstdint>

#include "board/calibration_steps.h"

// Where the operator stands in the calibration sequence. The numbers are
// fixed: the control table is indexed by them, and tests name states by them.
// 10 is never assigned. Code asks the predicates below rather than comparing
// numbers.
enum class WorkflowState : std::int16_t {
    PortClosed = 0,
    WaitingDevice = 1,
    DeviceFound = 2,
    ZeroReady = 3,
    ZeroCalibrating = 4,
    ZeroDone = 5,
    SpanCalibrating = 6,
    SpanDone = 7,
    Correcting = 8,
    CorrectionDone = 9,
    OtpWriting = 11,
};

constexpr int StateNumber(WorkflowState state) {
    return static_cast<int>(state);
}
constexpr WorkflowState StateFromNumber(int number) {
    return static_cast<WorkflowState>(number);
}

// The board's identity has been read: DeviceFound or any later state.
constexpr bool DeviceIsFound(WorkflowState state) {
    return StateNumber(state) >= StateNumber(WorkflowState::DeviceFound);
}
// The selections have been confirmed by the board: ZeroReady or any later state.
constexpr bool SelectionIsConfirmed(WorkflowState state) {
    return StateNumber(state) >= StateNumber(WorkflowState::ZeroReady);
}
// A zero, span or correction step is running on the board.
constexpr bool StepIsRunning(WorkflowState state) {
    return state == WorkflowState::ZeroCalibrating || state == WorkflowState::SpanCalibrating ||
           state == WorkflowState::Correcting;
}
// The state a running step was started from, where it can be started again;
// any other state is its own.
constexpr WorkflowState StateBeforeStep(WorkflowState state) {
    switch (state) {
    case WorkflowState::ZeroCalibrating:
        return WorkflowState::ZeroReady;
    case WorkflowState::SpanCalibrating:
        return WorkflowState::ZeroDone;
    case WorkflowState::Correcting:
        return WorkflowState::SpanDone;
    default:
        return state;
    }
}
// From the span step to the correction: the live registers are polled alone,
// so the readouts follow the step quickly.
constexpr bool PollsLiveRegisters(WorkflowState state) {
    return StateNumber(state) >= StateNumber(WorkflowState::SpanCalibrating) &&
           StateNumber(state) <= StateNumber(WorkflowState::Correcting);
}
// From the zero step on, the input readouts (Zero, Span) are shown.
constexpr bool ShowsInputReadouts(WorkflowState state) {
    return StateNumber(state) >= StateNumber(WorkflowState::ZeroCalibrating);
}
// Once the span step is done, the scale factor is shown beside them.
constexpr bool ShowsScaleFactor(WorkflowState state) {
    return StateNumber(state) >= StateNumber(WorkflowState::SpanDone);
}

// The states of a calibration step as the board's step table numbers them.
constexpr WorkflowState RunningState(const CalibrationStepRow& row) {
    return StateFromNumber(row.runningState);
}
constexpr WorkflowState DoneState(const CalibrationStepRow& row) {
    return StateFromNumber(row.doneState);
}
constexpr WorkflowState StartAgainState(const CalibrationStepRow& row) {
    return StateFromNumber(row.startAgainState);
}

static_assert(RunningState(StepRow(CalibrationStepId::Zero)) == WorkflowState::ZeroCalibrating &&
              DoneState(StepRow(CalibrationStepId::Zero)) == WorkflowState::ZeroDone &&
              StartAgainState(StepRow(CalibrationStepId::Zero)) == WorkflowState::ZeroReady);
static_assert(RunningState(StepRow(CalibrationStepId::Span)) == WorkflowState::SpanCalibrating &&
              DoneState(StepRow(CalibrationStepId::Span)) == WorkflowState::SpanDone &&
              StartAgainState(StepRow(CalibrationStepId::Span)) == WorkflowState::ZeroDone);
static_assert(RunningState(StepRow(CalibrationStepId::Correction)) == WorkflowState::Correcting &&
              DoneState(StepRow(CalibrationStepId::Correction)) == WorkflowState::CorrectionDone &&
              StartAgainState(StepRow(CalibrationStepId::Correction)) == WorkflowState::SpanDone);
static_assert(RunningState(StepRow(CalibrationStepId::Otp)) == WorkflowState::OtpWriting &&
              DoneState(StepRow(CalibrationStepId::Otp)) == WorkflowState::OtpWriting &&
              StartAgainState(StepRow(CalibrationStepId::Otp)) == WorkflowState::CorrectionDone);
// A running zero, span or correction step is started again where StateBeforeStep says.
static_assert(
    StateBeforeStep(WorkflowState::ZeroCalibrating) == StartAgainState(StepRow(CalibrationStepId::Zero)) &&
    StateBeforeStep(WorkflowState::SpanCalibrating) == StartAgainState(StepRow(CalibrationStepId::Span)) &&
    StateBeforeStep(WorkflowState::Correcting) == StartAgainState(StepRow(CalibrationStepId::Correction)));
