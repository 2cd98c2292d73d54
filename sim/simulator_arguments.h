#pragma once

#include <string>
#include <vector>

#include "sim/simulator_options.h"

// The command line of dvk3e-boardsim, read into SimulatorOptions.
struct SimulatorArguments {
    enum class Outcome { Run, Help, Error };
    Outcome outcome = Outcome::Run;
    SimulatorOptions options;
    std::string error;
};

// args without the program name. Every value is checked; the first bad one
// ends the reading with Outcome::Error and a message naming it.
SimulatorArguments ParseSimulatorArguments(const std::vector<std::string>& args);
std::string SimulatorUsage();
