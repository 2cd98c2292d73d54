#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/calibration_record.h"
#include "records/record_store.h"

// The records as CSV for a spreadsheet: UTF-8 with a byte-order mark (so that
// the Chinese names show right), CR LF line ends, one row per record after a
// header row. Columns include `device_id` and `result`; each step has its
// number of attempts and its last outcome ("done", "failed 0x0012",
// "abandoned"), and the readouts are those of the last attempt; the last
// column is the operator's name (`operator`), after the columns that were
// there before it. A text cell that starts with =, +, -, @, a tab or a CR is written with a leading ' so
// that a spreadsheet does not take it for a formula; numbers are written as
// numbers.
std::string RecordsCsv(const std::vector<CalibrationRecord>& records);

// Why the export cannot write to `path`, or "" when it can: the path names
// one of the files in `keep` (the same file by device and inode, whatever the
// name), or something that is there and is not a regular file (a folder, a
// pipe, a device). Looked at with stat alone: nothing is opened.
std::string ExportTargetProblem(const std::string& path, const std::vector<std::string>& keep);

// Writes the records the filter selects (its limit ignored), oldest first, to
// `path`, streamed from the store a few hundred at a time. The file is
// written beside the target under a temporary name and renamed over it at
// the end, so a failure leaves the target as it was and no part behind.
// False, with the reason in `error`, when ExportTargetProblem has one, the
// store cannot be read or the file cannot be written.
bool ExportRecordsCsv(RecordStore& store, const std::string& path, const RecordFilter& filter,
                      const std::vector<std::string>& keep, std::string& error);

// Writes the records started on or after `since` ("YYYY-MM-DD", local date;
// all when empty) to the file at `path` (UTF-8), oldest first. False, with
// the reason in `error`, when the date is not one, the store cannot be read
// or the file cannot be written.
bool ExportRecordsCsv(RecordStore& store, const std::string& path, const std::optional<std::string>& since,
                      std::string& error);
