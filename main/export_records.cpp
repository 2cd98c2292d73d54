/*
 * Writes the calibration records to a CSV file from the command line and turns each outcome into
 * an exit code. RunRecordsExport works in stages, each returning at its first refusal: arguments,
 * settings, target file, then the store. The store is either the bench's own file or the line
 * database, and both end in the same CSV export with the same filter and list of protected files.
 */
#include "main/export_records.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/calibration_records.h"
#include "main/headless_refusal.h"
#include "records/line_record_store.h"
#include "records/record_time.h"
#include "records/records_csv.h"
#include "records/records_setup.h"
#include "records/sqlite_record_store.h"
#include "settings/program_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"

namespace {

constexpr const char* ExportOption = "--export-records";

} // namespace

std::string RecordsExportRefusal() {
    return {};
}

// Matches the bare option or the option followed by "=", so a longer name that merely starts the
// same way is not taken for it. Counting starts at 1 to pass over the program's name.
bool AsksForRecordsExport(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg(argv[i]);
        if (arg == ExportOption || arg.rfind(std::string(ExportOption) + "=", 0) == 0)
            return true;
    }
    return false;
}

int RunRecordsExport(const std::vector<std::string>& arguments, const FilePlaces& places) {
    std::optional<std::string> file;
    std::optional<std::string> since;
    bool localOnly = false;
    // A repeated option overwrites the earlier one, so the last file name or date counts.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // "--name value" or "--name=value".
        const auto value = [&](const std::string& name) -> std::optional<std::string> {
            if (arg.rfind(name + "=", 0) == 0)
                return arg.substr(name.size() + 1);
            // Moving i on consumes the value, so the loop does not read it as an option of its
            // own. With nothing after the name, the result is nullopt and the caller refuses.
            if (arg == name && i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        if (arg == ExportOption || arg.rfind(std::string(ExportOption) + "=", 0) == 0) {
            file = value(ExportOption);
            if (!file || file->empty())
                return Refuse(ExportExit::BadArguments, "--export-records wants the name of the CSV file");
        } else if (arg == "--since" || arg.rfind("--since=", 0) == 0) {
            since = value("--since");
            if (!since || !IsRecordDate(*since))
                return Refuse(ExportExit::BadArguments,
                              "--since wants a date YYYY-MM-DD, not \"" + since.value_or("") + "\"");
        } else if (arg == "--local") {
            localOnly = true;
        } else {
            return Refuse(ExportExit::BadArguments, "--export-records does not go with \"" + arg + "\"");
        }
    }
    // Reached without a file when the list is empty or holds only --since or --local.
    if (!file)
        return Refuse(ExportExit::BadArguments, "--export-records wants the name of the CSV file");

    // Read after the arguments are checked, so a wrong option gives BadArguments even where
    // records are off.
    const SettingsFile settingsFile(SettingsFilePath(places.settingsFolder));
    const RecordsSettings settings = ReadRecordsSettings(settingsFile);
    if (!settings.enabled)
        return Refuse(ExportExit::NoRecords,
                      "records are off ([Records] Enabled=0 in " + settingsFile.Path() + ")");
    // Refused before any database is touched: the program's own files by
    // identity, and anything that is not a regular file.
    const std::string local = RecordsFileIn(places.recordsFolder);
    // The list is used twice: for the early check here and again by the export itself when it
    // writes.
    const std::vector<std::string> ownFiles = ProgramOwnFiles(settingsFile.Path(), local);
    if (const std::string problem = ExportTargetProblem(*file, ownFiles); !problem.empty())
        return Refuse(ExportExit::BadArguments, problem);
    RecordFilter filter;
    // Without --since this stays nullopt and sets no first date.
    filter.fromDate = since;
    std::string reason;
    std::error_code error;
    if (settings.database.empty() || localOnly) {
        // The error_code form does not throw; a lookup that fails returns false and ends in the
        // same refusal as a missing file.
        if (!std::filesystem::exists(local, error))
            return Refuse(ExportExit::NoRecords, "no records yet: " + local + " does not exist");
        SqliteRecordStore store(local);
        if (!ExportRecordsCsv(store, *file, filter, ownFiles, reason))
            return Refuse(ExportExit::Failed, "export failed: " + reason);
    } else {
        if (const std::string problem = PostgresConnectionProblem(settings.database); !problem.empty())
            return Refuse(ExportExit::NoRecords, "records cannot be opened: " + problem);
        // The line's records, with this bench's waiting ones handed on first;
        // never this bench's alone in their place without being asked. The
        // bench's records file is made where it is missing, as a run makes it.
        MakeFolder(places.recordsFolder);
        LineRecordStore line(local, settings.database);
        // The order matters: waiting records are handed on only once the connection stands. A
        // failure in either step refuses the export, so a CSV lacking this bench's latest records
        // is not passed off as the line's.
        const bool reached = line.Line().Connect() && line.ForwardPending();
        if (!reached)
            return Refuse(
                ExportExit::NoRecords,
                "the line database cannot be reached, nothing was written (" +
                    Oneline(line.ForwardError().empty() ? line.Line().LastError() : line.ForwardError()) +
                    "); --local writes this bench's own records");
        // Reads from the line's store directly, which by now also holds what this bench had
        // waiting.
        if (!ExportRecordsCsv(line.Line(), *file, filter, ownFiles, reason))
            return Refuse(ExportExit::Failed, "export failed: " + reason);
    }
    std::printf("dvk3e: records written to %s\n", file->c_str());
    return ExportExit::Written;
}
