/*
 * Turns two stored entries into the trend verdict's settings, and stops the build when a key's
 * default and the recorder's own constant no longer agree.
 */
#include "settings/trend_settings.h"

#include "settings/settings_values.h"

// The recorder's own defaults are the keys'.
static_assert(Key::TrendBand.defaultValue == Trend::DefaultBandThousandths);
static_assert(Key::TrendSeconds.defaultValue == Trend::DefaultVerdictSeconds);

TrendSettings ReadTrendSettings(const SettingsFile& file) {
    TrendSettings settings;
    settings.bandThousandths = static_cast<int>(ReadInt(file, Key::TrendBand));
    settings.verdictSeconds = static_cast<int>(ReadInt(file, Key::TrendSeconds));
    return settings;
}
