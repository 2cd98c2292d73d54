#pragma once

#include "link/platform.h"

// The local date and time from the system clock, as the system's time zone
// and daylight saving make it (GetLocalTime on Windows, localtime_r elsewhere).
LocalTime SystemLocalTime();
