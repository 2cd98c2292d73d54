/*
 * Runs the polling engine against a simulated board on a clean line, one fresh LinkRig per test.
 * Most tests connect and wait for one full read, so that the image already mirrors the board, then
 * change the board or send a write. What follows reaches the image only through later polls, so
 * each effect is waited for with a time limit instead of being checked at once.
 */
#include <gtest/gtest.h>

#include "support/link_rig.h"

namespace {

// Generous bounds: a full read takes nine ticks, 450 ms.
constexpr int FullReadMs = 5000;

TEST(LinkOverPty, AFullReadMirrorsTheBoard) {
    LinkRig rig;
    ASSERT_TRUE(rig.Started()) << rig.StartError();
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    EXPECT_EQ(rig.Differences(), std::vector<int>{});
    EXPECT_TRUE(rig.Image().DeviceIdKnown());
    EXPECT_EQ(rig.Image().FirmwareVersion(), 325);
    EXPECT_EQ(rig.Image().EditionCode(), 5101);
    // The serial number is above 65535, so it needs more than one register and also checks the
    // order in which the words are joined.
    EXPECT_EQ(rig.Image().BoardSerialNumber(), 23050117u);
    EXPECT_EQ(rig.Image().MeasuredValue(), 4000);
    // Four requests, four replies, nothing repeated.
    EXPECT_EQ(rig.Link().ReceivedCount, 4u);
    EXPECT_EQ(rig.Link().RetryCount, 0u);
    EXPECT_EQ(rig.Timeouts(), 0);
    // The blocks join without a gap: 0x50 registers each from 0x00, 0x50 and 0xA0, then 0x32 from
    // 0xF0, 290 in all.
    for (const char* request : {"01030000005045F6", "010300500050", "010300A00050", "010300F00032"})
        EXPECT_GE(rig.LogCount(request), 1) << request;
}

TEST(LinkOverPty, PollingGoesOnAndFollowsTheBoard) {
    LinkRig rig;
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    rig.Sim().WithModel([](BoardModel& board) { board.SetPressure(0.5); });
    // The read under way may have passed the measured value before the pressure changed; the
    // second one starts after it.
    ASSERT_TRUE(rig.RunFullReads(2, 2 * FullReadMs));
    EXPECT_EQ(rig.Image().MeasuredValue(), 12000);
    EXPECT_EQ(rig.Differences(), std::vector<int>{});
    EXPECT_EQ(rig.Timeouts(), 0);
    EXPECT_EQ(rig.Link().RetryCount, 0u);
}

TEST(LinkOverPty, WritesArriveAndTheBoardAnswersThem) {
    LinkRig rig;
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));

    // A4(0~5V) with the range 0.5-4.5V, as the output-type and range lists write them.
    rig.Engine().WriteRegister(1, Reg::CommandRegister, Cmd::SetDeviceCode + 260);
    // The device code command has to be finished with before the next writes are given to the
    // engine.
    ASSERT_TRUE(
        rig.RunUntil([&] { return rig.Link().Pending.empty() && rig.Link().Command != 0x8000; }, 3000));
    // Two registers, high byte first: 0x01F4 is 500 and 0x1194 is 4500, the range in millivolts.
    rig.Engine().WriteRegisters(1, Reg::ZeroSetValue, 2, "01F41194");
    rig.Engine().WriteRegister(1, Reg::ModeFlags, 0x0003);
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            const auto regs = rig.Sim().Registers();
            return regs[Reg::ZeroSetValue] == 500 && regs[Reg::SpanSetValue] == 4500 &&
                   regs[Reg::ModeFlags] == 3;
        },
        5000));
    // The board holding the values is not enough: polling must also bring them back into the
    // image.
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            return rig.Image().BoardDeviceCode() == 260 && (rig.Image().BankFlags() & BankBit::Ready) != 0 &&
                   rig.Image().ZeroSetValue() == 500 && rig.Image().SpanSetValue() == 4500;
        },
        FullReadMs));
    EXPECT_EQ(rig.Image().UnitCode(), 1);
    rig.Sim().WithModel([](BoardModel& board) {
        EXPECT_EQ(board.LastCommand(), Cmd::SetDeviceCode + 260);
        // The range and mode writes do not count as commands, and the device code was not sent
        // twice.
        EXPECT_EQ(board.CommandCount(), 1);
    });
}

TEST(LinkOverPty, ZeroCalibrationRunsAndEndsThroughPolling) {
    LinkRig rig;
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    rig.Engine().WriteRegister(1, Reg::CommandRegister, Cmd::Zero);
    // Running shows only if a poll reads the status while the step is under way.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Image().OperationStatus() == OpStatus::Running; }, FullReadMs));
    EXPECT_EQ(rig.Image().StepFlags() & 0x01, 0x01);
    ASSERT_TRUE(
        rig.RunUntil([&] { return rig.Image().OperationStatus() == OpStatus::Done; }, 3 * FullReadMs));
    EXPECT_EQ(rig.Image().StepFlags() & StepBit::ZeroDone, StepBit::ZeroDone);
    // The input voltage lies further on in the map than the status.
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    EXPECT_GT(rig.Image().VinZero(), 0.0f);
}

TEST(LinkOverPty, AFailedStepShowsItsErrorCode) {
    LinkRig rig;
    rig.Sim().WithModel([](BoardModel& board) { board.FailStep(BoardStep::Span, 0x00A5); });
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    rig.Engine().WriteRegister(1, Reg::CommandRegister, Cmd::Span);
    ASSERT_TRUE(
        rig.RunUntil([&] { return rig.Image().OperationStatus() == OpStatus::Failed; }, 3 * FullReadMs));
    // No further read is waited for, so the code must be in the image by the time the status says
    // Failed.
    EXPECT_EQ(rig.Image().ErrorCode(), 0x00A5);
}

TEST(LinkOverPty, DisconnectStopsPollingAndConnectStartsItAgain) {
    LinkRig rig;
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    rig.Disconnect();
    EXPECT_FALSE(rig.Port().IsOpen());
    // A request may still be open when the port closes; it has to end before the counts are taken.
    ASSERT_TRUE(rig.RunUntilIdle(3000));
    const unsigned served = rig.Sim().RequestCount();
    const std::uint32_t sent = rig.Link().SentCount;
    // Idle and closed: nothing goes out.
    ASSERT_TRUE(rig.RunTicks(6, 3000));
    // Four requests take nine ticks, so an engine still polling would have sent about two in these
    // six.
    EXPECT_EQ(rig.Link().SentCount, sent);
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    EXPECT_GE(rig.Sim().RequestCount(), served + 4);
    EXPECT_EQ(rig.Differences(), std::vector<int>{});
}

TEST(LinkOverPty, OtherLineSettingsWorkToo) {
    SimulatorOptions options = LinkRig::QuietBoard();
    options.baud = 19200;
    options.parity = 'E';
    LinkRig rig(options);
    ASSERT_TRUE(rig.Connect("19200,E,8,1"));
    ASSERT_TRUE(rig.RunFullReads(1, FullReadMs));
    EXPECT_EQ(rig.Differences(), std::vector<int>{});
}

} // namespace
