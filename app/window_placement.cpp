/*
 * Fits a window rectangle to a screen area, first cutting its size and then moving it only if it
 * cannot be reached. The sums are done in 64 bits, so extreme int positions do not overflow.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace {

using Wide = std::int64_t;

// Negative when the two spans lie apart, by the size of the gap.
Wide Overlap(Wide start, Wide length, Wide areaStart, Wide areaLength) {
    return std::min(start + length, areaStart + areaLength) - std::max(start, areaStart);
}

// The start that puts [start, start + length) inside the area, moved as little as possible.
Wide Inside(Wide start, Wide length, Wide areaStart, Wide areaLength) {
    // The max keeps `last` from falling below areaStart, which std::clamp requires of its bounds.
    const Wide last = areaStart + std::max<Wide>(areaLength - length, 0);
    return std::clamp(start, areaStart, last);
}

} // namespace

ScreenRect KeepOnScreen(const ScreenRect& window, const ScreenRect& area, int grip) {
    if (area.width <= 0 || area.height <= 0)
        return window;
    const Wide width = std::clamp<Wide>(window.width, 0, area.width);
    const Wide height = std::clamp<Wide>(window.height, 0, area.height);
    const Wide left = window.left;
    const Wide top = window.top;
    const Wide grab = std::max(grip, 0);

    // With a grip of 40, a window 300 wide at left -260 still shows 40 and stays; at -261 it is
    // moved to 0.
    const bool across = Overlap(left, width, area.left, area.width) >= std::min(grab, width);
    const bool captionInside =
        top >= area.top && top + std::min(grab, height) <= Wide{area.top} + area.height;
    ScreenRect shown{window.left, window.top, static_cast<int>(width), static_cast<int>(height)};
    if (across && captionInside)
        return shown;
    shown.left = static_cast<int>(Inside(left, width, area.left, area.width));
    shown.top = static_cast<int>(Inside(top, height, area.top, area.height));
    return shown;
}
