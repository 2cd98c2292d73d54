/*
 * Simulates the board as an array of registers that changes with model time and with the command
 * words written to it. Command picks a step, Begin marks it as running, and Finish writes its
 * results or its error code; Step calls Finish when the time is up, Begin does so itself when the
 * step takes none. One operation at most is pending, and a new command drops it without results.
 * No clock is read and no lock taken, so threads that share a model must do their own locking.
 */
#include "sim/board_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "board/register_map.h"

namespace {

// Registers the board fills in itself beyond the named ones, so that the data
// views show a board and not a blank page.
constexpr int HardwareRevision = 47;
constexpr int ParameterBlock = 70; // 70..119: board parameters
constexpr int RunningBits = StepBit::Running;

// The sensor bridge: output at no pressure and its change over the range, in volts.
constexpr double SensorOffsetVolts = 0.00123;
constexpr double SensorSpanVolts = 0.01730;

bool IsVoltageOutput(int outputCode) {
    switch (outputCode) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 39:
        return true;
    default:
        return false;
    }
}

// Gives 0 for a step without a running flag, so that the OR in Begin and the masking in Finish
// leave the step flags as they are.
std::uint16_t RunningBit(BoardStep step) {
    switch (step) {
    case BoardStep::Zero:
        return 0x01;
    case BoardStep::Span:
        return 0x04;
    case BoardStep::Correction:
        return 0x10;
    default:
        return 0;
    }
}

std::uint16_t DoneBit(BoardStep step) {
    switch (step) {
    case BoardStep::Zero:
        return StepBit::ZeroDone;
    case BoardStep::Span:
        return StepBit::SpanDone;
    case BoardStep::Correction:
        return StepBit::CorrectionDone;
    default:
        return 0;
    }
}

// A step makes the results of the steps after it stale.
std::uint16_t DoneBitsFrom(BoardStep step) {
    // Begin clears these bits before the step runs, so a step that fails or is replaced leaves its
    // own result and the later ones marked as not done.
    switch (step) {
    case BoardStep::Zero:
        return StepBit::ZeroDone | StepBit::SpanDone | StepBit::CorrectionDone;
    case BoardStep::Span:
        return StepBit::SpanDone | StepBit::CorrectionDone;
    case BoardStep::Correction:
        return StepBit::CorrectionDone;
    default:
        return 0;
    }
}

} // namespace

BoardModel::BoardModel(const BoardConfig& config)
    : m_config(config), m_failCodes(config.failCodes), m_pressure(config.pressure), m_random(config.seed) {
    m_regs[Reg::FirmwareVersion] = static_cast<std::uint16_t>(config.firmwareVersion);
    m_regs[HardwareRevision] = 2;
    for (int k = 0; k < 3; ++k)
        SetLong(Reg::DeviceId + 2 * k, config.deviceId[static_cast<std::size_t>(k)]);
    m_regs[Reg::EditionCode] = static_cast<std::uint16_t>(config.editionCode);
    for (int i = 0; i < 50; ++i)
        m_regs[static_cast<std::size_t>(ParameterBlock + i)] = static_cast<std::uint16_t>(100 + 7 * i);
    // High word first, the reverse of SetLong: 23050117 is stored as 351 and then 46981.
    m_regs[Reg::BoardSerialNumber] = static_cast<std::uint16_t>(config.serialNumber >> 16);
    m_regs[Reg::BoardSerialNumber + 1] = static_cast<std::uint16_t>(config.serialNumber & 0xFFFF);
    m_regs[Reg::ZeroSetValue] = static_cast<std::uint16_t>(config.zeroSetValue);
    m_regs[Reg::SpanSetValue] = static_cast<std::uint16_t>(config.spanSetValue);
    m_regs[Reg::BankFlags] = config.bankFlags;
    if ((config.bankFlags & BankBit::OtpBanks) == BankBit::OtpBanks)
        m_regs[Reg::StepFlags] |= StepBit::OtpRefused;
    m_regs[Reg::DecimalDivisor] = static_cast<std::uint16_t>(config.decimalDivisor);
    m_regs[Reg::ModeFlags] = config.modeFlags;
    // A code known at power-up is ready at once: it goes round Command, takes no step time and is
    // not counted as a command.
    if (config.deviceCode != 0) {
        SetDeviceCode(config.deviceCode);
        m_regs[Reg::BankFlags] |= BankBit::Ready;
    }
    m_config.followMs = std::max(0, config.followMs);
    // Power-up: the output has settled on the applied pressure.
    m_output = SettledOutput();
    // No time passes and the output is already on its target, so this only puts the first value
    // into the register.
    UpdateOutput(0);
}

