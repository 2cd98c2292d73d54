#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/as_left_check.h"

class SettingsFile;

// The as-left check's plan as the settings file gives it ([Check]).
struct CheckPlanSetting {
    CheckPlan plan;
    // The file's plan could not be used as written: each unusable key (Points,
    // Tolerance, SettleSeconds) reads as its default, the others as written.
    bool bad = false;
    // CheckPlanFallbackText when bad, for the status bar; else nothing.
    std::string note;
};

// A missing key reads as its default and is not bad. Points: numbers
// separated by commas, blanks around each allowed, rising, 1 to
// Check::MaxPoints of them, each 0..100; an empty list, an empty item or an
// item that is not a plain decimal number (digits with at most one point, no
// sign, no exponent) is bad. Tolerance: a plain decimal number above 0.
// SettleSeconds: a whole number above 0 (the file's rule for whole numbers:
// its leading digits). Required: 0 or 1, anything else reads as 0.
CheckPlanSetting ReadCheckPlan(const SettingsFile& file);

// The points of a Points text, or nothing when it is not a usable list.
std::optional<std::vector<double>> ParseCheckPoints(std::string_view text);
// A Tolerance text, or nothing when it is not a plain decimal number above 0.
std::optional<double> ParseCheckTolerance(std::string_view text);
