#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class clsCommPort;

// The port settings dialog frmSettingComm as a plain value: what its Load puts
// into the five boxes, and what OK reads back. Cancel changes nothing, so it
// needs no function. The boxes accept typed text: `text` is what the edit field
// shows, and OK reads the texts, not the indexes.
struct ComboValue {
    std::vector<std::string> items;
    int selectedIndex = -1;
    std::string text;

    // The index of the item equal to the text, or -1 when no item is.
    int IndexOfText() const;
};

struct SettingCommValues {
    ComboValue coCom;
    ComboValue coBaud;
    ComboValue coParity;
    ComboValue coData;
    ComboValue coStop;
    // The check box "RS-485 回波抑制": clsCommPort::EchoCancel.
    bool echoCancel = false;
    // The check box "快速轮询": clsCommPort::FastPoll.
    bool fastPoll = false;
    // The devices the operator chose in the dialog for port numbers
    // (3 -> "/dev/serial/by-id/usb-FTDI_..."), kept in [Ports] on OK.
    std::map<int, std::string> portDevices;
    // Where the settings file is, for the operator to see.
    std::string settingsFile;
};

// The dialog's Load: lists filled, entries and texts preselected from the port parameters.
SettingCommValues SettingCommLoad(const clsCommPort& comm);

// The line parameters the serial port can use: baud rates a serial driver
// takes, the data bits a UART sends (the list still offers 4, which no port
// can do), one or two stop bits.
constexpr std::int32_t MinBaudrate = 50;
constexpr std::int32_t MaxBaudrate = 4000000;
constexpr int MinDataBits = 5;
constexpr int MaxDataBits = 8;

// A box whose text OK refuses, and what the operator is told about it.
enum class SettingCommField { coBaud, coData, coStop };

struct SettingCommRefusal {
    SettingCommField field;
    std::string text;
    std::string title;
    friend bool operator==(const SettingCommRefusal&, const SettingCommRefusal&) = default;
};

// What OK checks before it takes the values: the baud rate, data bits and stop
// bits must be whole numbers the port can use (blanks around them allowed).
// The first box in the dialog's order that holds anything else is refused,
// and the dialog stays open with the typed text; nothing when all three are
// usable. Port and parity texts are taken as they are (below).
std::optional<SettingCommRefusal> SettingCommCheck(const SettingCommValues& values);

// OK: port number = index of the port text + 1 (0 for a text that matches no
// entry, so the next open fails with "Invalid Port"); parity = index of the
// parity text (-1 when none, so the next open writes no settings text); baud
// rate, stop bits and data bits = their texts read as whole numbers; echo
// cancelling = the check box. A text
// that is not a whole number (or one too large for its parameter, or a baud
// rate below 1, negative bits) leaves that parameter as it was.
void SettingCommOk(const SettingCommValues& values, clsCommPort& comm);
