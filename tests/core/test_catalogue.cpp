/*
 * Checks how device codes map to the three dependent selection lists, first on the catalogue alone
 * and then through the main window. A code is a type part of 256 plus an output part, and the
 * output chosen decides which ranges are offered. Code lookups run on an object whose tables are
 * filled first, while the list contents come from static calls. The fixture tests start the
 * program on a fake serial port, act through W() and read the outcome in V(), with port.written
 * showing whether anything was sent to the board.
 */
#include <gtest/gtest.h>

#include "board/device_catalogue.h"
#include "support/fake_serial_port.h"
#include "support/program_rig.h"

namespace {

using Items = std::vector<std::string>;

struct NameCase {
    int code;
    const char* name;
};

class DeviceCodeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(DeviceCodeNameTest, NamesTheModelOrUnknown) {
    DeviceCatalogue catalogue;
    // The model table starts empty and an unfilled one answers Unknown for 257 too, so the named
    // codes depend on this call.
    catalogue.FillModels();
    EXPECT_EQ(catalogue.DeviceCodeName(GetParam().code), GetParam().name);
}

// Codes run from 257 to 265 and then jump to 295, which is 256 + 39. The bare 39 lacks the type
// part and 266 lies in the gap, so neither has a name; 256 is a type with no output chosen.
INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceCodeNameTest,
    testing::Values(NameCase{0, "Unknown"}, NameCase{256, "Unknown"}, NameCase{266, "Unknown"},
                    NameCase{-1, "Unknown"}, NameCase{39, "Unknown"}, NameCase{257, "KT50-A1"},
                    NameCase{258, "KT50-A2"}, NameCase{259, "KT50-A3"}, NameCase{260, "KT50-A4"},
                    NameCase{261, "KT50-A5"}, NameCase{262, "KT50-A6"}, NameCase{263, "KT50-A7"},
                    NameCase{264, "KT50-B1"}, NameCase{265, "KT50-B6"}, NameCase{295, "KT50-H-A7"}));

TEST(DeviceCatalogue, NoModelIsKnownBeforeTheTableIsFilled) {
    DeviceCatalogue catalogue;
    EXPECT_EQ(catalogue.DeviceCodeName(0), "Unknown");
    EXPECT_EQ(catalogue.DeviceCodeName(257), "Unknown");
}

TEST(DeviceCatalogue, ListsInTableOrder) {
    EXPECT_EQ(DeviceCatalogue::DeviceTypeItems(), (Items{"选择类型", "KT50"}));
    // The placeholder takes index 0, so the last entry sits at index 10 although its output code
    // is 39.
    EXPECT_EQ(DeviceCatalogue::OutputTypeItems(1),
              (Items{"选择输出", "A1(4~20mA)", "A2(-0~10V)", "A3(0~10V)", "A4(0~5V)", "A5(0.5~4.5V)",
                     "A6(0~20mA)", "A7(0~2.5V)", "B1(4~20mA)", "B6(0~20mA)", "H-A7(0~2.5V)"}));
    EXPECT_TRUE(DeviceCatalogue::OutputTypeItems(0).empty());
    EXPECT_TRUE(DeviceCatalogue::OutputTypeItems(-1).empty());
    EXPECT_TRUE(DeviceCatalogue::OutputTypeItems(2).empty());
}

TEST(DeviceCatalogue, DeviceCodesOfTheSelections) {
    DeviceCatalogue catalogue;
    catalogue.FillTypeCodes();
    catalogue.FillOutputCodes();
    // The position here is the output index. Index 10 gives 256 + 39 = 295 and not 266, so a code
    // cannot be had by adding the index to 256.
    const int expected[] = {256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 295};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(catalogue.DeviceCode(1, i), expected[i]) << i;
    // An index outside its table adds nothing: a missing output leaves 256, and a missing type
    // leaves the output part alone, 3 for index 3.
    EXPECT_EQ(catalogue.DeviceCode(1, -1), 256);
    EXPECT_EQ(catalogue.DeviceCode(0, -1), 0);
    EXPECT_EQ(catalogue.DeviceCode(-1, 3), 3);
    EXPECT_EQ(catalogue.DeviceCode(1, 11), 256);
    // The reverse lookup takes an output code, not an index: 39 is found at index 10, while 10 is
    // no code. Zero gives -1 and not the placeholder's index 0, so a caller has to turn -1 into
    // the placeholder itself.
    EXPECT_EQ(catalogue.FindOutputIndex(39), 10);
    EXPECT_EQ(catalogue.FindOutputIndex(10), -1);
    EXPECT_EQ(catalogue.FindOutputIndex(0), -1);
}

