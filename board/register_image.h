#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// Registers of the calibration board that the program interprets. The number
// is the Modbus register address (0-based, as it travels in the PDU) and the
// index in the image.
namespace Reg {
constexpr int FirmwareVersion = 46;    // signed, version x 100
constexpr int DeviceId = 52;           // 52..57, three 32-bit parts, low word first
constexpr int EditionCode = 66;        // signed
constexpr int UnitCode = 125;          // signed
constexpr int MeasuredValue = 132;     // 132..133 signed 32-bit, 132 low word
constexpr int BoardSerialNumber = 134; // 134..135 unsigned 32-bit, 134 HIGH word
constexpr int BoardDeviceCode = 137;   // signed
constexpr int ZeroSetValue = 138;      // signed, x 1000
constexpr int SpanSetValue = 139;      // signed, x 1000
constexpr int ErrorCode = 142;
constexpr int StepFlags = 143;
constexpr int OperationStatus = 144;
constexpr int BankFlags = 145;
constexpr int DecimalDivisor = 149;  // signed
constexpr int CommandRegister = 190; // written only
constexpr int ModeFlags = 197;
constexpr int VinZero = 204;          // float, 204 low word
constexpr int VinSpan = 206;          // float, 206 low word
constexpr int ScaleFactor = 208;      // float, 208 low word
constexpr int TypeCodeFallback = 280; // signed
constexpr int TypeCode = 281;         // signed
} // namespace Reg

// Values of OperationStatus.
namespace OpStatus {
constexpr std::uint16_t Running = 0x1000;
constexpr std::uint16_t Done = 0x2000;
constexpr std::uint16_t Failed = 0x4000;
} // namespace OpStatus

// Bits of StepFlags.
namespace StepBit {
constexpr std::uint16_t Running = 0x15; // bits 0, 2, 4 together
constexpr std::uint16_t ZeroDone = 0x02;
constexpr std::uint16_t SpanDone = 0x08;
constexpr std::uint16_t CorrectionDone = 0x20;
constexpr std::uint16_t OtpRefused = 0x80;
} // namespace StepBit

// Bits of BankFlags.
namespace BankBit {
constexpr std::uint16_t Ready = 0x8000;
} // namespace BankBit

// Board command words, written to CommandRegister.
namespace Cmd {
constexpr std::uint16_t SetDeviceCode = 0x3000; // + device code
constexpr std::uint16_t Search = 0x4001;
constexpr std::uint16_t WriteOtp = 0x4003;
constexpr std::uint16_t Zero = 0x5000;
constexpr std::uint16_t Span = 0x6000;
constexpr std::uint16_t Correction = 0x7000;
} // namespace Cmd

// The program's only copy of the board's 290 holding registers: all zero at
// start, never cleared. Reads and writes outside 0..289 are ignored (reads
// give 0), so no index from anywhere can reach past the image.
class RegisterImage {
public:
    static constexpr int Size = 290;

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
    // 24 upper-case hex digits, registers 53, 52, 55, 54, 57, 56.
    std::string DeviceIdText() const;

    // Set bits among BankFlags bits 1..6.
    int UserBankCount() const;
    // Highest set bit among BankFlags bits 8..11, counted from 1; 0 when none.
    int OtpBankCount() const;

private:
    std::array<std::uint16_t, Size> m_words{};
};
