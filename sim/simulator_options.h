#pragma once

#include <string>

#include "sim/board_model.h"
#include "sim/fault_injector.h"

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
    // Replies at the speed of the line above, not at memory speed: see LinePace.
    bool pace = false;
    // Every request and reply on stderr.
    bool verbose = false;
};
