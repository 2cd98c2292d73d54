#pragma once

#include <string>
#include <vector>

#include "records/calibration_record.h"
#include "records/record_store.h"
#include "records/sql_connection.h"

// The statements both databases run on the tables "records" and "attempts"
// (their layout is in docs/records.md). Writes are idempotent by the record's
// uuid and the attempt's (uuid, seq), so that writing the same thing twice, as
// a forward retried after a crash does, leaves one copy.
namespace RecordSql {

bool InsertRecord(SqlConnection& db, const RecordHeader& header);
bool InsertAttempt(SqlConnection& db, const std::string& recordUuid, const StepAttempt& attempt);
bool CloseRecord(SqlConnection& db, const std::string& recordUuid, RecordResult result,
                 const RecordTime& ended);
bool Select(SqlConnection& db, const RecordFilter& filter, std::vector<CalibrationRecord>& records);
// One record without its attempts, and one attempt: what a forward sends on.
bool SelectOne(SqlConnection& db, const std::string& recordUuid, CalibrationRecord& record);
bool SelectAttempt(SqlConnection& db, const std::string& recordUuid, int seq, StepAttempt& attempt);

} // namespace RecordSql
