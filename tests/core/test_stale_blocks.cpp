#include <gtest/gtest.h>

#include "support/program_rig.h"
#include "workflow/register_freshness.h"

// A value is live while the registers it is read from are read back; a block
// the board refuses or leaves unanswered greys its own values and says
// "无响应", while the blocks that answer stay live.

namespace {

using WS = WorkflowState;

TEST(RegisterFreshness, EachRegisterAgesFromItsOwnLastStore) {
    RegisterFreshness fresh;
    fresh.LineOpened();
    for (int i = 0; i < SilentTicks - 1; ++i)
        fresh.Tick();
    fresh.Stored(80, 80);
    EXPECT_FALSE(fresh.Stale(0, 290));
    fresh.Tick();
    // 0..79 has not been stored since the line opened; 80..159 just was.
    EXPECT_TRUE(fresh.Stale(0, 80));
    EXPECT_TRUE(fresh.Stale(79, 2)); // one old register is enough
    EXPECT_FALSE(fresh.Stale(80, 80));
    EXPECT_EQ(fresh.TicksSinceStored(132, 2), 1u);
    EXPECT_EQ(fresh.TicksSinceStored(0, 290), static_cast<std::uint64_t>(SilentTicks));
    // A new line: everything counts as just read.
    fresh.LineOpened();
    EXPECT_FALSE(fresh.Stale(0, 290));
}

TEST(RegisterFreshness, RangesOutsideTheMapAreLeftOut) {
    struct Case {
        const char* name;
        int first;
        int count;
        bool stale;
    };
    RegisterFreshness fresh;
    for (int i = 0; i < SilentTicks; ++i)
        fresh.Tick();
    fresh.Stored(-10, 20);                // 0..9
    fresh.Stored(280, 100);               // 280..289
    fresh.Stored(5000, 10);               // nothing
    fresh.Stored(100, -5);                // nothing
    fresh.Stored(2147483600, 2147483600); // nothing, no overflow
    const Case cases[] = {
        {"stored part", 0, 10, false},     {"below the map", -10, 20, false},
        {"past the end", 280, 100, false}, {"never stored", 10, 1, true},
        {"wholly outside", 290, 5, false}, {"no registers", 10, 0, false},
        {"negative count", 10, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fresh.Stale(c.first, c.count), c.stale) << c.name;
}

class StaleBlockTest : public testing::Test {
protected:
    Program& P() { return run.rig.P(); }
    MainView& V() { return run.rig.View(); }
    std::string DeviceStatus() { return run.PanelText(PanelKey::DeviceStatus); }

    // Connected with the first whole map read; with `zeroDone` a zero step has
    // run, so the input readouts are shown.
    void Connect(bool zeroDone) {
        P().Connection().OpenComClick();
        ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().ReceivedCount >= 4; }));
        if (!zeroDone)
            return;
        P().OperatorDropDown(MainList::cboDeviceType);
        P().OperatorSelect(MainList::cboDeviceType, 1);
        P().OperatorSelect(MainList::cboFunctionSelect, 1);
        P().OperatorSelect(MainList::cboDeviceSubType, 1);
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
        run.rig.Workflow().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroDone; }));
    }
    bool ValueGrey() {
        return V().txtADCConv.foreColour == Colours::Grey && V().lblValueUnit.foreColour == Colours::Grey;
    }
    bool ReadoutsGrey() {
        return V().txtVinZero.foreColour == Colours::Grey && V().txtVinSpan.foreColour == Colours::Grey;
    }

    BoardRun run;
};

struct BlockCase {
    const char* name;
    int first; // the registers the board stops answering
    int count;
    bool silently; // no reply at all, else exception 04
    bool zeroDone;
    bool valueGrey;
    bool readoutsGrey; // hidden before the zero step, yet coloured
    bool noResponse;
};

class BlockTest : public StaleBlockTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTest, ABlockThatStopsAnsweringGreysItsOwnValues) {
    const BlockCase& c = GetParam();
    Connect(c.zeroDone);
    ASSERT_FALSE(ValueGrey());
    ASSERT_FALSE(ReadoutsGrey());
    const std::string statusBefore = DeviceStatus();

