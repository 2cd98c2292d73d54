#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/register_map.h"

// The calibration steps the board runs on a command, in their order.
enum class CalibrationStepId : std::uint8_t { Zero, Span, Correction, Otp };

// One calibration step: the command word that starts it, the workflow states
// it runs in and ends in, and the bits of StepFlags the board reports it by.
// The states are their numbers (WorkflowState belongs to the workflow, which
// checks that the numbers name its states).
struct CalibrationStepRow {
    CalibrationStepId step;
    std::uint16_t command;  // written to CommandRegister
    int runningState;       // while the board runs it
    int doneState;          // once its done bit is read; the OTP write stays where it is
    int startAgainState;    // where it is started again when the board did not run it
    std::uint16_t doneBit;  // in StepFlags; the OTP write has none (the board's status and bank count end it)
    std::uint16_t busyBits; // in StepFlags while the board works on it; the OTP write has none
};

// clang-format off
inline constexpr std::array<CalibrationStepRow, 4> CalibrationSteps = {{
    //  step                           command          running done again  done bit                 busy bits (any of)
    {CalibrationStepId::Zero,       Cmd::Zero,       4,      5,   3,     StepBit::ZeroDone,       StepBit::Running},
    {CalibrationStepId::Span,       Cmd::Span,       6,      7,   5,     StepBit::SpanDone,       StepBit::Running},
    {CalibrationStepId::Correction, Cmd::Correction, 8,      9,   7,     StepBit::CorrectionDone, StepBit::Running},
    {CalibrationStepId::Otp,        Cmd::WriteOtp,   11,     11,  9,     0,                       0},
}};
// clang-format on

constexpr const CalibrationStepRow& StepRow(CalibrationStepId step) {
    return CalibrationSteps[static_cast<std::size_t>(step)];
}

// The step a command word starts; none for any other command.
constexpr const CalibrationStepRow* StepRowOfCommand(std::uint16_t command) {
    for (const CalibrationStepRow& row : CalibrationSteps) {
        if (row.command == command)
            return &row;
    }
    return nullptr;
}

constexpr std::optional<CalibrationStepId> StepOfCommand(std::uint16_t command) {
    const CalibrationStepRow* row = StepRowOfCommand(command);
    return row != nullptr ? std::optional<CalibrationStepId>(row->step) : std::nullopt;
}

// The step that runs in a workflow state (its number); none in any other state.
constexpr const CalibrationStepRow* StepRowRunningIn(int state) {
    for (const CalibrationStepRow& row : CalibrationSteps) {
        if (row.runningState == state)
            return &row;
    }
    return nullptr;
}

static_assert(StepRow(CalibrationStepId::Zero).step == CalibrationStepId::Zero &&
                  StepRow(CalibrationStepId::Span).step == CalibrationStepId::Span &&
                  StepRow(CalibrationStepId::Correction).step == CalibrationStepId::Correction &&
                  StepRow(CalibrationStepId::Otp).step == CalibrationStepId::Otp,
              "the table is in the order of CalibrationStepId");
