/*
 * Combines a stored full-scale number and its unit into one pressure scale; if either fails its
 * check, the caller gets a default-constructed scale.
 */
#include "settings/pressure_scale_settings.h"

#include <cmath>
#include <string>

#include "settings/settings_values.h"

namespace {

bool IsUsableUnit(std::string_view unit) {
    if (unit.empty() || unit.size() > PressureUnitMaxLength)
        return false;
    for (const char c : unit) {
        // Plain ASCII ranges, so the locale plays no part and bytes of multi-byte UTF-8 characters
        // are refused.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != ' ')
            return false;
    }
    return true;
}

} // namespace

std::optional<double> ParsePressureFullScale(std::string_view text) {
    double whole = 0;
    double fraction = 0;
    double scale = 1;
    bool point = false;
    bool digit = false;
    for (const char c : text) {
        // A second point fails this test and falls through to the refusal.
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (point) {
                // For "2.75", whole is 2, then 7 adds 0.7 and 5 adds 0.05.
                scale /= 10;
                fraction += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    const double value = whole + fraction;
    // Refuses "" and "." for lack of a digit, "0.0" as not above 0, and digit runs long enough to
    // overflow to infinity.
    if (!digit || !std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value;
}

PressureScale ReadPressureScale(const SettingsFile& file) {
    const auto fullScale = ParsePressureFullScale(ReadText(file, Key::ControllerFullScale));
    std::string unit = ReadText(file, Key::ControllerUnit);
    if (!fullScale || !IsUsableUnit(unit))
        return {};
    return PressureScale{*fullScale, std::move(unit)};
}
