#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The big value window's digits: the measured value in thousandths shown with
// three decimals ("0.000"), a minus sign for negative values and no unit.
std::string BigValueText(std::int32_t measuredValue);

// A text's width and height in twips, whole numbers.
struct TextExtent {
    int width = 0;
    int height = 0;
};

// The extent of the sample text "20.000" in the window's font at a point size.
using MeasureAtSize = std::function<TextExtent(int pointSize)>;

struct FontFit {
    int windowSize = 0; // where the window's measuring font ends; the next fit starts here
    int boxSize = 0;    // the font size the value box gets
};

constexpr int BigValueDesignSize = 150;
constexpr char BigValueSample[] = "20.000";
// Far beyond any screen, but keeps the growing search finite should the
// measurer stop growing with the size.
constexpr int BigValueMaxFontSize = 4000;

// Steps the window's font size by one point until the sample just fits the box
// in width, then shrinks it further while it is taller than the box. The box
// takes the size one step back from where a search stopped, toward where it
// started. Sizes stay within [minSize, maxSize], so every search ends; when the
// sample fits at no size the box gets minSize.
FontFit FitValueFont(int windowSize, int boxWidth, int boxHeight, const MeasureAtSize& measure, int minSize,
                     int maxSize = BigValueMaxFontSize);