// The output moves before a step finishes, so an offset or gain error removed by Finish shows in
// the measured value only from the next update on. Time left over after a step ends is not carried
// into anything else.
void BoardModel::Step(int elapsedMs) {
    if (elapsedMs < 0)
        elapsedMs = 0;
    m_elapsedMs += elapsedMs;
    UpdateOutput(elapsedMs);
    if (m_op) {
        m_op->remainingMs -= elapsedMs;
        if (m_op->remainingMs <= 0) {
            // Copied out first, because the reset destroys the operation that holds it.
            const BoardStep step = m_op->step;
            m_op.reset();
            Finish(step);
        }
    }
}

std::uint16_t BoardModel::Register(int reg) const {
    if (reg < 0 || reg >= RegisterCount)
        return 0;
    return m_regs[static_cast<std::size_t>(reg)];
}

bool BoardModel::WriteRegister(int reg, std::uint16_t value) {
    if (reg < 0 || reg >= RegisterCount)
        return false;
    // Stored before anything reacts, since UpdateOutput reads the set values from the array. With
    // a time constant, its call with zero time leaves the output where it is, and later Step calls
    // bring it to the new target.
    m_regs[static_cast<std::size_t>(reg)] = value;
    if (reg == Reg::CommandRegister)
        Command(value);
    else if (reg == Reg::ZeroSetValue || reg == Reg::SpanSetValue)
        UpdateOutput(0);
    return true;
}

// The whole range is checked before the first write, so a refused block changes nothing: five
// values from 285 fit, six do not. The writes then go in rising order, and a command word inside
// the block acts before the registers behind it are set.
bool BoardModel::WriteRegisters(int first, std::span<const std::uint16_t> values) {
    const long long last = static_cast<long long>(first) + static_cast<long long>(values.size());
    if (first < 0 || last > RegisterCount)
        return false;
    for (std::size_t i = 0; i < values.size(); ++i)
        WriteRegister(first + static_cast<int>(i), values[i]);
    return true;
}

void BoardModel::SetPressure(double fraction) {
    if (std::isfinite(fraction))
        m_pressure = fraction;
}

void BoardModel::SetNoise(int peak) {
    m_config.noise = std::max(0, peak);
}

// Finish looks the code up, so this also reaches a step that is already running. A time set by
// SetStepTime is read in Begin and counts from the next start.
void BoardModel::FailStep(BoardStep step, std::uint16_t errorCode) {
    m_failCodes[static_cast<std::size_t>(step)] = errorCode;
}

void BoardModel::SetStepTime(BoardStep step, int ms) {
    m_config.stepMs[static_cast<std::size_t>(step)] = std::max(0, ms);
}

void BoardModel::Command(std::uint16_t word) {
    m_lastCommand = word;
    ++m_commandCount;
    // The top four bits mark this command and the lower twelve carry the code, so the subtraction
    // leaves 0 to 0x0FFF.
    if ((word & 0xF000) == Cmd::SetDeviceCode) {
        SetDeviceCode(static_cast<std::uint16_t>(word - Cmd::SetDeviceCode));
        m_regs[Reg::BankFlags] &= static_cast<std::uint16_t>(~BankBit::Ready);
        Begin(BoardStep::DeviceCode);
        return;
    }
    switch (word) {
    case Cmd::Search:
        Begin(BoardStep::Search);
        break;
    case Cmd::Zero:
        Begin(BoardStep::Zero);
        break;
    case Cmd::Span:
        Begin(BoardStep::Span);
        break;
    case Cmd::Correction:
        Begin(BoardStep::Correction);
        break;
    case Cmd::WriteOtp:
        Begin(BoardStep::Otp);
        break;
    default:
        // A word the board does not know is held in the register and does nothing.
        break;
    }
}

