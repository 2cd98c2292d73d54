// What the 50 ms tick costs: building and checking frames, and a whole poll
// cycle of the register map against a port that answers at once.
#include <benchmark/benchmark.h>

#include "app/image_reply_sink.h"
#include "board/register_image.h"
#include "link/frame_codec.h"
#include "link/transaction_engine.h"
#include "support/fake_serial_port.h"

namespace {

std::string ReadReply(int first, int count) {
    std::string text = "0103" + HexPad(2 * count, 2);
    for (int i = 0; i < count; ++i)
        text += HexPad(static_cast<std::uint16_t>(first + i), 4);
    return AppendCrc(text);
}

void BM_AppendCrcOfALongestReply(benchmark::State& state) {
    const std::string body = ReadReply(0, 80).substr(0, 326);
    for (auto _ : state)
        benchmark::DoNotOptimize(AppendCrc(body));
}
BENCHMARK(BM_AppendCrcOfALongestReply);

void BM_CheckReplyOfALongestReply(benchmark::State& state) {
    const std::string reply = ReadReply(0, 80);
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckReply(reply, 165, 1));
}
BENCHMARK(BM_CheckReplyOfALongestReply);

void BM_FullMapPollCycle(benchmark::State& state) {
    FakeSerialPort port;
    port.open = true;
    RegisterImage image;
    ImageReplySink replies(image);
    Platform platform;
    TransactionEngine engine(port, replies, platform);
    for (auto _ : state) {
        engine.StartBlockRead(1, ReadPlan::All);
        while (engine.Link().Command != 0) {
            const auto before = port.written.size();
            engine.CommTick();
            if (port.written.size() > before) {
                const auto bytes = HexToBytes(port.written.back());
                port.Feed(ReadReply(bytes[2] << 8 | bytes[3], bytes[4] << 8 | bytes[5]));
                engine.OnReceive(2);
            }
        }
        port.written.clear();
    }
    state.SetLabel("ticks, receive events and stores of one read of all 290 registers");
}
BENCHMARK(BM_FullMapPollCycle);

// Ticks (50 ms each) that one read of the whole map takes on the classic
// schedule: on a trusted line, and the first read after a time-out, when every
// reply waits for a tick of quiet before it is taken.
void BM_FullMapPeriodInTicks(benchmark::State& state) {
    const bool afterTimeOut = state.range(0) != 0;
    FakeSerialPort port;
    port.open = true;
    RegisterImage image;
    ImageReplySink replies(image);
    Platform platform;
    TransactionEngine engine(port, replies, platform);
    long ticks = 0;
    long reads = 0;
    for (auto _ : state) {
        if (afterTimeOut) {
            engine.StartBlockRead(1, ReadPlan::All);
            while (engine.Link().Command != 0)
                engine.CommTick(); // nothing answers: a time-out
        }
        engine.StartBlockRead(1, ReadPlan::All);
        while (engine.Link().Command != 0) {
            const auto before = port.written.size();
            engine.CommTick();
            ++ticks;
            if (port.written.size() > before) {
                const auto bytes = HexToBytes(port.written.back());
                port.Feed(ReadReply(bytes[2] << 8 | bytes[3], bytes[4] << 8 | bytes[5]));
                engine.OnReceive(2);
            }
        }
        ++reads;
        port.written.clear();
    }
    state.counters["ticks"] = static_cast<double>(ticks) / static_cast<double>(reads);
    state.counters["period_ms"] = static_cast<double>(ticks * TickIntervalMs) / static_cast<double>(reads);
    state.SetLabel(afterTimeOut ? "first full read after a time-out" : "full read on a trusted line");
}
BENCHMARK(BM_FullMapPeriodInTicks)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
