#pragma once

#include "workflow/trend.h"

class SettingsFile;

// The verdict's band and window from [Trend] of the settings file
// (Key::TrendBand, Key::TrendSeconds); a missing or unusable value reads as
// its default.
TrendSettings ReadTrendSettings(const SettingsFile& file);
