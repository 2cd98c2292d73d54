/*
 * Formats the measured value as text and finds a font size for it by measuring a sample through
 * the caller's callback, keeping no state between calls.
 */
#include "workflow/big_value_fit.h"

#include <algorithm>

#include "workflow/number_format.h"

std::string BigValueText(std::int32_t measuredValue) {
    // The main window's picture without the board's decimal divisor.
    return FormatQuotient(measuredValue, 1000, 3);
}

FontFit FitValueFont(int windowSize, int boxWidth, int boxHeight, const MeasureAtSize& measure, int minSize,
                     int maxSize) {
    minSize = std::max(minSize, 1);
    // std::clamp is undefined when its lower bound exceeds the upper.
    maxSize = std::max(maxSize, minSize);
    int size = std::clamp(windowSize, minSize, maxSize);
    int boxSize = size;

    int width = measure(size).width;
    if (boxWidth < width) {
        while (boxWidth < width && size > minSize)
            width = measure(--size).width;
        // If 51 is too wide and 50 fits, size ends at 50 and the box gets 51.
        boxSize = boxWidth < width ? size : size + 1;
    } else {
        while (boxWidth > width && size < maxSize)
            width = measure(++size).width;
        // An exact fit at the starting size also lands here and gives one point less.
        boxSize = boxWidth > width ? size : std::max(size - 1, minSize);
    }

    int height = measure(size).height;
    if (boxHeight < height) {
        while (boxHeight < height && size > minSize)
            height = measure(--size).height;
        // Replaces the width search's choice, which stands only when the height already fits.
        boxSize = boxHeight < height ? size : size + 1;
    }
    return {size, boxSize};
}
