/*
 * Simulates a pressure controller that is driven by text commands and by model time. Handle splits
 * a line into header and parameter and passes them to Command, which answers, changes the state or
 * queues an error. Errors are not answered directly; they wait in the queue until SYST:ERR? reads
 * them or *CLS empties it. Step moves the pressure towards the target that the commands have set.
 * Nothing here locks, so callers on several threads must take turns.
 */
#include "sim/pressure_controller.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::string_view NoError = "0,\"No error\"";
constexpr std::string_view UndefinedHeader = "-113,\"Undefined header\"";
constexpr std::string_view OutOfRange = "-222,\"Data out of range\"";
constexpr std::string_view NumericDataError = "-120,\"Numeric data error\"";
constexpr std::string_view MissingParameter = "-109,\"Missing parameter\"";
constexpr std::string_view IllegalParameter = "-224,\"Illegal parameter value\"";
constexpr std::string_view SettingsConflict = "-221,\"Settings conflict\"";
constexpr std::string_view InputOverrun = "-363,\"Input buffer overrun\"";
constexpr std::string_view QueueOverflow = "-350,\"Queue overflow\"";

// A carriage return is stripped only at the end, where a CR LF line leaves it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool SameWord(std::string_view a, std::string_view b) {
    // The casts matter: toupper is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// from_chars takes no leading plus, so it is removed first. The whole text must be a number:
