/*
 * Reads the two trend settings and puts the default in place of a value outside its own range.
 */
#include "app/trend_settings.h"

#include "app/settings_file.h"

namespace {

int ReadBounded(const SettingsFile& file, const char* key, int defaultValue, int low, int high) {
    // ReadInt's default limits already hold the value to 0..INT32_MAX, so the bounds below only
    // narrow it: 301 seconds gives the default, not 300.
    const std::int64_t value = file.ReadInt("Trend", key, defaultValue);
    return value < low || value > high ? defaultValue : static_cast<int>(value);
}

} // namespace

TrendSettings ReadTrendSettings(const SettingsFile& file) {
    TrendSettings settings;
    settings.bandThousandths = ReadBounded(file, "Band", Trend::DefaultBandThousandths, 0, 1000000);
    settings.verdictSeconds = ReadBounded(file, "Seconds", Trend::DefaultVerdictSeconds, 1, 300);
    return settings;
}
