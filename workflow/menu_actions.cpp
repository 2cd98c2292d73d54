/*
 * Turns a menu choice into the data view's register range and caption, and an edition code into
 * the calibration dialog to open.
 */
#include "workflow/menu_actions.h"

#include "board/register_map.h"

DataViewParameters DataViewParametersFor(DataViewMenu item) {
    switch (item) {
    case DataViewMenu::mnuDataView:
        return {0, 290, 0, "所有数据一览表"};
    case DataViewMenu::mnuSavedSetting:
        return {70, 50, 0, "调试器参数一览表"};
    case DataViewMenu::mnuRealData:
        return {120, 30, 0, "实时数据一览表"};
    // Starts at 120 like mnuRealData but covers 90 registers, 120 to 209, instead of 30.
    case DataViewMenu::mnuDeviceParam:
        break;
    }
    return {120, 90, 0, "实时数据一览表"};
}

// Codes with the same quotient share a dialog: 300 and 310 both give 3.
BoardCalibrationDialog BoardCalibrationDialogFor(std::int16_t editionCode) {
    // Integer division truncates towards zero, which is the whole part.
    switch (editionCode / 100) {
    case Edition::KtFamily:
        return BoardCalibrationDialog::frmDeviceSet;
    case Edition::Vz650EarlyFamily:
    case Edition::Vz650Family:
        return BoardCalibrationDialog::frmDeviceSet_VZ650;
    default:
        return BoardCalibrationDialog::None;
    }
}
