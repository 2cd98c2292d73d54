#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "controller/controller_client.h"
#include "settings/settings_values.h"
#include "workflow/as_left_check.h"

class SettingsFile;

// The status bar's words when a [Controller] value cannot be used.
inline constexpr const char* ControllerSettingsBadText = "压力控制器设置无效";

// The pressure controller as the settings file gives it ([Controller]).
struct ControllerSetting {
    ControllerParameters config;
    // A port is given: the bench has a controller.
    bool configured = false;
    // Each value could be read. An unusable whole number reads as its default,
    // an unusable parity as N; an unusable (or missing) FullScale or Band
    // leaves the controller unusable: no pressure is set without them.
    bool usable = false;
    // ControllerSettingsBadText and the keys' names when some value could not
    // be read, for the status bar; else nothing.
    std::string note;
};

// What a run gives in place of the file's values, not written to it: a port
// (--controller, the demo's controller) and, above 0, a full scale.
struct ControllerOverrides {
    std::string port;
    double fullScale = 0;
};

// Port empty: not configured (and no note). FullScale: a plain decimal number
// above 0 (digits with at most one point); Band: a plain decimal number (0
// allowed); Parity: N, E or O, either case; Unit: 1 to PressureUnitMaxLength
// letters, digits or blanks.
ControllerSetting ReadControllerSettings(const SettingsFile& file, const ControllerOverrides& overrides = {});

// The pressure at 100 % of the check's points: FullScale in Unit (1 to
// PressureUnitMaxLength letters, digits or blanks). Without a usable
// FullScale or Unit, no scale: the check then names no pressure.
PressureScale ControllerPressureScale(const ControllerSetting& setting);
// The same from the file alone ([Controller] FullScale and Unit).
PressureScale ReadPressureScale(const SettingsFile& file);
constexpr std::size_t PressureUnitMaxLength = 12;
// A FullScale text, or nothing when it is not a plain decimal number above 0.
std::optional<double> ParsePressureFullScale(std::string_view text);

// The [Controller] entries as the dialog writes them: every key, FullScale
// and Band as the operator typed them.
KeyValues ControllerValues(const ControllerParameters& parameters, const std::string& fullScale,
                           const std::string& band);
