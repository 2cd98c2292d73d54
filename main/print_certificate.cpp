/*
 * Prints the calibration certificate of one record to a PDF from the command line. RunCertificate
 * goes from the cheap checks to the costly ones: arguments, settings, target file, then the
 * database, and the first that fails ends the run with its exit code. Both database choices end in
 * one RecordStore pointer, so the lookup and the writing below them are the same for either.
 */
#include "main/print_certificate.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/calibration_records.h"
#include "main/headless_refusal.h"
#include "records/line_record_store.h"
#include "records/records_csv.h"
#include "records/records_setup.h"
#include "records/sqlite_record_store.h"
#include "settings/program_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "ui/certificate.h"

// Empty lets the command go on. print_certificate_none.cpp defines the same two functions, so a
// build links one of the two files.
std::string CertificateRefusal() {
    return {};
}

int RunCertificate(const std::string& key, const std::string& file, const FilePlaces& places) {
    if (key.empty())
        return Refuse(CertificateExit::BadArguments,
                      "--certificate wants a record's uuid or production serial");
    if (file.empty())
        return Refuse(CertificateExit::BadArguments,
                      "--certificate wants the name of the PDF file after the key");
    const SettingsFile settingsFile(SettingsFilePath(places.settingsFolder));
    const RecordsSettings settings = ReadRecordsSettings(settingsFile);
    // Records switched off answer NoRecord, the same code as a key that matches nothing; the
    // message tells them apart.
    if (!settings.enabled)
        return Refuse(CertificateExit::NoRecord,
                      "records are off ([Records] Enabled=0 in " + settingsFile.Path() + ")");
    const std::string local = RecordsFileIn(places.recordsFolder);
    // The settings file and the local database: the PDF must not overwrite either, so the list
    // goes to the check here and again to WriteCertificate.
    const std::vector<std::string> ownFiles = ProgramOwnFiles(settingsFile.Path(), local);
    // Refused before any database is touched, as the export refuses it.
    if (const std::string problem = ExportTargetProblem(file, ownFiles); !problem.empty())
        return Refuse(CertificateExit::NotWritten, problem);

    std::unique_ptr<RecordStore> store;
    if (settings.database.empty()) {
        std::error_code error;
        // The error_code form reports a failing file system through its argument instead of
        // throwing out of the command.
        if (!std::filesystem::exists(local, error))
            return Refuse(CertificateExit::NoRecord, "no records yet: " + local + " does not exist");
        store = std::make_unique<SqliteRecordStore>(local);
    } else {
        if (const std::string problem = PostgresConnectionProblem(settings.database); !problem.empty())
            return Refuse(CertificateExit::NoRecord, "records cannot be opened: " + problem);
        // The line's records when the server answers and nothing waits for
        // it, else this bench's own.
        MakeFolder(places.recordsFolder);
        auto line = std::make_unique<LineRecordStore>(local, settings.database);
        // The result is not needed: when the server fails here, the store pauses its tries for
        // RetryInterval, and the Query below reads the local file without trying the server a
        // second time.
        line->ForwardPending();
        store = std::move(line);
    }
    RecordFilter filter;
    filter.key = key;
    filter.limit = 1; // the newest of a serial given again
    std::vector<CalibrationRecord> found;
    // A failed read and a read that matches nothing are separate cases: Query returns true with an
    // empty list for the second, so front() is used only after the check below.
    if (!store->Query(filter, found))
        return Refuse(CertificateExit::NoRecord, "records cannot be read: " + store->LastError());
    if (found.empty())
        return Refuse(CertificateExit::NoRecord,
                      "no record has the uuid or production serial \"" + key + "\"");
    std::string error;
    if (!WriteCertificate(CertificateOf(found.front(), ReadCertificateHead(settingsFile)), file, ownFiles,
                          error))
        return Refuse(CertificateExit::NotWritten, error + "; nothing was written");
    std::printf("dvk3e: certificate of record %s (%s) written to %s\n", found.front().header.uuid.c_str(),
                ResultName(found.front().result), file.c_str());
    return CertificateExit::Written;
}
