/*
 * Holds the register words behind a range check and derives signed, 32-bit, float and bit-count
 * values from them. The derived reads go through Word and Store goes through SetWord, so a pair
 * that straddles the end reads its outside half as 0.
 */
#include "board/register_image.h"

#include <bit>

namespace {
bool Inside(int reg) {
    return reg >= 0 && reg < RegisterImage::Size;
}
} // namespace

std::uint16_t RegisterImage::Word(int reg) const {
    return Inside(reg) ? m_words[static_cast<std::size_t>(reg)] : 0;
}

std::int16_t RegisterImage::Signed(int reg) const {
    return static_cast<std::int16_t>(Word(reg));
}

void RegisterImage::SetWord(int reg, std::uint16_t value) {
    if (Inside(reg))
        m_words[static_cast<std::size_t>(reg)] = value;
}

void RegisterImage::Store(int first, std::span<const std::uint16_t> values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        SetWord(first + static_cast<int>(i), values[i]);
}

// The high word is widened to unsigned before the shift, so its top bit becomes the sign without
// signed overflow: two words of 0xFFFF give -1.
std::int32_t RegisterImage::LongLowWordFirst(int lowReg) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Word(lowReg + 1)) << 16 | Word(lowReg));
}

std::uint32_t RegisterImage::LongHighWordFirst(int highReg) const {
    return static_cast<std::uint32_t>(Word(highReg)) << 16 | Word(highReg + 1);
}

float RegisterImage::FloatLowWordFirst(int lowReg) const {
    return std::bit_cast<float>(static_cast<std::uint32_t>(LongLowWordFirst(lowReg)));
}

std::uint32_t RegisterImage::DeviceIdPart(int k) const {
    return static_cast<std::uint32_t>(LongLowWordFirst(Reg::DeviceId + 2 * k));
}

bool RegisterImage::DeviceIdKnown() const {
    return DeviceIdPart(0) != 0 || DeviceIdPart(1) != 0 || DeviceIdPart(2) != 0;
}

int RegisterImage::UserBankCount() const {
    return std::popcount(static_cast<unsigned>(BankFlags() & BankBit::UserBanks));
}

// This is the position of the highest bit, not a count of bits: 0x0300 gives 2, and 0x0400 alone
// gives 3.
int RegisterImage::OtpBankCount() const {
    const unsigned otp = static_cast<unsigned>(BankFlags() & BankBit::OtpBanks) >> 8;
    return static_cast<int>(std::bit_width(otp));
}
