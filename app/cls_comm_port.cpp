/*
 * Builds the line settings text, such as "9600,N,8,1" for Parity 0, and gives nothing for a Parity
 * outside 0 to 2.
 */
#include "app/cls_comm_port.h"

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
