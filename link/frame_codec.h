#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SerialPort;
class LinkIndicators;

// Modbus RTU frames as upper-case hex text: two digits a byte, no separators,
// 16-bit fields high byte first, the CRC low byte first. Text is what we build,
// log and compare; bytes exist only at the port.

// Exactly n hex digits (1..255) of the value: upper case, zero-padded on the
// left, high digits dropped when the value has more. Negative values are the
// two's complement of their own width; 8-bit values are unsigned; a floating
// value is rounded to the nearest whole number, halves to even.
std::string HexPad(std::uint8_t value, int digits);
std::string HexPad(std::int16_t value, int digits);
std::string HexPad(std::uint16_t value, int digits);
std::string HexPad(std::int32_t value, int digits);
std::string HexPad(std::uint32_t value, int digits);
std::string HexPad(double value, int digits);

// Blanks removed, CRC-16/MODBUS appended low byte first, upper-cased.
std::string AppendCrc(std::string_view text);

// "ABCD" -> "CDAB"; "12345678" -> "56781234". Shorter texts are padded with
// nothing: the missing characters are simply absent.
std::string SwapWordBytes(std::string_view text);
std::string SwapLongWords(std::string_view text);

// A logical shift right by n bits of an integer of its own width. The double
// overload is the "any other kind of value": unchanged, false.
bool ShiftRight(std::uint8_t& value, int n);
bool ShiftRight(std::int16_t& value, int n);
bool ShiftRight(std::uint16_t& value, int n);
bool ShiftRight(std::int32_t& value, int n);
bool ShiftRight(double& value, int n);

std::int32_t WordToUnsigned(std::int16_t value);
std::uint32_t LongToUnsigned(std::int32_t value);

std::string BuildReadRequest(std::uint16_t slave, std::uint16_t first, std::uint16_t count);
std::string BuildWriteRequest(std::uint16_t slave, std::uint16_t reg, std::int32_t value);
// The data is hex text, four digits a register; a longer text is cut to
// 4 x count digits, a shorter one is used as it is.
std::string BuildWriteMultipleRequest(std::uint16_t slave, std::uint16_t first, std::uint16_t count,
                                      std::string_view data);

// A reply is accepted when its first byte is the slave address and the CRC
// computed over all but its last two bytes reproduces the whole text.
bool CheckReply(std::string_view rxText, int byteCount, std::uint16_t slave);

// Two characters a byte, the last may be a single one. Characters that are no
// hex digits read as the value of the leading digits of their pair (0 if none).
std::vector<std::uint8_t> HexToBytes(std::string_view text);

// Writes the frame's bytes when there are any and the port is open; lights the
// transmit lamp either way. False only when the port raised an error.
bool SendHexFrame(std::string_view text, SerialPort& port, LinkIndicators* indicators);
