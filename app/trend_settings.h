#pragma once

#include "workflow/trend.h"

class SettingsFile;

// "[Trend]" "Band" (thousandths of the output unit, 0..1000000) and "Seconds"
// (1..300) of the settings file; a missing or unusable value reads as its default.
TrendSettings ReadTrendSettings(const SettingsFile& file);
