#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the data view's cells, OK button and format frame go for a window
// width. Positions are twips inside the client area.

struct TwipPoint {
    int left = 0;
    int top = 0;
    friend bool operator==(const TwipPoint&, const TwipPoint&) = default;
};

// The design places of the templates Label(0) and txtData(0), and the parts
// below the cells.
struct DataViewTemplates {
    TwipPoint label{120, 120};
    TwipPoint box{720, 75};
    int boxWidth = 735;
    int boxHeight = 285;
    int okButtonWidth = 1215;
    int frameLeft = 120;
};

struct DataViewCellPlace {
    TwipPoint label;
    TwipPoint box;
};

struct DataViewLayout {
    int columns = 0;
    int rows = 0;
    std::vector<DataViewCellPlace> cells; // cell k (1-based) at index k - 1
    TwipPoint okButton;
    TwipPoint frame;
};

// Columns: outer width / column pitch - 1, rows: (count + columns - 1) /
// columns, both to the nearest whole number with halves to the even
// neighbour. A window too narrow for that to give a column still gets one, so
// nothing divides by zero and every cell keeps a place. A negative count is
// taken as no cells, and no more than 32767 cells are laid out.
DataViewLayout LayoutDataView(int outerWidth, int count, const DataViewTemplates& templates = {});

// The three forms of a register's value: 0 unsigned decimal, 1 signed decimal,
// 2 upper-case hex without leading zeros. Any other form shows unsigned.
std::string FormatRegisterValue(std::uint16_t value, int form);