void BoardModel::Begin(BoardStep step) {
    // A new command replaces whatever was running.
    m_regs[Reg::StepFlags] &= static_cast<std::uint16_t>(~RunningBits);
    m_regs[Reg::StepFlags] &= static_cast<std::uint16_t>(~DoneBitsFrom(step));
    m_regs[Reg::StepFlags] |= RunningBit(step);
    // A device code reports through the Ready flag; the status and error of the step before it
    // stay readable unless it fails itself.
    if (step != BoardStep::DeviceCode) {
        m_regs[Reg::OperationStatus] = OpStatus::Running;
        m_regs[Reg::ErrorCode] = 0;
    }
    const int ms = m_config.stepMs[static_cast<std::size_t>(step)];
    m_op = Operation{step, ms};
    if (ms <= 0) {
        m_op.reset();
        Finish(step);
    }
}

void BoardModel::Finish(BoardStep step) {
    m_regs[Reg::StepFlags] &= static_cast<std::uint16_t>(~RunningBit(step));
    std::uint16_t error = m_failCodes[static_cast<std::size_t>(step)];
    // A code set by FailStep takes precedence over the board's own refusal.
    if (step == BoardStep::Otp && error == 0 &&
        (m_regs[Reg::BankFlags] & BankBit::OtpBanks) == BankBit::OtpBanks)
        error = OtpBanksExhausted;
    if (error != 0) {
        m_regs[Reg::OperationStatus] = OpStatus::Failed;
        m_regs[Reg::ErrorCode] = error;
        return;
    }
    switch (step) {
    case BoardStep::DeviceCode:
        m_regs[Reg::BankFlags] |= BankBit::Ready;
        return;
    case BoardStep::Search:
        break;
    case BoardStep::Zero:
        SetFloat(Reg::VinZero, static_cast<float>(SensorVolts(0.0)));
        m_offsetRemoved = true;
        break;
    case BoardStep::Span:
    case BoardStep::Correction: {
        if (step == BoardStep::Span) {
            SetFloat(Reg::VinSpan, static_cast<float>(SensorVolts(1.0)));
            m_gainRemoved = true;
        }
        // The factor is output span per millivolt. Without noise and with set values 4000 and
        // 20000 it is 16000 / 17.3, about 924.9, and the correction makes it about 926.2. Both
        // steps start from the stored voltages, so repeated corrections do not add up.
        const double inputMv =
            (static_cast<double>(Float(Reg::VinSpan)) - static_cast<double>(Float(Reg::VinZero))) * 1000.0;
        const double outputSpan = static_cast<std::int16_t>(m_regs[Reg::SpanSetValue]) -
                                  static_cast<std::int16_t>(m_regs[Reg::ZeroSetValue]);
        // With both voltages still zero there is nothing to divide by, and the factor becomes 0.
        double scale = std::abs(inputMv) > 1e-6 ? outputSpan / inputMv : 0.0;
        // The correction trims the factor found by the span step by a little.
        if (step == BoardStep::Correction)
            scale *= 1.0015;
        SetFloat(Reg::ScaleFactor, static_cast<float>(scale));
        break;
    }
    case BoardStep::Otp: {
        // Takes the first clear bank bit. The loop relies on the check above, which has turned
        // away a board with all its OTP banks written.
        std::uint16_t bank = BankBit::FirstOtpBank;
        while ((m_regs[Reg::BankFlags] & bank) != 0)
            bank = static_cast<std::uint16_t>(bank << 1);
        m_regs[Reg::BankFlags] |= bank;
        // Writing the last bank still succeeds; the flag announces that the next attempt will be
        // refused.
        if ((m_regs[Reg::BankFlags] & BankBit::OtpBanks) == BankBit::OtpBanks)
            m_regs[Reg::StepFlags] |= StepBit::OtpRefused;
        break;
    }
    }
    m_regs[Reg::StepFlags] |= DoneBit(step);
    m_regs[Reg::OperationStatus] = OpStatus::Done;
}

