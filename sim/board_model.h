#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>

#include "board/register_map.h"

// The steps a command word starts on the board. Each can be told to fail.
enum class BoardStep : std::uint8_t { DeviceCode, Search, Zero, Span, Correction, Otp };
constexpr int BoardStepCount = 6;

// How the simulated board starts and how fast it works. Times are in
// milliseconds of model time (Step), not of any clock.
struct BoardConfig {
    // The board's identity as three 32-bit values, in the order the program shows them.
    std::array<std::uint32_t, 3> deviceId{0x00470031u, 0x3133510Bu, 0x20383653u};
    std::int16_t firmwareVersion = QuickCalibrationFirmware;
    std::int16_t editionCode = Edition::Kt50;
    std::uint32_t serialNumber = 23050117;
    // Device code reported at power-up; 0 is a board that was never told one.
    std::uint16_t deviceCode = 0;
    // User bank 1 in use, no OTP bank written yet.
    std::uint16_t bankFlags = 0x0002;
    std::uint16_t modeFlags = ModeBit::InputAsIs;
    std::int16_t zeroSetValue = 4000;
    std::int16_t spanSetValue = 20000;
    std::int16_t decimalDivisor = 0;

    // Applied pressure as a fraction of the range: 0 is the zero point, 1 the span point.
    double pressure = 0.0;
    // Peak noise on the measured value, in thousandths of the unit.
    int noise = 2;
    // Time constant with which the output follows a change of pressure; 0 follows at once.
    int followMs = 400;
    // The transmitter's errors, in % of the output span (span set value less
    // zero set value): an offset that the zero step removes, a gain error
    // (at the span point; in proportion below it) that the span step removes,
    // and a nonlinearity of this much at mid-range, following 4 x (1 - x) of
    // the pressure fraction x, that no step removes. 0 0 0 is a perfect transmitter.
    double offsetErrorPct = 0.0;
    double gainErrorPct = 0.0;
    double nonlinearityPct = 0.0;

    // Running time of each step. A device code is taken at once and the ready
    // flag follows after the DeviceCode time.
    std::array<int, BoardStepCount> stepMs{300, 800, 1500, 1500, 1500, 2000};
    // Error code each step ends with; 0 succeeds.
    std::array<std::uint16_t, BoardStepCount> failCodes{};

    std::uint32_t seed = 1;
};

// The calibration board in software: the 290 holding registers and the way
// the board changes them on its own (the live measured value) and in answer
// to the command word in register 190. Plain C++; the caller brings time
// through Step, so a test can step it to any point.
class BoardModel {
public:
    static constexpr int RegisterCount = BoardRegisterCount;
    // Error codes the board reports on its own.
    static constexpr std::uint16_t OtpBanksExhausted = 0x0080;

    explicit BoardModel(const BoardConfig& config = {});

    // Lets elapsedMs of board time pass: the output follows the pressure,
    // a running step finishes when its time is up.
    void Step(int elapsedMs);

    std::uint16_t Register(int reg) const;
    const std::array<std::uint16_t, RegisterCount>& Registers() const { return m_regs; }
    // A write from the line. Register 190 takes the command word; every other
    // register holds what was written. False (and nothing changed) outside 0..289.
    bool WriteRegister(int reg, std::uint16_t value);
    bool WriteRegisters(int first, std::span<const std::uint16_t> values);

    void SetPressure(double fraction);
    double Pressure() const { return m_pressure; }
    void SetNoise(int peak);
    // From now on the step ends failed with this error code; 0 lets it succeed again.
    void FailStep(BoardStep step, std::uint16_t errorCode);
    void SetStepTime(BoardStep step, int ms);

    // The last word written to register 190 and how many were written.
    std::uint16_t LastCommand() const { return m_lastCommand; }
    int CommandCount() const { return m_commandCount; }
    bool Busy() const { return m_op.has_value(); }
    long long ElapsedMs() const { return m_elapsedMs; }

private:
    struct Operation {
        BoardStep step;
        int remainingMs;
    };

    void Command(std::uint16_t word);
    void Begin(BoardStep step);
    void Finish(BoardStep step);
    void SetDeviceCode(std::uint16_t code);
    void UpdateOutput(int elapsedMs);
    // The output the pressure gives once it has settled, errors and all.
    double SettledOutput() const;
    void SetLong(int lowReg, std::uint32_t value);
    void SetFloat(int lowReg, float value);
    float Float(int lowReg) const;
    double SensorVolts(double fraction);
    int Noise();

    BoardConfig m_config;
    std::array<std::uint16_t, RegisterCount> m_regs{};
    std::array<std::uint16_t, BoardStepCount> m_failCodes{};
    std::optional<Operation> m_op;
    double m_pressure = 0.0;
    double m_output = 0.0;
    bool m_offsetRemoved = false;
    bool m_gainRemoved = false;
    std::mt19937 m_random;
    std::uint16_t m_lastCommand = 0;
    int m_commandCount = 0;
    long long m_elapsedMs = 0;
};