struct RangeCase {
    int outputType;
    std::vector<RangeItem> items;
};

RangeItem P() {
    return {"选择量程", RangeItem::Kind::Placeholder, 0, 0};
}
RangeItem M() {
    return {"输出设定", RangeItem::Kind::Manual, 0, 0};
}
// Limits are in thousandths of the unit: 4-20mA is 4000 and 20000, well within the 32767 that
// std::int16_t can hold.
RangeItem F(const char* name, std::int16_t zero, std::int16_t span) {
    return {name, RangeItem::Kind::Fixed, zero, span};
}

class RangeListTest : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeListTest, RangeListOfTheOutputType) {
    EXPECT_EQ(DeviceCatalogue::RangeItems(GetParam().outputType), GetParam().items);
}

// The output placeholder 0 and the indexes just past either end, -1 and 11, have no entries at
// all, not even a range placeholder. Each real output type has the placeholder first and manual
// entry last.
INSTANTIATE_TEST_SUITE_P(OutputTypes, RangeListTest,
                         testing::Values(RangeCase{-1, {}}, RangeCase{0, {}}, RangeCase{11, {}},
                                         RangeCase{1, {P(), F("4-20mA", 4000, 20000), M()}},
                                         RangeCase{8, {P(), F("4-20mA", 4000, 20000), M()}},
                                         RangeCase{2, {P(), F("0-10V", 0, 10000), F("0-5V", 0, 5000), M()}},
                                         RangeCase{3, {P(), F("0-10V", 0, 10000), F("0-5V", 0, 5000), M()}},
                                         RangeCase{
                                             4, {P(), F("0.2-5V", 200, 5000), F("0.5-4.5V", 500, 4500), M()}},
                                         RangeCase{5, {P(), F("0.5-4.5V", 500, 4500), M()}},
                                         RangeCase{6, {P(), F("0-20mA", 0, 20000), M()}},
                                         RangeCase{9, {P(), F("0-20mA", 0, 20000), M()}},
                                         RangeCase{7, {P(), F("0.1-2.5V", 100, 2500), M()}},
                                         RangeCase{10, {P(), F("0.1-2.5V", 100, 2500), M()}}));

TEST(DeviceCatalogue, RangeOutsideTheListIsThePlaceholder) {
    // Output type 1 has entries 0 to 2, so 3 is the first index past its end, and type 0 has no
    // entries to index. A placeholder comes back in both cases, so callers can test the kind
    // without checking the index first.
    EXPECT_EQ(DeviceCatalogue::Range(1, 3).kind, RangeItem::Kind::Placeholder);
    EXPECT_EQ(DeviceCatalogue::Range(1, -1).kind, RangeItem::Kind::Placeholder);
    EXPECT_EQ(DeviceCatalogue::Range(0, 1).kind, RangeItem::Kind::Placeholder);
    EXPECT_EQ(DeviceCatalogue::Range(4, 2), F("0.5-4.5V", 500, 4500));
}

// ---- The catalogue operations on the main window's lists ----

class CatalogueListsTest : public testing::Test {
protected:
    CatalogueListsTest() {
        rig.Start();
        port.open = true; // the engine idle with an open port: writes go straight out
    }

    CalibrationWorkflow& W() { return rig.Workflow(); }
    MainView& V() { return rig.View(); }

    // Must stay above rig: members are built in declaration order, and rig is initialised from
    // this port.
    FakeSerialPort port;
    ProgramRig rig{port};
};

TEST_F(CatalogueListsTest, WithTheDevicePlaceholderBothLowerListsAreEmptyAndDisabled) {
    EXPECT_EQ(V().cboDeviceType.items, (Items{"选择类型", "KT50"}));
    EXPECT_EQ(V().cboDeviceType.selectedIndex, 0);
    EXPECT_EQ(V().cboDeviceType.text, "选择类型");
    EXPECT_TRUE(V().cboFunctionSelect.items.empty());
    EXPECT_FALSE(V().cboFunctionSelect.enabled);
    EXPECT_TRUE(V().cboDeviceSubType.items.empty());
    EXPECT_FALSE(V().cboDeviceSubType.enabled);
    EXPECT_EQ(W().SelectedDeviceCode(), 0);
}