// "12kPa" fails, and so do "inf" and "nan", which from_chars would accept.
std::optional<double> Number(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

PressureController::PressureController(const ControllerConfig& config)
    : m_config(config), m_random(config.seed) {
    m_config.fullScale = std::max(0.0, config.fullScale);
    m_config.slewPerSecond = std::max(0.0, config.slewPerSecond);
    m_config.settleMs = std::max(0, config.settleMs);
    m_config.settleNoise = std::max(0.0, config.settleNoise);
    // Comes after the limits are cleaned up, because it clamps to fullScale.
    SetPressure(config.pressure);
}

void PressureController::Step(int elapsedMs) {
    if (elapsedMs <= 0)
        return;
    // Model time runs on even while the output is off and the pressure holds.
    m_elapsedMs += elapsedMs;
    if (!m_outputOn && !m_venting)
        return;
    const double target = Target();
    double leftMs = elapsedMs;
    // Far from the target the pressure slews; the last stretch (as long as the
    // slew covers in settleMs) it closes exponentially, at the slew rate at first.
    const double band = m_config.slewPerSecond * m_config.settleMs / 1000.0;
    const double gap = target - m_pressure;
    const double direction = gap > 0 ? 1.0 : -1.0;
    if (std::abs(gap) > band) {
        if (m_config.slewPerSecond <= 0.0)
            return;
        // With the default 400 a second and 200 ms the band is 80. From 0 to a set point of 500 in
        // a step of 1200 ms, slewing to 420 takes 1050 ms; the remaining 150 ms close the gap
        // exponentially to about 37.8, giving 462.2.
        const double slewMs = (std::abs(gap) - band) / m_config.slewPerSecond * 1000.0;
        if (slewMs >= leftMs) {
            m_pressure += direction * m_config.slewPerSecond * leftMs / 1000.0;
            return;
        }
        m_pressure = target - direction * band;
        leftMs -= slewMs;
    }
    if (m_config.settleMs <= 0)
        m_pressure = target;
    else
        m_pressure = target - (target - m_pressure) * std::exp(-leftMs / m_config.settleMs);
}

// Venting leaves the set point untouched, so switching the output on later returns to it.
double PressureController::Target() const {
    return m_venting ? 0.0 : m_setPoint;
}

void PressureController::SetPressure(double pressure) {
    // A NaN would pass through clamp and spoil every later step, so values that are not finite are
    // ignored.
    if (std::isfinite(pressure))
        m_pressure = std::clamp(pressure, 0.0, m_config.fullScale);
}

std::optional<std::string> PressureController::Handle(std::string_view line) {
    // Checked before parsing, so a silent controller changes no state and queues no error.
    if (m_config.silent)
        return std::nullopt;
    line = Trim(line);
    std::optional<std::string> answer;
    if (line.empty())
        return answer;
    const std::size_t space = line.find_first_of(" \t");
    // Without a parameter, space is npos and substr takes the whole line.
    std::string_view header = line.substr(0, space);
    const std::string_view parameter =
        space == std::string_view::npos ? std::string_view{} : Trim(line.substr(space));
    if (header.starts_with(':'))
        header.remove_prefix(1);
    Command(header, parameter, answer);
    return answer;
}

void PressureController::Command(std::string_view header, std::string_view parameter,
                                 std::optional<std::string>& answer) {
    const bool query = header.ends_with('?');
    if (query && !parameter.empty()) {
        QueueError(std::string(UndefinedHeader));
        return;
    }
    if (SameWord(header, "*IDN?")) {
        answer = std::string(Identity);
    } else if (SameWord(header, "SENS:PRES?")) {
        char text[64];
        std::snprintf(text, sizeof text, ":SENS:PRES %.3f", Reading());
        answer = text;
    } else if (SameWord(header, "SYST:ERR?")) {
        if (m_errors.empty()) {
            answer = std::string(NoError);
        } else {
            // Copied out before the pop; each query removes one error, oldest first.
            answer = m_errors.front();
            m_errors.pop_front();
        }
    } else if (SameWord(header, "*CLS") && parameter.empty()) {
        m_errors.clear();
    } else if (SameWord(header, "SOUR:PRES:LEV:IMM:AMPL")) {
        TakeSetPoint(parameter);
    } else if (SameWord(header, "OUTP:STAT")) {
        if (parameter.empty())
            QueueError(std::string(MissingParameter));
        else if (SameWord(parameter, "ON") || parameter == "1") {
            // Output and venting are never on together: each command that starts one ends the
            // other.
            m_outputOn = true;
            m_venting = false;
        } else if (SameWord(parameter, "OFF") || parameter == "0")
            m_outputOn = false;
        else
            QueueError(std::string(IllegalParameter));
    } else if (SameWord(header, "SOUR:PRES:LEV:IMM:AMPL:VENT")) {
        if (parameter.empty())
            QueueError(std::string(MissingParameter));
        else if (parameter == "1") {
            m_venting = true;
            m_outputOn = false;
        } else if (parameter != "0")
            QueueError(std::string(IllegalParameter));
    } else {
        QueueError(std::string(UndefinedHeader));
    }
}

void PressureController::TakeSetPoint(std::string_view parameter) {
    if (parameter.empty()) {
        QueueError(std::string(MissingParameter));
        return;
    }
    const std::optional<double> value = Number(parameter);
    if (!value) {
        QueueError(std::string(NumericDataError));
        return;
    }
    // Both limits are allowed. The range is checked before refuseSetPoints, so a controller that
    // refuses set points still reports a bad value as out of range. After any error the old set
    // point stays.
    if (*value < 0.0 || *value > m_config.fullScale) {
        QueueError(std::string(OutOfRange));
        return;
    }
    if (m_config.refuseSetPoints) {
        QueueError(std::string(SettingsConflict));
        return;
    }
    m_setPoint = *value;
}

void PressureController::LineTooLong() {
    if (!m_config.silent)
        QueueError(std::string(InputOverrun));
}

void PressureController::QueueError(std::string error) {
    // The 17th error overwrites the 16th with the overflow entry, and later ones do the same until
    // a read makes room.
    if (m_errors.size() < MaxQueuedErrors) {
        m_errors.push_back(std::move(error));
        return;
    }
    // A full queue keeps its oldest errors and says in its last place that more were lost.
    m_errors.back() = std::string(QueueOverflow);
}

double PressureController::Reading() {
    if (m_config.settleNoise <= 0.0)
        return m_pressure;
    std::uniform_real_distribution<double> spread(-m_config.settleNoise, m_config.settleNoise);
    // The noise is added to the answer only and never to m_pressure, so it does not build up; a
    // reading near 0 can come out slightly negative.
    return m_pressure + spread(m_random);
}
