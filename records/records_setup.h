#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/record_store.h"

// The records file in a folder: the folder followed by "DVK3E.db", joined as
// SettingsFilePath joins "DVK3E.INI" (a folder written with backslashes only
// gets a backslash).
std::string RecordsFileIn(const std::string& folder);

// The files an export must never write over: the settings file, the records
// file and SQLite's files beside that (-wal, -shm, -journal).
std::vector<std::string> ProgramOwnFiles(const std::string& settingsFilePath,
                                         const std::string& recordsFilePath);

// The store the [Records] Database setting names: empty, the local file at
// `localPath` alone; a PostgreSQL connection string ("postgresql://host/db" or
// "host=... dbname=..."), that database for the line with `localPath` as the
// bench's outbox. Null, with the reason in `problem`, for a setting that
// cannot be used, among them one that carries a password.
std::unique_ptr<RecordStore> MakeRecordStore(const std::string& database, const std::string& localPath,
                                             std::string& problem);

// Whether the records file at `localPath` can be opened (created when
// missing) and written; false with the reason when not.
bool CheckRecordsFile(const std::string& localPath, std::string& reason);
