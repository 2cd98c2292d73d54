#pragma once

#include <cstdint>

// The calibration board's register map: what the program and the simulated
// board agree on. Register numbers are Modbus register addresses (0-based, as
// they travel in the PDU) and indexes in the register image.

// The board's size: holding registers 0..289.
constexpr int BoardRegisterCount = 290;

// The board answers at this Modbus address, and only there.
constexpr std::uint16_t BoardSlaveAddress = 1;

// Registers of the board that the program interprets.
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

// Values of EditionCode: which board this is. Each names itself in the
// window caption.
namespace Edition {
constexpr std::int16_t FactoryTest = 5100;
constexpr std::int16_t Kt50 = 5101;
constexpr std::int16_t Rb220 = 5102;
constexpr std::int16_t AllSeries = 5199;
constexpr std::int16_t Vz650 = 31000;
// EditionCode / 100 (whole part): the family whose board-calibration dialog the settings menu opens.
constexpr int KtFamily = 51;
constexpr int Vz650Family = 310;
constexpr int Vz650EarlyFamily = 300;
} // namespace Edition

// FirmwareVersion (x 100) from which a factory-test or KT50 board offers quick calibration.
constexpr std::int16_t QuickCalibrationFirmware = 325;

// Bits of BoardDeviceCode.
namespace DeviceCodeBit {
// The output type can be written once only (H-A7): the main window warns of it.
constexpr std::uint16_t OneWriteOnly = 0x20;
} // namespace DeviceCodeBit

// Bits of ModeFlags. The program toggles InputAsIs and QuickCalibration and
// never changes QuickCalibrationMarked.
namespace ModeBit {
constexpr std::uint16_t InputAsIs = 0x01;        // set: input polarity as it is; clear: inverted
constexpr std::uint16_t QuickCalibration = 0x02; // set: quick calibration; clear: normal calibration
constexpr std::uint16_t QuickCalibrationMarked =
    0x04; // the board's own: with QuickCalibration the button is red
} // namespace ModeBit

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
constexpr std::uint16_t UserBanks = 0x007E;    // bits 1..6: user banks in use
constexpr std::uint16_t OtpBanks = 0x0F00;     // bits 8..11: OTP banks written, lowest first
constexpr std::uint16_t FirstOtpBank = 0x0100; // bit 8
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
