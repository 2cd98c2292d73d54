#include "app/program.h"

#include "app/calibration_records.h"
#include "records/postgres_record_store.h"
#include "records/records_setup.h"
#include "settings/settings_location.h"
#include "settings/settings_values.h"

// The program's calibration records, in a build that keeps them; a build
// without them has the stand-in program_records_none.cpp instead.

void Program::RecordsDeleter::operator()(CalibrationRecords* records) const {
    delete records;
}

void Program::RecordsStepSent(std::uint16_t command) {
    if (m_records)
        m_records->CommandSent(command);
}

void Program::RecordsStepEnded(std::uint16_t command, StepEnd end) {
    if (m_records)
        m_records->StepEnded(command, end, end == StepEnd::Failed ? m_image.ErrorCode() : 0);
}

void Program::RecordsReadoutsRead() {
    if (m_records)
        m_records->ReadoutsRead();
}

void Program::RecordsCheckEnded(const CheckRun& run) {
    if (m_records)
        m_records->CheckEnded(run);
}

void Program::RecordsAutoEnded(const AutoCalibration& run) {
    if (m_records && run.GaveUp())
        m_records->CalibrationGivenUp();
}

void Program::RefreshRecords() {
    if (!m_records)
        return;
    // The records' answers and news, on this thread; nothing here waits for a database.
    m_records->Deliver();
    m_records->Refreshed(m_workflow.State(), m_image.OperationStatus(), m_image.ErrorCode(),
                         m_image.DeviceIdKnown() ? DeviceIdText(m_image) : std::string());
    m_records->ForwardPending(m_platform.MonotonicMs());
    m_records->CheckAgain(m_platform.MonotonicMs());
}

void Program::OpenRecords() {
    RecordsSettings settings = ReadRecordsSettings(m_settings.File());
    if (!settings.enabled)
        return;
    // A demo's records are no bench's: they never reach the line database.
    if (m_options.demo)
        settings.database.clear();
    // A folder of the user's is made when missing; the executable's never is.
    if (RecordsFolder() != m_options.executableFolder)
        MakeFolder(RecordsFolder());
    const std::string local = RecordsFileIn(RecordsFolder());
    std::string problem;
    auto store = MakeRecordStore(settings.database, local, problem);
    if (!store) {
        // A setting that cannot be used never switches the records off: they go to the local file.
        m_recordsProblem =
            PostgresConnectionFault(settings.database) == ConnectionSettingFault::CarriesPassword
                ? RecordsText::CarriesPassword
                : RecordsText::NotAConnectionString;
        store = MakeRecordStore({}, local, problem);
    }
    const ProgramVersion& v = m_options.version;
    const std::string version =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
    CalibrationRecords::Probe probe;
    probe.readouts = [this] {
        Readouts readouts;
        readouts.measuredValue = m_trend.Points().empty() ? 0 : m_trend.Points().back().value;
        readouts.unit = m_trendUnit;
        readouts.vinZero = DecimalOfSingle(m_image.VinZero());
        readouts.vinSpan = DecimalOfSingle(m_image.VinSpan());
        readouts.scaleFactor = DecimalOfSingle(m_image.ScaleFactor());
        return readouts;
    };
    probe.stability = [this]() -> std::optional<Stability> {
        const TrendVerdict verdict = TrendVerdictNow();
        if (!verdict.known)
            return std::nullopt;
        return Stability{verdict.stable, verdict.peakToPeak};
    };
    probe.snapshot = [this, readouts = probe.readouts] {
        BenchSnapshot snapshot;
        snapshot.productionSerial =
            std::stoll(m_settings.SerialNoDate()) * 10000 + m_settings.SerialNoIndex();
        snapshot.identity.deviceId = m_image.DeviceIdKnown() ? DeviceIdText(m_image) : std::string();
        snapshot.identity.boardSerialNumber = m_image.BoardSerialNumber();
        snapshot.identity.firmwareVersion = m_image.FirmwareVersion();
        snapshot.identity.editionCode = m_image.EditionCode();
        RangeSelection& range = snapshot.selection;
        range.deviceTypeName = m_view.cboDeviceType.text;
        range.deviceTypeCode = m_view.cboDeviceType.selectedIndex;
        range.outputTypeName = m_view.cboFunctionSelect.text;
        range.outputTypeCode = m_workflow.SelectedDeviceCode();
        range.rangeName = m_view.cboDeviceSubType.text;
        range.rangeCode = m_view.cboDeviceSubType.selectedIndex;
        range.zeroSetValue = m_image.ZeroSetValue();
        range.spanSetValue = m_image.SpanSetValue();
        snapshot.readouts = readouts();
        if (m_controller.Connected())
            snapshot.referenceIdentity = m_controller.Identity();
        return snapshot;
    };
    m_records =
        std::make_unique<CalibrationRecords>(std::move(store), BenchHostName(), version, std::move(probe));
    m_records->SetOnAlarm([this](const std::string& text) {
        m_platform.MessageBox(text, CalibrationRecords::AlarmTitle, MessageIcon::Critical);
    });
    if (!m_recordsProblem.empty())
        m_records->DatabaseSettingUnused(m_recordsProblem);
    m_records->Keeper().SetOperator(CleanOperatorName(ReadText(m_settings.File(), Key::RecordsOperator)));
    m_records->SetStoreCheck([local](std::string& reason) { return CheckRecordsFile(local, reason); });
    // Each record takes its serial as it opens, saved in the settings file
    // before the calibration goes on: no later outcome, crash or other
    // instance gives it again.
    m_records->SetSerialSource([this] {
        const ProgramSettings::TakenSerial taken = m_settings.TakeSerialNo(m_platform.Now());
        m_records->SerialSaved(taken.saved);
        return taken.serial;
    });
}
