#pragma once

#include <string>

#include "sim/board_model.h"
#include "sim/fault_injector.h"
#include "sim/pressure_controller.h"

// The simulated pressure controller beside the board: its line and its model.
struct ControllerOptions {
    enum class Line { None, Pty, Tcp };
    // None: no controller runs.
    Line line = Line::None;
    // With Line::Pty: a symlink to its pseudo-terminal is put here (empty: none).
    std::string ptyLink;
    // With Line::Tcp: the port on 127.0.0.1; 0 takes a free one.
    int tcpPort = 0;
    ControllerConfig model;
};

// The transmitter's errors before calibration when the controller runs beside
// the board and the command line names none: a check at +-0.25 % of the span
// fails before the zero and span steps and passes after them.
constexpr double DefaultOffsetErrorPct = 0.6;
constexpr double DefaultGainErrorPct = 1.2;

// Everything that sets up one simulated board on one line.
struct SimulatorOptions {
    // A serial device to serve (one end of a socat pty pair, a USB adapter).
    // Empty: the simulator makes a pseudo-terminal of its own.
    std::string device;
    // With a pseudo-terminal of its own: a symlink to it is put here.
    std::string ptyLink;
    int baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    int slave = BoardSlaveAddress;
    BoardConfig board;
    FaultSettings faults;
    ControllerOptions controller;
    // Replies at the speed of the line above, not at memory speed: see LinePace.
    bool pace = false;
    // Every request and reply on stderr.
    bool verbose = false;
};
