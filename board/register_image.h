#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "board/register_map.h"

// The program's only copy of the board's 290 holding registers: all zero at
// start, never cleared. Reads and writes outside 0..289 are ignored (reads
// give 0), so no index from anywhere can reach past the image.
class RegisterImage {
public:
    static constexpr int Size = BoardRegisterCount;

    std::uint16_t Word(int reg) const;
    std::int16_t Signed(int reg) const;
    void SetWord(int reg, std::uint16_t value);
    // Stores a run of registers; the part that falls outside the image is dropped.
    void Store(int first, std::span<const std::uint16_t> values);
    std::span<const std::uint16_t> Words() const { return m_words; }

    // Two registers as one 32-bit value, in the word order the board uses for each item.
    std::int32_t LongLowWordFirst(int lowReg) const;
    std::uint32_t LongHighWordFirst(int highReg) const;
    float FloatLowWordFirst(int lowReg) const;

    std::int16_t FirmwareVersion() const { return Signed(Reg::FirmwareVersion); }
    std::int16_t EditionCode() const { return Signed(Reg::EditionCode); }
    std::int16_t UnitCode() const { return Signed(Reg::UnitCode); }
    std::int32_t MeasuredValue() const { return LongLowWordFirst(Reg::MeasuredValue); }
    std::uint32_t BoardSerialNumber() const { return LongHighWordFirst(Reg::BoardSerialNumber); }
    std::int16_t BoardDeviceCode() const { return Signed(Reg::BoardDeviceCode); }
    std::int16_t ZeroSetValue() const { return Signed(Reg::ZeroSetValue); }
    std::int16_t SpanSetValue() const { return Signed(Reg::SpanSetValue); }
    std::uint16_t ErrorCode() const { return Word(Reg::ErrorCode); }
    std::uint16_t StepFlags() const { return Word(Reg::StepFlags); }
    std::uint16_t OperationStatus() const { return Word(Reg::OperationStatus); }
    std::uint16_t BankFlags() const { return Word(Reg::BankFlags); }
    std::int16_t DecimalDivisor() const { return Signed(Reg::DecimalDivisor); }
    std::uint16_t ModeFlags() const { return Word(Reg::ModeFlags); }
    float VinZero() const { return FloatLowWordFirst(Reg::VinZero); }
    float VinSpan() const { return FloatLowWordFirst(Reg::VinSpan); }
    float ScaleFactor() const { return FloatLowWordFirst(Reg::ScaleFactor); }
    std::int16_t TypeCodeFallback() const { return Signed(Reg::TypeCodeFallback); }
    std::int16_t TypeCode() const { return Signed(Reg::TypeCode); }

    // Part k (0..2) of the device identity: word(53+2k) x 65536 + word(52+2k).
    std::uint32_t DeviceIdPart(int k) const;
    bool DeviceIdKnown() const;

    // Set bits among BankFlags bits 1..6.
    int UserBankCount() const;
    // Highest set bit among BankFlags bits 8..11, counted from 1; 0 when none.
    int OtpBankCount() const;

private:
    std::array<std::uint16_t, Size> m_words{};
};
