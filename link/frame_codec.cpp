/*
 * Builds request frames as hex text, checks replies in the same form and makes bytes of a text
 * when it is sent. The three Build functions pad their fields to a fixed width, join them and let
 * AppendCrc finish the frame. CheckReply runs that same function over a reply's body and compares
 * texts, so one checksum routine serves both directions. No state is kept between calls.
 */
#include "link/frame_codec.h"

#include <cmath>

#include "link/link_indicators.h"
#include "link/serial_port.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

std::string HexOf(std::uint32_t value) {
    if (value == 0)
        return "0";
    std::string text;
    // The lowest digit comes out first, so each new one goes in front: 0x1F gives F, then 1F.
    while (value != 0) {
        text.insert(text.begin(), HexDigits[value & 0xF]);
        value >>= 4;
    }
    return text;
}

std::string Pad(std::string text, int digits) {
    if (digits < 1)
        digits = 1;
    if (digits > 255)
        digits = 255;
    const auto n = static_cast<std::size_t>(digits);
    if (text.size() < n)
        text.insert(0, n - text.size(), '0');
    // Keeps the low digits: 0x1234 at two digits becomes 34. A slave number above 255 thus goes
    // out as its low byte.
    return text.substr(text.size() - n);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A piece of one or two characters read as hex: the value of its leading hex
// digits, 0 when the first is none.
std::uint8_t PieceValue(std::string_view piece) {
    int value = 0;
    for (char c : piece) {
        const int digit = HexValue(c);
        if (digit < 0)
            break;
        // Only a second valid digit moves the first one up: "1G" is 1, not 16.
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string HexPad(std::uint8_t value, int digits) {
    return Pad(HexOf(value), digits);
}

std::string HexPad(std::uint16_t value, int digits) {
    return Pad(HexOf(value), digits);
}

std::string HexPad(std::int16_t value, int digits) {
    // The cast keeps the sign from spreading past 16 bits: -1 at six digits is 00FFFF, not FFFFFF.
    return HexPad(static_cast<std::uint16_t>(value), digits);
}

std::string HexPad(std::uint32_t value, int digits) {
    return Pad(HexOf(value), digits);
}

std::string HexPad(std::int32_t value, int digits) {
    return HexPad(static_cast<std::uint32_t>(value), digits);
}

std::string HexPad(double value, int digits) {
    // Rounded to the nearest whole number, halves to even; then written as a
    // 32-bit integer (a value beyond 32 bits keeps its low 32 bits).
    if (!std::isfinite(value))
        return Pad("0", digits);
    const double rounded = std::nearbyint(value);
    // Brings the value within the range of the 64-bit cast, which would be undefined for a huge
    // one. The sign survives, so -1.0 ends as FFFFFFFF.
    const double wrapped = std::fmod(rounded, 4294967296.0);
    const auto asUnsigned = static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped) & 0xFFFFFFFF);
    return HexPad(asUnsigned, digits);
}

std::string AppendCrc(std::string_view text) {
    // Blanks must go before the checksum, because the digits are paired by position.
    std::string copy;
    copy.reserve(text.size() + 4);
    for (char c : text)
        if (c != ' ')
            copy.push_back(c);

    // With no digits at all this start value is the result, so an empty text becomes FFFF.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < copy.size(); i += 2) {
        crc ^= PieceValue(std::string_view(copy).substr(i, 2));
        for (int bit = 0; bit < 8; ++bit) {
            // Taken before the shift, which drops this bit; it decides whether the polynomial is
            // applied.
            const bool lowBit = (crc & 1) != 0;
            ShiftRight(crc, 1);
            if (lowBit)
                crc ^= 0xA001;
        }
    }
    // Four digits are needed for the swap to cut between bytes: 0A84 becomes 840A, but A84 would
    // become 4A8.
    copy += SwapWordBytes(HexPad(crc, 4));
    for (char& c : copy)
        c = Upper(c);
    return copy;
}

std::string SwapWordBytes(std::string_view text) {
    // substr throws when it starts past the end, so the start is capped; "AB" comes back
    // unchanged.
    return std::string(text.substr(std::min<std::size_t>(2, text.size()), 2)) +
           std::string(text.substr(0, 2));
}