TEST_F(CatalogueListsTest, Kt50WithOutputPlaceholderGives256AndNoRanges) {
    // Choosing the type fills the second list but leaves it on its placeholder, so the third stays
    // empty. The resulting 256 names no model, and nothing is written for it.
    W().Select(MainList::cboDeviceType, 1);
    EXPECT_EQ(V().cboFunctionSelect.Count(), 11);
    EXPECT_EQ(V().cboFunctionSelect.selectedIndex, 0);
    EXPECT_TRUE(V().cboFunctionSelect.enabled);
    EXPECT_TRUE(V().cboDeviceSubType.items.empty());
    EXPECT_FALSE(V().cboDeviceSubType.enabled);
    EXPECT_EQ(W().SelectedDeviceCode(), 256);
    EXPECT_TRUE(port.written.empty());
}

TEST_F(CatalogueListsTest, OutputTypesSharingARangeList) {
    W().Select(MainList::cboDeviceType, 1);
    W().Select(MainList::cboFunctionSelect, 2);
    // Copied because the next Select changes this list in place; a reference would compare the new
    // list with itself.
    const Items a2 = V().cboDeviceSubType.items;
    W().Select(MainList::cboFunctionSelect, 3);
    EXPECT_EQ(V().cboDeviceSubType.items, a2);
    EXPECT_EQ(a2, (Items{"选择量程", "0-10V", "0-5V", "输出设定"}));
    W().Select(MainList::cboFunctionSelect, 8);
    EXPECT_EQ(V().cboDeviceSubType.items, (Items{"选择量程", "4-20mA", "输出设定"}));
    EXPECT_EQ(V().cboDeviceSubType.selectedIndex, 0);
    EXPECT_TRUE(V().cboDeviceSubType.enabled);
}

struct FollowCase {
    std::int16_t code;
    int deviceType;
    int outputType;
    // Empty means the third list has no entries, in which case its selected index is expected to
    // be -1 instead of 0.
    Items ranges;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ApplyBoardDeviceCodeTest : public CatalogueListsTest, public testing::WithParamInterface<FollowCase> {};

TEST_P(ApplyBoardDeviceCodeTest, SelectionsShowTheCodeAndNothingIsWritten) {
    const FollowCase& c = GetParam();
    // Starts with no edit by the user under way. The flag must still be false at the end, because
    // selections changed to follow the board do not count as the user's own.
    EditingFlagsForTest::Of(W()).UserEditingSelection = false;
    W().ApplyBoardDeviceCode(c.code);
    EXPECT_EQ(V().cboDeviceType.selectedIndex, c.deviceType);
    EXPECT_EQ(V().cboFunctionSelect.selectedIndex, c.outputType);
    EXPECT_EQ(V().cboDeviceSubType.items, c.ranges);
    EXPECT_EQ(V().cboDeviceSubType.selectedIndex, c.ranges.empty() ? -1 : 0);
    EXPECT_FALSE(W().Flags().SelectionGuard);
    EXPECT_FALSE(W().Flags().UserEditingSelection);
    EXPECT_TRUE(port.written.empty());
}

// The nearest multiple of 256 gives the type and the rest is looked up as an output code: 295 /
// 256 is about 1.15, so type 1, and the rest 39 is at index 10. Without a known type the output
// list is empty, hence -1.
INSTANTIATE_TEST_SUITE_P(Codes, ApplyBoardDeviceCodeTest,
                         testing::Values(FollowCase{295, 1, 10, {"选择量程", "0.1-2.5V", "输出设定"}},
                                         FollowCase{262, 1, 6, {"选择量程", "0-20mA", "输出设定"}},
                                         FollowCase{257, 1, 1, {"选择量程", "4-20mA", "输出设定"}},
                                         // Type part only: KT50 with the output placeholder.
                                         FollowCase{256, 1, 0, {}},
                                         // 383 / 256 is 1.496: KT50, but output 127 is in no entry.
                                         FollowCase{383, 1, 0, {}},
                                         // 384 / 256 is 1.5, which rounds to the even 2: not a device type.
                                         FollowCase{384, 0, -1, {}},
                                         // 128 / 256 is 0.5, which rounds to 0.
                                         FollowCase{128, 0, -1, {}}));

TEST_F(CatalogueListsTest, FollowingHidesTheRangeBoxesThroughTheRangeClick) {
    W().Select(MainList::cboDeviceType, 1);
    W().Select(MainList::cboFunctionSelect, 1);
    W().Select(MainList::cboDeviceSubType, 2); // manual entry shows the boxes
    ASSERT_TRUE(V().cmSetRange.visible);
    // Emptied so that the last check speaks only for the follow and not for the three selections
    // made above.
    port.written.clear();
    W().ApplyBoardDeviceCode(262);
    EXPECT_FALSE(V().txtZeroValue.visible);
    EXPECT_FALSE(V().txtSpanValue.visible);
    EXPECT_FALSE(V().cmSetRange.visible);
    EXPECT_TRUE(port.written.empty());
}

} // namespace
