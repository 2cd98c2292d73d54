#pragma once

#include <string>
#include <vector>

#include "settings/settings_location.h"

// dvk3e --export-records FILE.csv [--since YYYY-MM-DD] [--local]: the
// calibration records as CSV, without a window system. Answered before any
// window exists. With a line database the line's records are written (this
// bench's waiting ones handed on first); --local writes the bench's own file.
// The target is written under a temporary name and renamed at the end; the
// program's own files and anything but a regular file are refused.

// Why this build cannot export: "" when it keeps the calibration records; a
// build without them has the stand-in export_records_none.cpp, which refuses.
std::string RecordsExportRefusal();

// True when the arguments ask for the export.
bool AsksForRecordsExport(int argc, char* argv[]);

// Exit codes of the export.
namespace ExportExit {
constexpr int Written = 0;
// a missing file name, a --since that is no date, an unknown option, a target
// that is the program's own file or not a regular file
constexpr int BadArguments = 2;
// records are off, their store cannot be opened, or the line database cannot be reached
constexpr int NoRecords = 3;
constexpr int Failed = 4; // the store could not be read or the file not written
} // namespace ExportExit

// Runs the export with the settings file and the records file where `places`
// says; prints one line (to stdout when written, to stderr otherwise) and
// returns the exit code.
int RunRecordsExport(const std::vector<std::string>& arguments, const FilePlaces& places);
