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
// "abandoned"), and the readouts are those of the last attempt.
std::string RecordsCsv(const std::vector<CalibrationRecord>& records);

// Writes the records started on or after `since` ("YYYY-MM-DD", local date;
// all when empty) to the file at `path` (UTF-8), oldest first. False, with
// the reason in `error`, when the date is not one, the store cannot be read
// or the file cannot be written.
bool ExportRecordsCsv(RecordStore& store, const std::string& path, const std::optional<std::string>& since,
                      std::string& error);