std::string SwapLongWords(std::string_view text) {
    return std::string(text.substr(std::min<std::size_t>(4, text.size()), 4)) +
           std::string(text.substr(0, 4));
}

bool ShiftRight(std::uint8_t& value, int n) {
    // Single steps make a large n end at 0, where one shift by the full width or more could be
    // undefined. Zero or a negative n changes nothing.
    for (int i = 0; i < n; ++i)
        value = static_cast<std::uint8_t>(value >> 1);
    return true;
}

bool ShiftRight(std::uint16_t& value, int n) {
    for (int i = 0; i < n; ++i)
        value = static_cast<std::uint16_t>(value >> 1);
    return true;
}

bool ShiftRight(std::int16_t& value, int n) {
    // Shifted as unsigned so that zeros enter at the top: -2 by one bit gives 32767, not -1.
    auto bits = static_cast<std::uint16_t>(value);
    ShiftRight(bits, n);
    value = static_cast<std::int16_t>(bits);
    return true;
}

bool ShiftRight(std::int32_t& value, int n) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < n; ++i)
        bits >>= 1;
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool ShiftRight(double& /*value*/, int /*n*/) {
    return false;
}

std::int32_t WordToUnsigned(std::int16_t value) {
    return value < 0 ? value + 65536 : value;
}

std::uint32_t LongToUnsigned(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

std::string BuildReadRequest(std::uint16_t slave, std::uint16_t first, std::uint16_t count) {
    // Slave 1, first register 0, count 1 gives 010300000001840A.
    return AppendCrc(HexPad(slave, 2) + "03" + HexPad(first, 4) + HexPad(count, 4));
}

std::string BuildWriteRequest(std::uint16_t slave, std::uint16_t reg, std::int32_t value) {
    // The low 16 bits of the value are sent, so -1 and 65535 both go out as FFFF.
    return AppendCrc(HexPad(slave, 2) + "06" + HexPad(reg, 4) + HexPad(value, 4));
}

std::string BuildWriteMultipleRequest(std::uint16_t slave, std::uint16_t first, std::uint16_t count,
                                      std::string_view data) {
    // Two registers take 8 digits and a byte count of 04. That byte count follows from count, not
    // from the data, so the caller supplies four digits a register; it fits its two digits up to
    // 127 registers.
    const std::size_t dataDigits = 4u * count;
    return AppendCrc(HexPad(slave, 2) + "10" + HexPad(first, 4) + HexPad(count, 4) +
                     HexPad(static_cast<std::uint32_t>(2u * count), 2) +
                     std::string(data.substr(0, dataDigits)));
}

bool CheckReply(std::string_view rxText, int byteCount, std::uint16_t slave) {
    if (byteCount < 1 || rxText.size() < 2)
        return false;
    // The second test is for address 0, which a first character that is no hex digit would
    // otherwise match.
    if (PieceValue(rxText.substr(0, 2)) != static_cast<std::uint8_t>(slave & 0xFF) || HexValue(rxText[0]) < 0)
        return false;
    // byteCount includes the two CRC bytes: a 7-byte reply has 10 body digits.
    const long bodyDigits = (static_cast<long>(byteCount) - 2) * 2;
    if (bodyDigits < 0)
        return false;
    const auto body = rxText.substr(0, std::min(rxText.size(), static_cast<std::size_t>(bodyDigits)));
    // The result is upper case without blanks, so the reply text must be too. A byteCount that
    // disagrees with the text's length also fails here.
    return AppendCrc(body) == rxText;
}

std::vector<std::uint8_t> HexToBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve((text.size() + 1) / 2);
    // An odd last digit is a byte of its own: "123" gives 0x12 and 0x03.
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(PieceValue(text.substr(i, 2)));
    return bytes;
}

bool SendHexFrame(std::string_view text, SerialPort& port, LinkIndicators* indicators) {
    // Stays true when the port is closed or the text is empty, so true does not prove that
    // anything was sent.
    bool ok = true;
    const auto bytes = HexToBytes(text);
    if (!bytes.empty() && port.IsOpen())
        ok = port.Write(bytes);
    if (indicators)
        indicators->ShowTransmit();
    return ok;
}
