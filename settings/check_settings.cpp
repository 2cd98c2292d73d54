/*
 * Reads the plan key by key, so one unusable value falls back to its default without taking the
 * others with it. The parsers refuse with an empty optional; ReadCheckPlan turns a refusal into
 * the bad flag and sets the note once, after the keys are read.
 */
#include "settings/check_settings.h"

#include <cmath>

#include "settings/settings_values.h"

static_assert(Key::CheckSettleSeconds.defaultValue == Check::DefaultSettleSeconds);
static_assert(!Key::CheckRequired.defaultValue);

namespace {} // namespace

std::optional<std::vector<double>> ParseCheckPoints(std::string_view text) {
    std::vector<double> points;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        // With no comma left, comma - from is a huge count that substr cuts to the end of the
        // text; "0,50," therefore ends in an empty item.
        const auto item = ParsePlainDecimal(text.substr(from, comma - from));
        // More items than a plan may hold make it unusable anyway; stop early.
        if (!item || points.size() == Check::MaxPoints)
            return std::nullopt;
        points.push_back(*item);
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    // The order and range of the points are left to IsUsableCheckPlan, on a plan whose other
    // fields have their defaults.
    CheckPlan plan;
    plan.points = points;
    if (!IsUsableCheckPlan(plan))
        return std::nullopt;
    return points;
}

std::optional<double> ParseCheckTolerance(std::string_view text) {
    const auto tolerance = ParsePlainDecimal(text);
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
