#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The main window as a plain value: one member per control that some behaviour
// reads or writes, holding what the toolkit would hold. The workflow reads and
// writes it; frmMain renders it (setting only what changed) and turns widget
// events into handler calls. Initial values are the window's design values.
//
// Who writes what:
// - The core writes every member, except the text of txtZeroValue and
//   txtSpanValue, which the operator types: the UI writes those texts straight
//   into the view as they change.
// - Lists are changed only through the core (Program / CalibrationWorkflow):
//   the operator's choice of an item, typed text, its confirmation and the
//   opening of a list are forwarded as events, because the behaviour needs its
//   own Click, Change and DropDown handling (see "List semantics" below).
// - requestedFocus names a control that should get the keyboard focus; the UI
//   moves the focus there and clears the text.
//
// List semantics (implemented by the workflow, relied on by the behaviour):
// - An operator's choice of an item always raises the list's Click handling,
//   also when the item was already selected (picking the same range again
//   writes it again).
// - A selection made by the program (Select) raises the same Click handling as
//   the operator's, but only when the selected index actually changes: assigning
//   the item that is already selected raises nothing. So the device-type list
//   that already stands on its placeholder while the port is closed or the board
//   is not yet known does not set UserEditingSelection on every refresh, and the
//   selections follow the board's device code right after connecting.
// - Removing all items leaves no item selected and raises nothing.
// - Typed text is a choice only once it is confirmed (Enter, or the focus
//   leaving the list). In cboDeviceType, cboFunctionSelect and
//   cboDeviceSubType, typing (Change) leaves the list without a selected item,
//   so nothing can stand on the text before it is confirmed. Confirmed text that
//   names an item is the operator's choice of that item (its Click handling:
//   the output-type command, the range write, the refills); confirmed text that
//   names none leaves the list without a selection and raises its Click
//   handling for that. Confirming text nobody typed (the focus passing through)
//   does nothing.
// - Typed text names an item when it equals the item's text once blanks at
//   either end are dropped; case and inner blanks count ("4-20MA" is not
//   "4-20mA": M and m are different units).
// - coCom: typed text selects the item whose text it equals exactly, or none,
//   and raises nothing; confirming it does nothing more.
// - While SelectionGuard is set the Click handling of cboDeviceType and
//   cboFunctionSelect does nothing.

// A colour as the toolkit holds it: an RGB value or one of the system colours.
struct Colour {
    enum class Kind : std::uint8_t { Rgb, ButtonFace, ButtonText, WindowBackground, WindowText };

    Kind kind = Kind::Rgb;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr Colour FromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {Kind::Rgb, r, g, b};
    }
    static constexpr Colour System(Kind kind) { return {kind, 0, 0, 0}; }
    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

namespace Colours {
inline constexpr Colour Black = Colour::FromRgb(0, 0, 0);
inline constexpr Colour White = Colour::FromRgb(255, 255, 255);
inline constexpr Colour Red = Colour::FromRgb(255, 0, 0);
inline constexpr Colour Blue = Colour::FromRgb(0, 0, 255);
inline constexpr Colour Grey = Colour::FromRgb(128, 128, 128);
inline constexpr Colour Green = Colour::FromRgb(0, 255, 0);
inline constexpr Colour Orange = Colour::FromRgb(255, 128, 0);
inline constexpr Colour Magenta = Colour::FromRgb(255, 0, 255);
inline constexpr Colour ButtonFace = Colour::System(Colour::Kind::ButtonFace);
inline constexpr Colour ButtonText = Colour::System(Colour::Kind::ButtonText);
inline constexpr Colour WindowBackground = Colour::System(Colour::Kind::WindowBackground);
inline constexpr Colour WindowText = Colour::System(Colour::Kind::WindowText);
} // namespace Colours

// A button, label, text box, frame, check box or round indicator. `text` is the
// caption or the text; `value` is the check value of a check box (0 or 1).
struct ControlState {
    std::string text;
    bool enabled = true;
    bool visible = true;
    Colour backColour = Colours::ButtonFace;
    Colour foreColour = Colours::ButtonText;
    int value = 0;

    friend bool operator==(const ControlState&, const ControlState&) = default;
};

// A drop-down list with editable text. selectedIndex is -1 when no item is
// selected; text is what the edit field shows. textEdited: the operator has
// typed in the edit field since the list last selected an item or was emptied.
struct ListState {
    std::vector<std::string> items;
    int selectedIndex = -1;
    std::string text;
    bool textEdited = false;
    bool enabled = true;
    bool visible = true;

