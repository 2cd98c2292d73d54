// What the simulated board costs: a step of its model, and a request's round
// trip through the pseudo-terminal, libmodbus and the model, as a master sees it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <modbus.h>
#include <stdlib.h>
#include <unistd.h>

#include "sim/board_model.h"
#include "sim/simulator_runner.h"

namespace {

void BM_BoardModelStep(benchmark::State& state) {
    BoardModel board;
    board.SetPressure(0.5);
    for (auto _ : state) {
        board.Step(50);
        benchmark::DoNotOptimize(board.Register(132));
    }
}
BENCHMARK(BM_BoardModelStep);

// One read of state.range(0) registers from a standard master.
void BM_SimulatorReadRoundTrip(benchmark::State& state) {
    char pattern[] = "/tmp/dvk3e-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = pattern;
    SimulatorOptions options;
    options.ptyLink = dir + "/board";
    SimulatorRunner runner;
    if (!runner.Start(options)) {
        state.SkipWithError(runner.LastError().c_str());
        rmdir(dir.c_str());
        return;
    }
    modbus_t* master = modbus_new_rtu(options.ptyLink.c_str(), 9600, 'N', 8, 1);
    modbus_set_slave(master, 1);
    if (modbus_connect(master) != 0) {
        state.SkipWithError("the master could not open the line");
    } else {
        const int count = static_cast<int>(state.range(0));
        std::uint16_t values[125];
        for (auto _ : state) {
            if (modbus_read_registers(master, 0, count, values) != count) {
                state.SkipWithError("a read failed");
                break;
            }
        }
        modbus_close(master);
    }
    modbus_free(master);
    runner.Stop();
    rmdir(dir.c_str());
}
BENCHMARK(BM_SimulatorReadRoundTrip)->Arg(10)->Arg(80)->Arg(125)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
