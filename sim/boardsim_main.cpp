// dvk3e-boardsim: the simulated calibration board as a program of its own.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <pthread.h>

#include "sim/simulator_arguments.h"
#include "sim/simulator_runner.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const SimulatorArguments parsed = ParseSimulatorArguments(args);
    if (parsed.outcome == SimulatorArguments::Outcome::Help) {
        std::fputs(SimulatorUsage().c_str(), stdout);
        return 0;
    }
    if (parsed.outcome == SimulatorArguments::Outcome::Error) {
        std::fprintf(stderr, "dvk3e-boardsim: %s (see --help)\n", parsed.error.c_str());
        return 2;
    }

    // The serving thread inherits this mask, so the signals reach sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A master that hangs up must not take us down with a write.
    std::signal(SIGPIPE, SIG_IGN);

    SimulatorRunner runner;
    if (!runner.Start(parsed.options)) {
        std::fprintf(stderr, "dvk3e-boardsim: %s\n", runner.LastError().c_str());
        return 1;
    }
    std::printf("dvk3e-boardsim: slave %d on %s\n", parsed.options.slave, runner.DevicePath().c_str());
    if (runner.ControllerTcpPort() != 0)
        std::printf("dvk3e-boardsim: controller on tcp:127.0.0.1:%d\n", runner.ControllerTcpPort());
    else if (runner.HasController())
        std::printf("dvk3e-boardsim: controller on %s\n", runner.ControllerPath().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    runner.Stop();
    // What a script that ran us wants to know: how much was served, how often the line opened.
    std::printf("dvk3e-boardsim: %u requests, line opened %u times\n", runner.RequestCount(),
                runner.LineOpenCount());
    return 0;
}
