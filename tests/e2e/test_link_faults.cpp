#include <gtest/gtest.h>

#include "support/link_rig.h"

namespace {

constexpr int FullReadMs = 5000;
const char* const FirstRequest = "==> 01030000005045F6";

enum class Outcome { Accepted, Rejected, TimedOut };

struct FaultCase {
    const char* name;
    LineFault fault;
    Outcome outcome;
    std::uint8_t trailingByte = 0x00;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const testing::TestParamInfo<FaultCase>& p) {
    return p.param.name;
}

std::unique_ptr<LinkRig> MakeRig(const FaultCase& c) {
    SimulatorOptions options = LinkRig::QuietBoard();
    options.faults.trailingByte = c.trailingByte;
    return std::make_unique<LinkRig>(options);
}

// A fault on the first reply of a full read, then a clean line.
class FaultOnARead : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultOnARead, EndsAsTheEngineSaysAndPollingRecovers) {
    const FaultCase c = GetParam();
    const std::unique_ptr<LinkRig> rig(MakeRig(c));
    ASSERT_TRUE(rig->Started()) << rig->StartError();
    // A late reply stays on the board until the master has given up, however
    // slowly a busy machine runs the ticks.
    rig->Sim().HoldLateReplies(true);
    rig->Sim().ArmFault(c.fault);
    ASSERT_TRUE(rig->Connect());
    switch (c.outcome) {
    case Outcome::Accepted:
        ASSERT_TRUE(rig->RunFullReads(1, FullReadMs));
        EXPECT_EQ(rig->Link().SentCount, 4u);
        EXPECT_EQ(rig->Link().ReceivedCount, 4u);
        EXPECT_EQ(rig->LogCount(FirstRequest), 1);
        break;
    case Outcome::Rejected:
        // The same registers are asked for again at once; no time-out, no retry counted.
        ASSERT_TRUE(rig->RunFullReads(1, FullReadMs));
        EXPECT_EQ(rig->Link().SentCount, 5u);
        EXPECT_EQ(rig->Link().ReceivedCount, 4u);
        EXPECT_EQ(rig->LogCount(FirstRequest), 2);
        break;
    case Outcome::TimedOut:
        ASSERT_TRUE(rig->RunUntil([&] { return rig->Timeouts() == 1; }, 3000));
        EXPECT_EQ(rig->TimeoutTicks().front(), 20);
        EXPECT_EQ(rig->RetryCountsAfterTimeout().front(), 1u);
        EXPECT_EQ(rig->Link().ReceivedCount, 0u);
        // The late reply comes now, and then the refresh starts the read
        // again from its first register.
        rig->Sim().HoldLateReplies(false);
        ASSERT_TRUE(rig->RunUntil(
            [&] { return rig->Sim().LateRepliesSent() == (c.fault == LineFault::LateReply ? 1u : 0u); },
            5000));
        ASSERT_TRUE(rig->RunFullReads(1, 2 * FullReadMs));
        EXPECT_GE(rig->LogCount(FirstRequest), 2);
        break;
    }
    EXPECT_EQ(rig->Timeouts(), c.outcome == Outcome::TimedOut ? 1 : 0);
    EXPECT_EQ(rig->Link().RetryCount, 0u);
    EXPECT_EQ(rig->Differences(), std::vector<int>{});
    // And the line stays clean.
    ASSERT_TRUE(rig->RunFullReads(1, FullReadMs));
    EXPECT_EQ(rig->Timeouts(), c.outcome == Outcome::TimedOut ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultOnARead,
    testing::Values(FaultCase{"SplitReply", LineFault::SplitReply, Outcome::Accepted},
                    FaultCase{"TrailingZero", LineFault::TrailingByte, Outcome::Accepted, 0x00},
                    FaultCase{"TrailingOther", LineFault::TrailingByte, Outcome::Rejected, 0xFF},
                    FaultCase{"BadCrc", LineFault::BadCrc, Outcome::Rejected},
                    FaultCase{"WrongSlave", LineFault::WrongSlave, Outcome::Rejected},
                    FaultCase{"LeadingGarbage", LineFault::LeadingGarbage, Outcome::Rejected},
                    FaultCase{"Echo", LineFault::Echo, Outcome::Rejected},
                    FaultCase{"NoReply", LineFault::NoReply, Outcome::TimedOut},
                    FaultCase{"LateReply", LineFault::LateReply, Outcome::TimedOut},
                    FaultCase{"ExceptionReply", LineFault::ExceptionReply, Outcome::TimedOut}),
    CaseName);

TEST(FaultOnARead, TimeOutLogsWhatArrived) {
    LinkRig rig;
    rig.Sim().ArmFault(LineFault::ExceptionReply);
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Timeouts() == 1; }, 3000));
    // The five bytes of the exception, then nothing more: logged at the time-out.
    EXPECT_EQ(rig.LogCount("<== 0183"), 1);

    rig.Sim().ArmFault(LineFault::NoReply);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Timeouts() == 2; }, 5000));
    EXPECT_EQ(rig.LogCount("<== \r\n"), 1);
    EXPECT_EQ(rig.TimeoutTicks().back(), 20);
}

TEST(FaultOnARead, AFaultOnEveryThirdReplyStillGetsEveryRegister) {
    SimulatorOptions options = LinkRig::QuietBoard();
    options.faults[LineFault::BadCrc].everyNth = 3;
    LinkRig rig(options);
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(2, 3 * FullReadMs));
    EXPECT_EQ(rig.Differences(), std::vector<int>{});
    EXPECT_EQ(rig.Timeouts(), 0);
    EXPECT_GT(rig.Link().SentCount, rig.Link().ReceivedCount);
}

