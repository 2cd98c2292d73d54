#pragma once

#include <string>
#include <vector>

// dvk3e --export-records FILE.csv [--since YYYY-MM-DD]: the calibration
// records as CSV, without a window system. Answered before any window exists.

// True when the arguments ask for the export.
bool AsksForRecordsExport(int argc, char* argv[]);

// Exit codes of the export.
namespace ExportExit {
constexpr int Written = 0;
constexpr int BadArguments = 2; // a missing file name, a --since that is no date, an unknown option
constexpr int NoRecords = 3;    // records are off, or their store cannot be opened
constexpr int Failed = 4;       // the store could not be read or the file not written
} // namespace ExportExit

// Runs the export with the settings file in `settingsFolder`; prints one
// line (to stdout when written, to stderr otherwise) and returns the exit code.
int RunRecordsExport(const std::vector<std::string>& arguments, const std::string& settingsFolder);
