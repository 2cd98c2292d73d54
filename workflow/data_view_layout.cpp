/*
 * Turns a window width and a cell count into twip positions for a grid of labelled boxes, and
 * formats 16-bit register values as text. The layout fixes the column count first, since the rows,
 * each cell's place and the button and frame below all follow from it. Nothing is kept between
 * calls.
 */
#include "workflow/data_view_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// numerator / denominator (> 0) to the nearest whole number, halves to the
// even neighbour; exact, with no floating point in between.
std::int64_t RoundRatioHalfEven(std::int64_t numerator, std::int64_t denominator) {
    std::int64_t quotient = numerator / denominator;
    std::int64_t remainder = numerator % denominator;
    // Division truncates toward zero, so a negative remainder is moved into range: -3/2 becomes
    // quotient -2, remainder 1.
    if (remainder < 0) {
        remainder += denominator;
        --quotient;
    }
    const std::int64_t twice = 2 * remainder;
    // On a tie only an odd quotient moves up: 5/2 stays 2, 7/2 becomes 4.
    if (twice > denominator || (twice == denominator && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

} // namespace

DataViewLayout LayoutDataView(int outerWidth, int count, const DataViewTemplates& templates) {
    DataViewLayout layout;
    // The count is a 16-bit number of the window; nothing larger is laid out.
    count = std::clamp(count, 0, static_cast<int>(INT16_MAX));
    const std::int64_t columnPitch = std::max(templates.boxWidth + templates.box.left, 1);
    const std::int64_t rowPitch = templates.boxHeight + templates.box.top;

    const std::int64_t columns = std::max<std::int64_t>(
        RoundRatioHalfEven(static_cast<std::int64_t>(outerWidth) - columnPitch, columnPitch), 1);
    // Never fewer rows than the cells fill, but sometimes one more: 10 cells in 5 columns give
    // 14/5 = 2.8, so 3.
    const std::int64_t rows = RoundRatioHalfEven(count + columns - 1, columns);
    layout.columns = static_cast<int>(columns);
    layout.rows = static_cast<int>(rows);

    layout.cells.resize(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t row = k / columns;
        const std::int64_t column = k % columns;
        DataViewCellPlace& cell = layout.cells[static_cast<std::size_t>(k)];
        cell.label = {static_cast<int>(templates.label.left + columnPitch * column),
                      static_cast<int>(templates.label.top + rowPitch * row)};
        cell.box = {static_cast<int>(templates.box.left + columnPitch * column),
                    static_cast<int>(templates.box.top + rowPitch * row)};
    }

    // The top that a box in the row after the last would have; button and frame share it.
    const int below = static_cast<int>(templates.box.top + rowPitch * rows);
    layout.okButton = {
        static_cast<int>((static_cast<std::int64_t>(outerWidth) - templates.okButtonWidth) / 2), below};
    layout.frame = {templates.frameLeft, below};
    return layout;
}

std::string FormatRegisterValue(std::uint16_t value, int form) {
    // The longest text, "-32768", takes seven bytes with its terminator.
    char text[8];
    switch (form) {
    case 1:
        // The cast reads the top bit as the sign, so 65535 shows as -1.
        std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<std::int16_t>(value)));
        break;
    case 2:
        std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
        break;
    default:
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
        break;
    }
    return text;
}
