#include "settings/check_settings.h"

#include <cmath>

#include "settings/settings_values.h"

static_assert(Key::CheckSettleSeconds.defaultValue == Check::DefaultSettleSeconds);
static_assert(!Key::CheckRequired.defaultValue);

namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Digits with at most one decimal point and at least one digit, nothing else.
std::optional<double> PlainDecimal(std::string_view text) {
    double whole = 0;
    double fraction = 0;
    double scale = 1;
    bool point = false;
    bool digit = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (point) {
                scale /= 10;
                fraction += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digit || !std::isfinite(whole))
        return std::nullopt;
    return whole + fraction;
}

} // namespace

std::optional<std::vector<double>> ParseCheckPoints(std::string_view text) {
    std::vector<double> points;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        const auto item = PlainDecimal(Trim(text.substr(from, comma - from)));
        // More items than a plan may hold make it unusable anyway; stop early.
        if (!item || points.size() == Check::MaxPoints)
            return std::nullopt;
        points.push_back(*item);
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    CheckPlan plan;
    plan.points = points;
    if (!IsUsableCheckPlan(plan))
        return std::nullopt;
    return points;
}

std::optional<double> ParseCheckTolerance(std::string_view text) {
    const auto tolerance = PlainDecimal(Trim(text));
    if (!tolerance || !(*tolerance > 0))
        return std::nullopt;
    return tolerance;
}

CheckPlanSetting ReadCheckPlan(const SettingsFile& file) {
    CheckPlanSetting setting;
    CheckPlan& plan = setting.plan;
    if (const auto points = ParseCheckPoints(ReadText(file, Key::CheckPoints)))
        plan.points = *points;
    else
        setting.bad = true;
    if (const auto tolerance = ParseCheckTolerance(ReadText(file, Key::CheckTolerance)))
        plan.tolerancePercent = *tolerance;
    else
        setting.bad = true;
    if (IsUnusable(file, Key::CheckSettleSeconds))
        setting.bad = true;
    plan.settleSeconds = static_cast<int>(ReadInt(file, Key::CheckSettleSeconds));
    plan.required = ReadFlag(file, Key::CheckRequired);
    if (setting.bad)
        setting.note = CheckPlanFallbackText;
    return setting;
}
