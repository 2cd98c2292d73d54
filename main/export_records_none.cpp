// The stand-in for a build without the calibration records: the command line
// refuses --export-records with the reason below, so the export never runs.

#include "main/export_records.h"

#include <cstdio>

std::string RecordsExportRefusal() {
    return "--export-records: this build keeps no calibration records.";
}

int RunRecordsExport(const std::vector<std::string>&, const FilePlaces&) {
    std::fprintf(stderr, "dvk3e: %s\n", RecordsExportRefusal().c_str());
    return ExportExit::BadArguments;
}
