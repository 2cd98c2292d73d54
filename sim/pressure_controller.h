#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>

// How the simulated pressure controller starts and moves. Pressures are in
// the controller's unit (kPa), times in milliseconds of model time (Step).
struct ControllerConfig {
    // The highest set point it takes; the transmitter's span point.
    double fullScale = 1600.0;
    // The pressure at power-up; the set point is 0 and the output off.
    double pressure = 0.0;
    // Speed of the pressure on its way to the set point, units a second.
    double slewPerSecond = 400.0;
    // Time constant of the last approach to the set point: the pressure slews
    // until it is slewPerSecond x settleMs / 1000 away, then closes in
    // exponentially (at the same speed at first).
    int settleMs = 200;
    // Peak noise of a reading, in the unit.
    double settleNoise = 0.02;
    // A controller that is off or on another line: takes no command, answers nothing.
    bool silent = false;
    // A controller that refuses every set point with an error.
    bool refuseSetPoints = false;
    std::uint32_t seed = 1;
};

// The electronic pressure controller in software: a line-based ASCII
// protocol (SCPI style), its error queue and the pressure it makes. Plain
// C++; the caller brings time through Step, so a test can step it to any point.
//
//   *IDN?                              -> DVK3E-SIM,PC-1,0001,1.0
//   :SOUR:PRES:LEV:IMM:AMPL <number>   set point; refused (error queued) below 0 or above full scale
//   :OUTP:STAT ON|OFF (or 1|0)         output on: the pressure goes to the set point;
//                                      off: it holds where it is
//   :SOUR:PRES:LEV:IMM:AMPL:VENT 1     vent: to 0 at the slew rate, output off (VENT 0 does nothing)
//   :SENS:PRES?                        -> :SENS:PRES 123.456
//   :SYST:ERR?                         -> 0,"No error" or the oldest error, e.g. -222,"Data out of range"
//   *CLS                               empties the error queue
// Headers are read without regard to case, the leading colon may be left
// out; anything else queues -113,"Undefined header".
class PressureController {
public:
    static constexpr std::string_view Identity = "DVK3E-SIM,PC-1,0001,1.0";
    // A command line longer than this is thrown away with an error.
    static constexpr std::size_t MaxLineBytes = 256;
    static constexpr std::size_t MaxQueuedErrors = 16;

    explicit PressureController(const ControllerConfig& config = {});

    // Lets elapsedMs of model time pass: the pressure moves.
    void Step(int elapsedMs);

    // One command line without its line end; the answer without its line
    // end, or nothing for a command that is not answered.
    std::optional<std::string> Handle(std::string_view line);
    // A line longer than MaxLineBytes came in and was thrown away.
    void LineTooLong();

    // The pressure the transmitter sees, without the reading's noise.
    double Pressure() const { return m_pressure; }
    // Puts the pressure there at once (a hand pump on the manifold); with the
    // output on, the controller then brings it back to the set point.
    void SetPressure(double pressure);
    double SetPoint() const { return m_setPoint; }
    bool OutputOn() const { return m_outputOn; }
    bool Venting() const { return m_venting; }
    const ControllerConfig& Config() const { return m_config; }
    std::size_t QueuedErrors() const { return m_errors.size(); }
    long long ElapsedMs() const { return m_elapsedMs; }

private:
    void QueueError(std::string error);
    void Command(std::string_view header, std::string_view parameter, std::optional<std::string>& answer);
    void TakeSetPoint(std::string_view parameter);
    double Target() const;
    double Reading();

    ControllerConfig m_config;
    double m_pressure = 0.0;
    double m_setPoint = 0.0;
    bool m_outputOn = false;
    bool m_venting = false;
    std::deque<std::string> m_errors;
    std::mt19937 m_random;
    long long m_elapsedMs = 0;
};