// The Ready flag is left to the caller. Code 0x0302 gives the fallback 0x0300, and its low byte 2
// selects unit code 1.
void BoardModel::SetDeviceCode(std::uint16_t code) {
    m_regs[Reg::BoardDeviceCode] = code;
    m_regs[Reg::TypeCode] = code;
    m_regs[Reg::TypeCodeFallback] = static_cast<std::uint16_t>(code & 0xFF00);
    m_regs[Reg::UnitCode] = IsVoltageOutput(code & 0xFF) ? 1 : 0;
}

// Set values are signed, so 0xFFFF counts as -1. With 4000 and 20000, half pressure and 1 %
// nonlinearity as the only error, the result is 4000 + 0.51 * 16000 = 12160. Pressures outside 0
// to 1 are carried on by the same formula.
double BoardModel::SettledOutput() const {
    const double zero = static_cast<std::int16_t>(m_regs[Reg::ZeroSetValue]);
    const double span = static_cast<std::int16_t>(m_regs[Reg::SpanSetValue]);
    const double x = m_pressure;
    double errorPct = m_config.nonlinearityPct * 4.0 * x * (1.0 - x);
    if (!m_offsetRemoved)
        errorPct += m_config.offsetErrorPct;
    if (!m_gainRemoved)
        errorPct += m_config.gainErrorPct * x;
    return zero + (x + errorPct / 100.0) * (span - zero);
}

// Covers a share of the remaining distance that depends on the time passed: about 63 % after one
// time constant. For a steady target, many short calls end where one long call does.
void BoardModel::UpdateOutput(int elapsedMs) {
    const double target = SettledOutput();
    if (m_config.followMs <= 0)
        m_output = target;
    else
        m_output +=
            (target - m_output) * (1.0 - std::exp(-static_cast<double>(elapsedMs) / m_config.followMs));
    // Noise goes into the register only, never into m_output, so it cannot build up from call to
    // call.
    const double value = std::round(m_output) + Noise();
    // Converting a double outside the 32-bit range to an integer is undefined, hence the limits
    // first.
    const double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
    SetLong(Reg::MeasuredValue, static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped)));
}

// Low word first: 0x12345678 puts 0x5678 in lowReg and 0x1234 in the next. Neither index is
// checked, so lowReg + 1 must be a valid register.
void BoardModel::SetLong(int lowReg, std::uint32_t value) {
    m_regs[static_cast<std::size_t>(lowReg)] = static_cast<std::uint16_t>(value & 0xFFFF);
    m_regs[static_cast<std::size_t>(lowReg + 1)] = static_cast<std::uint16_t>(value >> 16);
}

void BoardModel::SetFloat(int lowReg, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    SetLong(lowReg, bits);
}

float BoardModel::Float(int lowReg) const {
    const std::uint32_t bits = static_cast<std::uint32_t>(m_regs[static_cast<std::size_t>(lowReg + 1)])
                                   << 16 |
                               m_regs[static_cast<std::size_t>(lowReg)];
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double BoardModel::SensorVolts(double fraction) {
    // Sensor noise is a few microvolts for each thousandth of output noise.
    return SensorOffsetVolts + SensorSpanVolts * fraction + Noise() * 2e-6;
}

// Each draw advances the generator, so a run repeats only with the same seed and the same order of
// calls.
int BoardModel::Noise() {
    if (m_config.noise <= 0)
        return 0;
    std::uniform_int_distribution<int> spread(-m_config.noise, m_config.noise);
    return spread(m_random);
}
