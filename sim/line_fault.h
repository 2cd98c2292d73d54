#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What can go wrong with a reply between the board and the master.
enum class LineFault : std::uint8_t {
    None,
    NoReply,        // the request is served, the reply never leaves
    LateReply,      // the reply leaves after the master has given up
    SplitReply,     // the reply in pieces with pauses between them
    BadCrc,         // last byte of the reply changed
    WrongSlave,     // reply from another address, with a CRC that fits it
    TrailingByte,   // one extra byte after the reply
    LeadingGarbage, // bytes before the reply
    ExceptionReply, // a Modbus exception instead of the reply; the request is not served
    Echo,           // the request comes back before the reply, as a half-duplex line without echo cancelling
    CloseLine,      // the device goes away instead of replying
};
constexpr int LineFaultCount = 10; // without None

constexpr std::size_t FaultIndex(LineFault fault) {
    return static_cast<std::size_t>(fault) - 1;
}

std::string_view LineFaultName(LineFault fault);
std::optional<LineFault> LineFaultFromName(std::string_view name);

// When a fault hits: on the next `armed` replies, on every n-th reply, or on
// each reply with a probability.
struct FaultTrigger {
    unsigned everyNth = 0;
    double rate = 0.0;
    unsigned armed = 0;
};

// A stretch of bytes to put on the line after a pause.
struct LinePiece {
    int delayMs = 0;
    std::vector<std::uint8_t> bytes;
};

// CRC-16/MODBUS of a run of bytes.
std::uint16_t ModbusCrc(const std::uint8_t* data, std::size_t length);
