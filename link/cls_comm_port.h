#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The serial line's parameters: one object for the whole program. Only the
// port number and the baud rate are kept in the settings file; parity, data
// bits and stop bits start at none, 8 and 1 on every run.
class clsCommPort {
public:
    std::int32_t Baudrate = 9600;
    bool PortOpen = false;   // our own record that the port is open
    std::int16_t Parity = 0; // 0 none, 1 even, 2 odd
    std::int16_t StopBits = 1;
    std::int16_t DataBits = 8;
    std::int16_t CommPort = 1; // 1 is "COM1"
    // A two-wire RS-485 adapter without echo suppression hands every request
    // back ahead of the reply; with this set the link drops that copy. Kept in
    // the settings file as [Setting] EchoCancel (0 or 1, default 0).
    bool EchoCancel = false;
    // Line-rate polling (TransactionEngine::SetFastPoll) instead of the classic
    // tick schedule boards in the field are known to. Kept as [Setting]
    // FastPoll (0 or 1, default 0).
    bool FastPoll = false;
};

// "9600,N,8,1" for the port; nothing for a parity other than 0, 1 and 2, and
// the port then keeps the settings it had.
std::optional<std::string> PortSettingsText(const clsCommPort& comm);

// One character on the line in microseconds, rounded up: a start bit, the
// data bits, a parity bit unless the parity is none, the stop bits. A baud
// rate below 1 counts as 9600.
std::int64_t CharacterTimeUs(const clsCommPort& comm);
