#pragma once

#include <cstdint>

// Where the operator stands in the calibration sequence. Other code compares the
// numbers (the fast poll plan in 6..8, the input readouts from 4 on), so the
// values are fixed. 10 is never assigned.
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
