/*
 * Turns the line parameters into a settings text and a character time, using baud rate, data bits
 * and stop bits without a range check.
 */
#include "link/cls_comm_port.h"

std::optional<std::string> PortSettingsText(const clsCommPort& comm) {
    const char* parity = nullptr;
    switch (comm.Parity) {
    case 0:
        parity = ",N,";
        break;
    case 1:
        parity = ",E,";
        break;
    case 2:
        parity = ",O,";
        break;
    default:
        return std::nullopt;
    }
    return std::to_string(comm.Baudrate) + parity + std::to_string(comm.DataBits) + "," +
           std::to_string(comm.StopBits);
}

std::int64_t CharacterTimeUs(const clsCommPort& comm) {
    const std::int64_t baud = comm.Baudrate < 1 ? 9600 : comm.Baudrate;
    // At 9600,N,8,1 this is 10 bits, and 10009599 / 9600 gives 1042 µs where plain division gives
    // 1041.
    const std::int64_t bits = 1 + comm.DataBits + (comm.Parity == 0 ? 0 : 1) + comm.StopBits;
    return (bits * 1000000 + baud - 1) / baud;
}