    int Count() const { return static_cast<int>(items.size()); }
    friend bool operator==(const ListState&, const ListState&) = default;
};

// A status-bar panel, found by key. picture is "" (none), "Error.ico" or "Warning.ico".
struct PanelState {
    std::string key;
    std::string text;
    std::string picture;
    bool fitContents = false;
    int minWidth = 1440; // twips

    friend bool operator==(const PanelState&, const PanelState&) = default;
};

struct MenuItemState {
    std::string caption;
    bool visible = true;
    bool enabled = true;

    friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};

// The four lists of the main window, for the list events and Select.
enum class MainList : std::uint8_t { coCom, cboDeviceType, cboFunctionSelect, cboDeviceSubType };

// Keys of the status-bar panels, in their order on the bar.
namespace PanelKey {
inline constexpr std::string_view SentMsg = "SentMsg";
inline constexpr std::string_view RecvMsg = "RecvMsg";
inline constexpr std::string_view RetryTimes = "RetryTimes";
inline constexpr std::string_view DeviceStatus = "DeviceStatus";
inline constexpr std::string_view DeviceType = "DeviceType";
inline constexpr std::string_view NextSerialNo = "NextSerialNo";
inline constexpr std::string_view Otp = "OTP";
} // namespace PanelKey

namespace PanelPicture {
inline constexpr std::string_view None = "";
inline constexpr std::string_view Error = "Error.ico";
inline constexpr std::string_view Warning = "Warning.ico";
} // namespace PanelPicture

struct MainView {
    // Every control with its design value (caption, text, colours, visibility at start).
    MainView();

    // Window: caption and position (twips, outer edges, on the screen).
    std::string caption = "压力变送器调试软件";
    int top = 0;
    int left = 0;

    // Top area: port and value display.
    ListState coCom;
    ControlState cmPortDec;
    ControlState cmPortInc;
    ControlState coOpenCom;
    // The round indicators show their state in backColour.
    ControlState PortLED;
    ControlState ledTXD;
    ControlState ledRXD;
    ControlState lblValue;
    ControlState txtRunningTime;
    ControlState txtADCConv;
    ControlState lblValueUnit;

    // Selection area.
    ListState cboDeviceType;
    ControlState txtSerialNo;
    ListState cboFunctionSelect;
    ListState cboDeviceSubType;
    ControlState cmSearch;
    ControlState cmInput;
    ControlState txtZeroValue;
    ControlState txtSpanValue;
    ControlState cmSetRange;
    ControlState cmQuickCalculate;
    ControlState txtVinZero;
    ControlState txtVinSpan;
    ControlState txtGT;
    ControlState txtOffset;
    ControlState txtKCoff;
    ControlState frameUserBank;
    ControlState frameUserSetting;
    // chkUser[0] is chkUser1 ... chkUser[5] is chkUser6; chkOTP[0] is chkOTP1 ... chkOTP[3] is chkOTP4.
    std::array<ControlState, 6> chkUser{};
    std::array<ControlState, 4> chkOTP{};

    // Calibration area.
    ControlState frameDebug;
    ControlState cmZeroCalcu;
    ControlState cmGainCalcu;
    ControlState cmCalcuCorrect;
    // Its back colour is the signal its Click tests: red while the board refuses the OTP write.
    ControlState cmWriteOTP;
    ControlState txtCalcuZero;
    ControlState txtCalcuSpan;
    ControlState txtCalcuCorrect;
    ControlState txtWriteOTP;
    ControlState txtHighSpeedWarnning;

    // Status bar: empty until the window's Load adds the seven keyed panels.
    std::vector<PanelState> panels;

    // Menus.
    MenuItemState mnuSettingComm;
    MenuItemState mnuDeviceSet;
    MenuItemState mnuShowBigWindow;
    MenuItemState mnuLogger;
    MenuItemState mnuDataView;
    MenuItemState mnuSavedSetting;
    MenuItemState mnuRealData;
    MenuItemState mnuDeviceParam;

    std::string requestedFocus;

    // The panel with this key, or nullptr while the bar has none.
    PanelState* Panel(std::string_view key);
    const PanelState* Panel(std::string_view key) const;
    ListState& List(MainList list);
    const ListState& List(MainList list) const;

    friend bool operator==(const MainView&, const MainView&) = default;
};
