/*
 * Turns the controller's keys into parameters plus a verdict, reading on after a bad value so that
 * the note can name more than the first. ReadControllerSettings gathers and judges,
 * ControllerPressureScale derives the scale from its result, and ControllerValues goes the other
 * way, from parameters to key and value pairs. Two judgements run side by side: the note names
 * what could not be used, while usable falls only for values the controller cannot do without.
 */
#include "settings/controller_settings.h"

#include <cmath>

#include "settings/settings_values.h"

namespace {

// Only ASCII passes, whatever the locale, so the byte count compared with the limit is also the
// character count.
bool IsUsableUnit(std::string_view unit) {
    if (unit.empty() || unit.size() > PressureUnitMaxLength)
        return false;
    for (const char c : unit) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != ' ')
            return false;
    }
    return true;
}

} // namespace

std::optional<double> ParsePressureFullScale(std::string_view text) {
    const auto value = ParsePlainDecimal(text);
    if (!value || !(*value > 0))
        return std::nullopt;
    return value;
}

// The unit is tested again here because a setting with a bad unit still carries that text and may
// still be usable; the answer is then a default PressureScale.
PressureScale ControllerPressureScale(const ControllerSetting& setting) {
    const ControllerParameters& config = setting.config;
    if (!(config.fullScale > 0) || !IsUsableUnit(config.unit))
        return {};
    return PressureScale{config.fullScale, config.unit};
}

// Works without a port too, since the range and unit are read whether or not a controller is
// configured.
PressureScale ReadPressureScale(const SettingsFile& file) {
    return ControllerPressureScale(ReadControllerSettings(file));
}

ControllerSetting ReadControllerSettings(const SettingsFile& file, const ControllerOverrides& overrides) {
    ControllerSetting setting;
    ControllerParameters& config = setting.config;
    std::string bad;
    // Builds the list piece by piece: two names A and B give " (A, B", and the closing bracket is
    // added when the note is made.
    const auto note = [&bad](std::string_view name) {
        bad += bad.empty() ? " (" : ", ";
        bad += name;
    };
    config.port = overrides.port.empty() ? ReadText(file, Key::ControllerPort) : overrides.port;
    setting.configured = !config.port.empty();

    const auto readInt = [&](const IntKey& key) {
        if (IsUnusable(file, key))
            note(key.name);
        return static_cast<int>(ReadInt(file, key));
    };
    config.line.baud = readInt(Key::ControllerBaudRate);
    config.line.dataBits = readInt(Key::ControllerDataBits);
    config.line.stopBits = readInt(Key::ControllerStopBits);
    config.holdSeconds = readInt(Key::ControllerHoldSeconds);
    config.timeoutMs = readInt(Key::ControllerTimeoutMs);
    const std::string parity = ReadText(file, Key::ControllerParity);
    // Clearing bit 0x20 makes an ASCII letter upper case: 'e' is 0x65 and becomes 0x45, 'E'. On
    // other text the parity keeps the value it was constructed with.
    if (parity == "N" || parity == "n" || parity == "E" || parity == "e" || parity == "O" || parity == "o")
        config.line.parity = static_cast<char>(parity[0] & ~0x20);
    else
        note(Key::ControllerParity.name);

    ControllerCommands& commands = config.commands;
    commands.setPoint = ReadText(file, Key::ControllerSetPoint);
    commands.outputOn = ReadText(file, Key::ControllerOutputOn);
    commands.outputOff = ReadText(file, Key::ControllerOutputOff);
    commands.vent = ReadText(file, Key::ControllerVent);
    commands.readPressure = ReadText(file, Key::ControllerReadPressure);
    commands.identify = ReadText(file, Key::ControllerIdentify);
    commands.errorQuery = ReadText(file, Key::ControllerErrorQuery);
    config.unit = ReadText(file, Key::ControllerUnit);
    if (!IsUsableUnit(config.unit))
        note(Key::ControllerUnit.name);

    bool usable = true;
    // Without a set point command or a reading nothing can be done; without
    // the range or the band nothing may be.
    if (commands.setPoint.empty()) {
        note(Key::ControllerSetPoint.name);
        usable = false;
    }
    if (commands.readPressure.empty()) {
        note(Key::ControllerReadPressure.name);
        usable = false;
    }
    // An override above 0 wins before the file's text is looked at, so a bad FullScale there is
    // neither noted nor held against the controller.
    if (overrides.fullScale > 0) {
        config.fullScale = overrides.fullScale;
    } else if (const auto fullScale = ParsePressureFullScale(ReadText(file, Key::ControllerFullScale))) {
        config.fullScale = *fullScale;
    } else {
        note(Key::ControllerFullScale.name);
        usable = false;
    }
    if (const auto band = ParsePlainDecimal(ReadText(file, Key::ControllerBand)))
        config.band = *band;
    else {
        note(Key::ControllerBand.name);
        usable = false;
    }
    setting.usable = setting.configured && usable;
    // Without a port the names were still collected in bad, but they are dropped here, so a bench
    // without a controller gets no message.
    if (setting.configured && !bad.empty())
        setting.note = std::string(ControllerSettingsBadText) + bad + ")";
    return setting;
}

// Range and band come as text beside the parameters, so what is written is not a reformatted
// double; the numbers in p.fullScale and p.band are not used.
KeyValues ControllerValues(const ControllerParameters& p, const std::string& fullScale,
                           const std::string& band) {
    const ControllerCommands& c = p.commands;
    return {Value(Key::ControllerPort, p.port),
            Value(Key::ControllerBaudRate, p.line.baud),
            Value(Key::ControllerParity, std::string(1, p.line.parity)),
            Value(Key::ControllerDataBits, p.line.dataBits),
            Value(Key::ControllerStopBits, p.line.stopBits),
            Value(Key::ControllerSetPoint, c.setPoint),
            Value(Key::ControllerOutputOn, c.outputOn),
            Value(Key::ControllerOutputOff, c.outputOff),
            Value(Key::ControllerVent, c.vent),
            Value(Key::ControllerReadPressure, c.readPressure),
            Value(Key::ControllerIdentify, c.identify),
            Value(Key::ControllerErrorQuery, c.errorQuery),
            Value(Key::ControllerUnit, p.unit),
            Value(Key::ControllerFullScale, fullScale),
            Value(Key::ControllerBand, band),
            Value(Key::ControllerHoldSeconds, p.holdSeconds),
            Value(Key::ControllerTimeoutMs, p.timeoutMs)};
}