    run.board.refusedFirst = c.first;
    run.board.refusedCount = c.count;
    run.board.refuseSilently = c.silently;
    const auto received = P().Engine().Link().ReceivedCount;
    // Well under three seconds since its last read nothing is grey yet.
    for (int i = 0; i < SilentTicks - 25; ++i)
        run.Tick();
    EXPECT_FALSE(ValueGrey());
    EXPECT_FALSE(ReadoutsGrey());
    EXPECT_EQ(DeviceStatus(), statusBefore);
    if (c.noResponse) {
        ASSERT_TRUE(run.TickUntil([&] { return DeviceStatus() == "无响应"; }, 40));
    }
    // Every block behind it has gone stale too by then.
    for (int i = 0; i < SilentTicks; ++i)
        run.Tick();
    EXPECT_EQ(DeviceStatus() == "无响应", c.noResponse);
    EXPECT_EQ(ValueGrey(), c.valueGrey);
    EXPECT_EQ(ReadoutsGrey(), c.readoutsGrey);
    EXPECT_EQ(P().Display().ShowsStaleValues(), c.valueGrey); // the big value window
    EXPECT_EQ(V().Panel(PanelKey::DeviceStatus)->picture == PanelPicture::Warning, c.noResponse);
    if (!c.noResponse) {
        EXPECT_EQ(DeviceStatus(), statusBefore);
    }
    // The other blocks kept answering: the line itself is fine.
    EXPECT_GT(P().Engine().Link().ReceivedCount, received + 2);
    EXPECT_EQ(P().Engine().Notice(), LineNotice::None);
    EXPECT_TRUE(P().Engine().Link().Polling);

    // It answers again: live from the next read of it.
    run.board.refusedCount = 0;
    ASSERT_TRUE(run.TickUntil([&] { return !ValueGrey() && !ReadoutsGrey(); }, 120));
    EXPECT_EQ(DeviceStatus(), statusBefore);
    EXPECT_EQ(V().txtADCConv.foreColour, Colours::Blue);
    EXPECT_NE(V().Panel(PanelKey::DeviceStatus)->picture, PanelPicture::Warning);
}

// Reading starts again from register 0 after a block that failed: the blocks
// behind a refused one are not read either, and go stale with it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockTest,
    testing::Values(BlockCase{"ValueBlockRefused", 132, 2, false, false, true, true, true},
                    BlockCase{"ValueBlockUnanswered", 80, 80, true, false, true, true, true},
                    BlockCase{"ReadoutBlockRefused", 204, 2, false, true, false, true, true},
                    BlockCase{"ReadoutBlockUnanswered", 160, 80, true, true, false, true, true},
                    // Not shown before the zero step: nothing to say about them.
                    BlockCase{"ReadoutsHiddenBeforeTheZeroStep", 204, 2, false, false, false, true, false},
                    BlockCase{"LastBlockRefused", 280, 2, false, true, false, false, false}),
    [](const testing::TestParamInfo<BlockCase>& p) { return std::string(p.param.name); });

TEST_F(StaleBlockTest, TheTrendStopsWhileTheValuesBlockIsRefused) {
    Connect(false);
    run.board.refusedFirst = 80;
    run.board.refusedCount = 80;
    ASSERT_TRUE(run.TickUntil([&] { return ValueGrey(); }, SilentTicks + 40));
    const auto points = P().Trend().PointSerial();
    for (int i = 0; i < SilentTicks; ++i)
        run.Tick();
    EXPECT_EQ(P().Trend().PointSerial(), points);
    run.board.refusedCount = 0;
    ASSERT_TRUE(run.TickUntil([&] { return P().Trend().PointSerial() > points; }, 60));
    EXPECT_FALSE(ValueGrey());
}

TEST_F(StaleBlockTest, AClosedPortShowsNothingGrey) {
    // Closed by the operator: the last values stay as they were, in their colours.
    Connect(false);
    P().Connection().OpenComClick();
    for (int i = 0; i < 2 * SilentTicks; ++i)
        run.Tick();
    EXPECT_FALSE(ValueGrey());
    EXPECT_NE(DeviceStatus(), "无响应");
}

} // namespace
