#include "workflow/big_value_fit.h"

#include <algorithm>
#include <cstdlib>

std::string BigValueText(std::int32_t measuredValue) {
    // Whole-number arithmetic: no rounding of the thousandths, and the most
    // negative value has a magnitude that fits.
    const std::int64_t value = measuredValue;
    const std::int64_t magnitude = std::abs(value);
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

FontFit FitValueFont(int windowSize, int boxWidth, int boxHeight, const MeasureAtSize& measure, int minSize,
                     int maxSize) {
    minSize = std::max(minSize, 1);
    maxSize = std::max(maxSize, minSize);
    int size = std::clamp(windowSize, minSize, maxSize);
    int boxSize = size;

    int width = measure(size).width;
    if (boxWidth < width) {
        while (boxWidth < width && size > minSize)
            width = measure(--size).width;
        boxSize = boxWidth < width ? size : size + 1;
    } else {
        while (boxWidth > width && size < maxSize)
            width = measure(++size).width;
        boxSize = boxWidth > width ? size : std::max(size - 1, minSize);
    }

    int height = measure(size).height;
    if (boxHeight < height) {
        while (boxHeight < height && size > minSize)
            height = measure(--size).height;
        boxSize = boxHeight < height ? size : size + 1;
    }
    return {size, boxSize};
}
