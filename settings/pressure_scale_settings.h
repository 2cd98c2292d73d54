#pragma once

#include <optional>
#include <string_view>

#include "workflow/as_left_check.h"

class SettingsFile;

// The pressure at 100 % of the check's points, as [Controller] gives it:
// FullScale, a plain decimal number above 0 (digits with at most one point),
// in Unit (1 to PressureUnitMaxLength letters, digits or blanks; "kPa" when
// missing). A missing, empty or unusable FullScale, or an unusable Unit, is no
// scale: the check then names no pressure. Read only.
PressureScale ReadPressureScale(const SettingsFile& file);

// A FullScale text, or nothing when it is not a plain decimal number above 0.
std::optional<double> ParsePressureFullScale(std::string_view text);

constexpr std::size_t PressureUnitMaxLength = 12;
