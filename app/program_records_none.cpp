#include "app/program.h"

// The stand-in for a build without the calibration records (SQLite or libpq
// missing, or DVK3E_RECORDS off): the program never has any. Records() stays
// null, so the main window shows no records menu item nor records panel.

void Program::RecordsDeleter::operator()(CalibrationRecords*) const {
}

void Program::RecordsStepSent(std::uint16_t) {
}

void Program::RecordsStepEnded(std::uint16_t, StepEnd) {
}

void Program::RecordsReadoutsRead() {
}

void Program::RecordsCheckEnded(const CheckRun&) {
}

void Program::RecordsAutoEnded(const AutoCalibration&) {
}

void Program::RefreshRecords() {
}

void Program::OpenRecords() {
}
