#pragma once

#include <cstdint>
#include <string>

#include "workflow/main_view.h"

class RegisterImage;
class TransactionEngine;
class DeviceCatalogue;
class CalibrationWorkflow;

// The program's own version, shown at the end of the window caption.
struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

// The unit label of a UnitCode: "mA", "V" or "mV"; nullptr for a code outside
// the table (the label then keeps what it shows).
const char* UnitTextOfCode(std::int16_t unitCode);

// The board's identity as the main window shows it: 24 upper-case hex digits,
// registers 53, 52, 55, 54, 57, 56.
std::string DeviceIdText(const RegisterImage& image);

// The 50 ms pass that redraws the main window from the register image, keeps
// the polling going, lets the selections follow the board's device code and
// ends with UpdateControls. It writes no register; its only effect on the link
// is to start block reads.
class DisplayRefresh {
public:
    DisplayRefresh(MainView& view, const RegisterImage& image, TransactionEngine& engine,
                   const DeviceCatalogue& catalogue, CalibrationWorkflow& workflow, ProgramVersion version);

    void Refresh();
    // The measured value's text with the board's DecimalDivisor.
    std::string FormatScaled(std::int32_t value) const;
    // The line is lost, or nothing has been accepted for a while: the values
    // shown are the last ones read, not live, and are drawn in grey.
    bool ShowsStaleValues() const;

private:
    // The steps of a pass, in their order; each names what the operator sees change.
    void ShowIdentity();
    void ShowMeasuredValue();
    void ShowCaption();
    void FollowBoardDeviceCode();
    void KeepPolling();
    void ShowBankBoxes();
    void ShowModeButtons();
    void ShowStatusBar();
    void ShowRangeBoxes();
    void ShowInputReadouts();
    void GreyStaleValues();
    void PutOutLamps();
    // The operation status panel, within ShowStatusBar.
    void ShowStatus();

    MainView& m_view;
    const RegisterImage& m_image;
    TransactionEngine& m_engine;
    const DeviceCatalogue& m_catalogue;
    CalibrationWorkflow& m_workflow;
    ProgramVersion m_version;
    // The readouts' own text colours, for when the values are live again.
    struct LiveColours {
        Colour value, unit, vinZero, vinSpan, gt, offset, kCoff;
    } m_live;
};
