#pragma once

#include <chrono>
#include <string>

#include "records/calibration_record.h"

// The UTC text with milliseconds and the local text to the second, from one
// instant; the local one as the system's time zone makes it.
RecordTime MakeRecordTime(std::chrono::system_clock::time_point instant);

// True for a real calendar date written "YYYY-MM-DD" (2026-02-29 is not one).
bool IsRecordDate(const std::string& text);
