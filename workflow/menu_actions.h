#pragma once

#include <cstdint>
#include <string>

// The four menu items that open the data view window.
enum class DataViewMenu : std::uint8_t { mnuDataView, mnuSavedSetting, mnuRealData, mnuDeviceParam };

// What the data view's SetFormRegister is given: first register, count, number
// form (0 unsigned) and caption.
struct DataViewParameters {
    int nStart = 0;
    int nCount = 0;
    int nType = 0;
    std::string sCaption;

    friend bool operator==(const DataViewParameters&, const DataViewParameters&) = default;
};

DataViewParameters DataViewParametersFor(DataViewMenu item);

// The board-calibration dialog of mnuDeviceSet, chosen by the board's edition.
enum class BoardCalibrationDialog : std::uint8_t { None, frmDeviceSet, frmDeviceSet_VZ650 };

// The whole part of EditionCode / 100: 51 -> frmDeviceSet; 300 and 310 ->
// frmDeviceSet_VZ650; anything else -> none.
BoardCalibrationDialog BoardCalibrationDialogFor(std::int16_t editionCode);
