#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "workflow/data_view_layout.h"

namespace {

constexpr int OpeningWidth = 17715;

TEST(DataViewLayout, AllRegistersAtTheOpeningWidth) {
    const DataViewLayout layout = LayoutDataView(OpeningWidth, 290);
    EXPECT_EQ(layout.columns, 11);
    EXPECT_EQ(layout.rows, 27);
    ASSERT_EQ(layout.cells.size(), 290u);
    // Left to right, then top to bottom, one column pitch (1455) and one row pitch (360) apart.
    EXPECT_EQ(layout.cells[0].label, (TwipPoint{120, 120}));
    EXPECT_EQ(layout.cells[0].box, (TwipPoint{720, 75}));
    EXPECT_EQ(layout.cells[1].box, (TwipPoint{720 + 1455, 75}));
    EXPECT_EQ(layout.cells[10].box, (TwipPoint{720 + 10 * 1455, 75}));
    EXPECT_EQ(layout.cells[11].box, (TwipPoint{720, 75 + 360}));
    // The last row (row 26) holds cells 287..290.
    EXPECT_EQ(layout.cells[285].box.top, 75 + 25 * 360);
    for (int k = 287; k <= 290; ++k)
        EXPECT_EQ(layout.cells[static_cast<std::size_t>(k - 1)].box.top, 75 + 26 * 360) << k;
    EXPECT_EQ(layout.cells[289].label, (TwipPoint{120 + 3 * 1455, 120 + 26 * 360}));
    EXPECT_EQ(layout.okButton, (TwipPoint{(OpeningWidth - 1215) / 2, 75 + 27 * 360}));
    EXPECT_EQ(layout.frame, (TwipPoint{120, 75 + 27 * 360}));
}

struct GridCase {
    int outerWidth;
    int count;
    int columns;
    int rows;
};

class DataViewGridTest : public testing::TestWithParam<GridCase> {};

TEST_P(DataViewGridTest, ColumnsAndRowsRoundHalvesToEven) {
    const GridCase& c = GetParam();
    const DataViewLayout layout = LayoutDataView(c.outerWidth, c.count);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_EQ(layout.okButton.top, 75 + 360 * c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataViewGridTest,
    testing::Values(GridCase{OpeningWidth, 30, 11, 4},       // 40 / 11 = 3.6: one row more than needed
                    GridCase{OpeningWidth, 50, 11, 5},       // 60 / 11 = 5.45
                    GridCase{OpeningWidth, 90, 11, 9},       // 100 / 11 = 9.09
                    GridCase{OpeningWidth, 0, 11, 1},        // 10 / 11 = 0.91: OK button at 435
                    GridCase{1455 * 3, 5, 2, 3},             // exactly 3 - 1 columns
                    GridCase{OpeningWidth * 2, 290, 23, 14}, // 24.35 - 1; 312 / 23 = 13.6
                    GridCase{1455 * 14, 290, 13, 23}));      // 302 / 13 = 23.2

// With a column pitch of 100 twips the halves are exact.
struct HalfCase {
    int outerWidth;
    int count;
    int columns;
    int rows;
};

class DataViewHalvesTest : public testing::TestWithParam<HalfCase> {};

TEST_P(DataViewHalvesTest, HalvesGoToTheEvenNeighbour) {
    DataViewTemplates templates;
    templates.box = {20, 75};
    templates.boxWidth = 80;
    const HalfCase& c = GetParam();
    const DataViewLayout layout = LayoutDataView(c.outerWidth, c.count, templates);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataViewHalvesTest,
                         testing::Values(HalfCase{250, 1, 2, 1},   // 1.5 -> 2; 2 / 2 = 1
                                         HalfCase{350, 2, 2, 2},   // 2.5 -> 2; 3 / 2 = 1.5 -> 2
                                         HalfCase{450, 4, 4, 2},   // 3.5 -> 4; 7 / 4 = 1.75 -> 2
                                         HalfCase{350, 4, 2, 2},   // 5 / 2 = 2.5 -> 2
                                         HalfCase{350, 6, 2, 4})); // 7 / 2 = 3.5 -> 4

TEST(DataViewLayout, NoCellsPutsTheButtonAndFrameRightBelowTheTemplates) {
    const DataViewLayout layout = LayoutDataView(OpeningWidth, 0);
    EXPECT_TRUE(layout.cells.empty());
    EXPECT_EQ(layout.okButton.top, 435);
    EXPECT_EQ(layout.frame, (TwipPoint{120, 435}));
}

TEST(DataViewLayout, AWindowTooNarrowForAColumnStacksTheCellsInOne) {
    for (const int width : {0, 100, 1455, 2182, -5000}) {
        const DataViewLayout layout = LayoutDataView(width, 30);
        EXPECT_EQ(layout.columns, 1) << width;
        EXPECT_EQ(layout.rows, 30) << width;
        ASSERT_EQ(layout.cells.size(), 30u);
        EXPECT_EQ(layout.cells[29].box, (TwipPoint{720, 75 + 29 * 360})) << width;
        EXPECT_EQ(layout.okButton.top, 75 + 30 * 360) << width;
    }
    const DataViewLayout empty = LayoutDataView(0, 0);
    EXPECT_EQ(empty.rows, 0);
    EXPECT_EQ(empty.okButton.top, 75);
}

TEST(DataViewLayout, ANegativeCountLaysOutNoCells) {
    const DataViewLayout layout = LayoutDataView(OpeningWidth, -7);
    EXPECT_TRUE(layout.cells.empty());
    EXPECT_EQ(layout.rows, 1);
}

struct FormatCase {
    std::uint16_t value;
    const char* unsignedText;
    const char* signedText;
    const char* hexText;
};

class RegisterFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(RegisterFormatTest, ThreeForms) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatRegisterValue(c.value, 0), c.unsignedText);
    EXPECT_EQ(FormatRegisterValue(c.value, 1), c.signedText);
    EXPECT_EQ(FormatRegisterValue(c.value, 2), c.hexText);
}

INSTANTIATE_TEST_SUITE_P(Values, RegisterFormatTest,
                         testing::Values(FormatCase{0x8000, "32768", "-32768", "8000"},
                                         FormatCase{0, "0", "0", "0"}, FormatCase{255, "255", "255", "FF"},
                                         FormatCase{0xFFFF, "65535", "-1", "FFFF"},
                                         FormatCase{0x7FFF, "32767", "32767", "7FFF"},
                                         FormatCase{0x0ABC, "2748", "2748", "ABC"}));

TEST(RegisterFormat, AnUnknownFormShowsUnsigned) {
    EXPECT_EQ(FormatRegisterValue(0x8000, 3), "32768");
    EXPECT_EQ(FormatRegisterValue(0x8000, -1), "32768");
}

} // namespace