// A fault on the reply to a write sent on an idle link. An exception is the
// board's answer: it ends the write at once, refused, with no time-out.
class FaultOnAWrite : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultOnAWrite, EndsAsTheEngineSaysAndIsNeverRepeated) {
    const FaultCase c = GetParam();
    const std::unique_ptr<LinkRig> rig(MakeRig(c));
    ASSERT_TRUE(rig->Connect());
    ASSERT_TRUE(rig->RunFullReads(1, FullReadMs));
    rig->Engine().StopPolling();
    ASSERT_TRUE(rig->RunUntilIdle(3000));
    const std::uint32_t received = rig->Link().ReceivedCount;
    const unsigned served = rig->Sim().RequestCount();

    std::vector<WriteResult> results;
    rig->Engine().SetWriteListener([&](std::uint16_t reg, std::int32_t value, WriteResult result) {
        EXPECT_EQ(reg, Reg::ModeFlags);
        EXPECT_EQ(value, 0x0003);
        results.push_back(result);
    });
    rig->Sim().ArmFault(c.fault);
    EXPECT_EQ(rig->Engine().WriteRegister(1, Reg::ModeFlags, 0x0003), WriteOutcome::Sent);
    ASSERT_TRUE(rig->RunUntilIdle(3000));
    // Long enough for a repeat to show if there were one.
    ASSERT_TRUE(rig->RunTicks(25, 5000));
    const bool refused = c.fault == LineFault::ExceptionReply;
    EXPECT_EQ(rig->Sim().RequestCount(), served + 1);
    EXPECT_EQ(rig->Link().ReceivedCount, received + (c.outcome == Outcome::Accepted || refused ? 1u : 0u));
    EXPECT_EQ(rig->Timeouts(), c.outcome == Outcome::TimedOut ? 1 : 0);
    const WriteResult expected = c.outcome == Outcome::Accepted ? WriteResult::Accepted
                                 : refused                      ? WriteResult::Refused
                                                                : WriteResult::TimedOut;
    EXPECT_EQ(results, std::vector<WriteResult>{expected});
    // Only an exception means the board did not take the write.
    EXPECT_EQ(rig->Sim().Registers()[Reg::ModeFlags], c.fault == LineFault::ExceptionReply ? 0x0001 : 0x0003);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultOnAWrite,
    testing::Values(FaultCase{"SplitReply", LineFault::SplitReply, Outcome::Accepted},
                    FaultCase{"TrailingZero", LineFault::TrailingByte, Outcome::Accepted, 0x00},
                    FaultCase{"TrailingOther", LineFault::TrailingByte, Outcome::Rejected, 0xFF},
                    FaultCase{"BadCrc", LineFault::BadCrc, Outcome::Rejected},
                    FaultCase{"WrongSlave", LineFault::WrongSlave, Outcome::Rejected},
                    FaultCase{"LeadingGarbage", LineFault::LeadingGarbage, Outcome::Rejected},
                    FaultCase{"NoReply", LineFault::NoReply, Outcome::TimedOut},
                    FaultCase{"ExceptionReply", LineFault::ExceptionReply, Outcome::Rejected}),
    CaseName);

TEST(LineCloses, MidPollNothingBreaksAndTheOperatorCanConnectAgain) {
    SimulatorOptions options = LinkRig::QuietBoard();
    options.faults.reopenMs = 1500;
    LinkRig rig(options);
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));

    rig.Sim().ArmFault(LineFault::CloseLine);
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.Port().IsOpen(); }, 3000));
    ASSERT_TRUE(rig.RunUntil([&] { return rig.DeviceLostSignals() == 1; }, 3000));
    // The engine goes on ticking against a closed port: once the request on
    // the wire has timed out nothing more is sent, and nothing breaks.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Timeouts() == 1; }, 3000));
    const std::uint32_t sent = rig.Link().SentCount;
    ASSERT_TRUE(rig.RunTicks(30, 5000));
    EXPECT_EQ(rig.Link().SentCount, sent);
    EXPECT_FALSE(rig.Port().IsOpen());
    EXPECT_EQ(rig.Port().BytesWaiting(), 0);
    EXPECT_TRUE(rig.Port().Read(10).empty());
    EXPECT_FALSE(rig.Port().Write({0x01, 0x03}));
    rig.Port().Discard();

    // The operator disconnects; connecting fails while the device is away ...
    rig.Disconnect();
    if (!rig.Sim().LineOpen()) {
        EXPECT_FALSE(rig.Connect());
    }
    // ... and works once it is back.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Sim().LineOpenCount() == 2 && rig.Sim().LineOpen(); }, 5000));
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    EXPECT_EQ(rig.Differences(), std::vector<int>{});
}

TEST(LineCloses, WhileAWriteWaitsForItsReply) {
    LinkRig rig;
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    rig.Engine().StopPolling();
    ASSERT_TRUE(rig.RunUntilIdle(3000));
    rig.Sim().ArmFault(LineFault::CloseLine);
    rig.Engine().WriteRegister(1, Reg::CommandRegister, Cmd::Zero);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.DeviceLostSignals() == 1; }, 3000));
    // The write ends by time-out, as any request whose reply never comes.
    ASSERT_TRUE(rig.RunUntilIdle(3000));
    EXPECT_EQ(rig.Timeouts(), 1);
    // A write to a closed port does nothing.
    EXPECT_EQ(rig.Engine().WriteRegister(1, Reg::CommandRegister, Cmd::Zero), WriteOutcome::PortClosed);
    EXPECT_EQ(rig.Link().Command, 0);
}

} // namespace
