/*
 * Settles where a bench keeps its records, which files belong to the program, and which kind of
 * store the database setting calls for.
 */
#include "records/records_setup.h"

#include "records/line_record_store.h"
#include "records/sqlite_record_store.h"

std::string RecordsFileIn(const std::string& folder) {
    if (folder.empty())
        return "DVK3E.db";
    const char last = folder.back();
    if (last == '/' || last == '\\')
        return folder + "DVK3E.db";
    // "C:\data" gets a backslash; a folder with both kinds of separator, or with none, gets a
    // slash.
    const bool windowsStyle = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    return folder + (windowsStyle ? "\\" : "/") + "DVK3E.db";
}

std::vector<std::string> ProgramOwnFiles(const std::string& settingsFilePath,
                                         const std::string& recordsFilePath) {
    const std::string& records = recordsFilePath;
    return {settingsFilePath, records, records + "-wal", records + "-shm", records + "-journal"};
}

std::unique_ptr<RecordStore> MakeRecordStore(const std::string& database, const std::string& localPath,
                                             std::string& problem) {
    problem.clear();
    // A setting of blanks and tabs counts as empty.
    if (database.find_first_not_of(" \t") == std::string::npos)
        return std::make_unique<SqliteRecordStore>(localPath);
    problem = PostgresConnectionProblem(database);
    // The setting is checked before a store is built, so a bad one yields null with `problem`
    // filled; on success `problem` stays empty.
    if (!problem.empty())
        return nullptr;
    return std::make_unique<LineRecordStore>(localPath, database);
}

bool CheckRecordsFile(const std::string& localPath, std::string& reason) {
    SqliteRecordStore store(localPath);
    if (store.Open())
        return true;
    // `reason` is written on failure alone; a caller's old text survives success.
    reason = store.LastError();
    return false;
}
