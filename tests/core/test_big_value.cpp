#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "workflow/big_value_fit.h"

namespace {

struct TextCase {
    std::int32_t value;
    const char* text;
};

class BigValueTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(BigValueTextTest, ShowsThousandthsWithThreeDecimals) {
    EXPECT_EQ(BigValueText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, BigValueTextTest,
                         testing::Values(TextCase{12345, "12.345"}, TextCase{-500, "-0.500"},
                                         TextCase{0, "0.000"}, TextCase{1234567, "1234.567"},
                                         TextCase{-1, "-0.001"}, TextCase{20000, "20.000"},
                                         TextCase{-1000, "-1.000"}, TextCase{999, "0.999"},
                                         TextCase{INT32_MAX, "2147483.647"},
                                         TextCase{INT32_MIN, "-2147483.648"}));

// A font whose sample is 60 twips wide and 20 twips high per point, like a
// proportional font of six characters. It counts the measurements it is asked for.
struct LinearFont {
    int widthPerPoint = 60;
    int heightPerPoint = 20;
    mutable std::vector<int> measured;

    MeasureAtSize Measurer() const {
        return [this](int size) {
            measured.push_back(size);
            return TextExtent{widthPerPoint * size, heightPerPoint * size};
        };
    }
};

TEST(FitValueFont, ShrinksToTheFirstFittingWidthAndGivesTheBoxOneStepBack) {
    LinearFont font;
    // 150 pt is 9000 twips wide; 7990 first fits at 133 (7980).
    const FontFit fit = FitValueFont(150, 7990, 100000, font.Measurer(), 1);
    EXPECT_EQ(fit.windowSize, 133);
    EXPECT_EQ(fit.boxSize, 134);
}

TEST(FitValueFont, GrowsUntilTheSampleNoLongerFitsAndGivesTheBoxOneStepBack) {
    LinearFont font;
    // 12000 twips wide: the window's font stops at 200 (exactly 12000), the box takes 199.
    const FontFit fit = FitValueFont(150, 12000, 100000, font.Measurer(), 1);
    EXPECT_EQ(fit.windowSize, 200);
    EXPECT_EQ(fit.boxSize, 199);
    // 12010: 201 is the first size at least as wide; the box takes 200.
    const FontFit wider = FitValueFont(150, 12010, 100000, font.Measurer(), 1);
    EXPECT_EQ(wider.windowSize, 201);
    EXPECT_EQ(wider.boxSize, 200);
}

TEST(FitValueFont, AnExactWidthDoesNotSearchAndTheBoxTakesOneLess) {
    LinearFont font;
    const FontFit fit = FitValueFont(150, 9000, 100000, font.Measurer(), 1);
    EXPECT_EQ(fit.windowSize, 150);
    EXPECT_EQ(fit.boxSize, 149);
}

TEST(FitValueFont, ALowBoxShrinksTheFontFurtherAfterTheWidthStep) {
    LinearFont font;
    // Width alone would give 200/199; 2000 twips high first fits at 100.
    const FontFit fit = FitValueFont(150, 12000, 2000, font.Measurer(), 1);
    EXPECT_EQ(fit.windowSize, 100);
    EXPECT_EQ(fit.boxSize, 101);
}

TEST(FitValueFont, EachFitStartsFromWhereTheLastEnded) {
    LinearFont font;
    FontFit fit = FitValueFont(150, 7990, 100000, font.Measurer(), 1);
    font.measured.clear();
    // The same box again: one measurement at 133 (fits), one at 134 (too wide).
    fit = FitValueFont(fit.windowSize, 7990, 100000, font.Measurer(), 1);
    EXPECT_EQ(fit.windowSize, 134);
    EXPECT_EQ(fit.boxSize, 133);
    EXPECT_EQ(font.measured.front(), 133);
}

TEST(FitValueFont, GrowsWithALargerBoxAndShrinksWithASmallerOne) {
    LinearFont font;
    const FontFit start = FitValueFont(150, 8000, 3000, font.Measurer(), 1);
    const FontFit larger = FitValueFont(start.windowSize, 16000, 6000, font.Measurer(), 1);
    const FontFit smaller = FitValueFont(larger.windowSize, 4000, 1500, font.Measurer(), 1);
    EXPECT_GT(larger.boxSize, start.boxSize);
    EXPECT_LT(smaller.boxSize, start.boxSize);
}

TEST(FitValueFont, StopsAtTheSmallestSizeWhenNothingFits) {
    LinearFont font;
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{-300, 4000}, std::pair{8000, -1}}) {
        font.measured.clear();
        const FontFit fit = FitValueFont(150, width, height, font.Measurer(), 6);
        EXPECT_EQ(fit.windowSize, 6);
        EXPECT_EQ(fit.boxSize, 6);
        EXPECT_LE(font.measured.size(), 300u);
    }
}

TEST(FitValueFont, StopsAtTheLargestSizeWhenTheFontNeverFillsTheBox) {
    // A measurer that stops growing (a platform that caps its font sizes).
    const MeasureAtSize capped = [](int size) { return TextExtent{std::min(size, 72) * 60, 1}; };
    const FontFit fit = FitValueFont(150, 1000000, 1000000, capped, 1, 500);
    EXPECT_EQ(fit.windowSize, 500);
    EXPECT_EQ(fit.boxSize, 500);
}

TEST(FitValueFont, AStartOutsideTheBoundsIsBroughtInside) {
    LinearFont font;
    const FontFit low = FitValueFont(0, 60, 20, font.Measurer(), 1);
    EXPECT_GE(low.windowSize, 1);
    EXPECT_GE(low.boxSize, 1);
    const FontFit high = FitValueFont(INT_MAX, 60, 1000000, font.Measurer(), 1, 500);
    EXPECT_EQ(high.windowSize, 1);
    EXPECT_EQ(high.boxSize, 2);
}

} // namespace
