/*
 * Maps line faults to their text names and back, and computes the Modbus CRC.
 */
#include "sim/line_fault.h"

namespace {

// In the order of LineFault without None, so entry i names the fault with value i + 1.
constexpr std::array<std::string_view, LineFaultCount> FaultNames{
    "no-reply",      "late-reply",      "split-reply", "bad-crc", "wrong-slave",
    "trailing-byte", "leading-garbage", "exception",   "echo",    "close-line"};

} // namespace

std::string_view LineFaultName(LineFault fault) {
    if (fault == LineFault::None)
        return "none";
    return FaultNames[FaultIndex(fault)];
}

std::optional<LineFault> LineFaultFromName(std::string_view name) {
    for (std::size_t i = 0; i < FaultNames.size(); ++i) {
        if (FaultNames[i] == name)
            return static_cast<LineFault>(i + 1);
    }
    return std::nullopt;
}

// Works bit by bit, low bit first, with the reflected polynomial 0xA001; no bytes at all give
// 0xFFFF.
std::uint16_t ModbusCrc(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}
