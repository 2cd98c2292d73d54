#pragma once

#include <string>

#include "settings/settings_location.h"

// dvk3e --certificate UUID|SERIAL FILE.pdf [--lang en]: the calibration
// certificate of one record as an A4 PDF, without a window system (the
// toolkit runs on its offscreen platform). The record is looked up by its
// uuid or its production serial (the newest record of that serial) in the
// line database when one is set and reachable, else in the bench's own file.

// Why this build cannot print certificates: "" when it keeps the records.
std::string CertificateRefusal();

// Exit codes of --certificate.
namespace CertificateExit {
constexpr int Written = 0;
constexpr int BadArguments = 2; // a missing key or file name, an option that does not go with it
constexpr int NoRecord = 3;     // records are off, cannot be read, or no record has that uuid or serial
constexpr int NotWritten = 4;   // the PDF cannot be written there (nothing is left behind)
} // namespace CertificateExit

// Looks the record up with the settings and records where `places` says,
// writes `file` and prints one line (stdout when written, stderr otherwise);
// returns the exit code. Needs a QGuiApplication.
int RunCertificate(const std::string& key, const std::string& file, const FilePlaces& places);
