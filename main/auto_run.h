#pragma once

struct CommandLine;

// dvk3e --auto: the automatic calibration without a window. Connects the
// board, chooses the device type, output type and range by their list texts,
// runs the sequence and prints one line per stage and one with the outcome.
// Exit status: 0 passed, 1 a step or the check failed (or it was stopped), 2
// bad arguments or settings (a list text that names no item, no usable
// controller), 3 the board's line or the controller failed.
int RunAutoCalibration(const CommandLine& line, int& argc, char** argv);

namespace AutoExit {
constexpr int Passed = 0;
constexpr int Failed = 1;
constexpr int BadArguments = 2;
constexpr int LineFault = 3;
} // namespace AutoExit
