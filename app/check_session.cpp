/*
 * Runs one as-left check at a time and decides whether its outcome still counts when the one-time
 * write is asked for. Start hands the run the loaded plan, scale and set values; Tick,
 * TakeReadingNow and Stop move it on, and each passes its end to EndIfOver, which tells the
 * listeners. m_counts and the device words saved at the start tie the outcome to one transmitter.
 * StepSent, LineOpened and a closed port clear m_counts, while OutcomeForOtp compares the words
 * afresh at each call.
 */
#include "app/check_session.h"

#include "board/calibration_steps.h"
#include "board/register_image.h"
#include "board/register_map.h"
#include "link/platform.h"
#include "settings/check_settings.h"
#include "settings/pressure_scale_settings.h"
#include "workflow/calibration_workflow.h"
#include "workflow/workflow_state.h"

std::string CheckStartText(CheckStart start) {
    switch (start) {
    case CheckStart::Started:
        break;
    case CheckStart::NotAfterCorrection:
        return CheckNeedsCorrectionText;
    case CheckStart::NoRange:
        return CheckNeedsRangeText;
    }
    return {};
}

CheckSession::CheckSession(const TrendRecorder& trend, const RegisterImage& image,
                           const CalibrationWorkflow& workflow, const Platform& platform)
    : m_image(image), m_workflow(workflow), m_platform(platform), m_run(trend) {
}

void CheckSession::LoadSettings(const SettingsFile& file) {
    CheckPlanSetting setting = ReadCheckPlan(file);
    m_plan = setting.plan;
    m_planNote = std::move(setting.note);
    m_scale = ReadPressureScale(file);
}

CheckStart CheckSession::Start() {
    if (m_workflow.State() != WorkflowState::CorrectionDone)
        return CheckStart::NotAfterCorrection;
    const bool wasRunning = m_run.Running();
    if (wasRunning) {
        // The run replaced ends first, so that its end is told.
        m_run.Stop();
        EndIfOver(true);
    }
    // When the run refuses to start, m_counts and m_deviceId keep the values of the check before
    // it.
    if (!m_run.Start(m_plan, CheckSetValuesOf(m_image), m_platform.MonotonicMs(), m_scale))
        return CheckStart::NoRange;
    m_counts = true;
    m_deviceId = DeviceIdWords();
    return CheckStart::Started;
}

void CheckSession::Tick() {
    const WorkflowState state = m_workflow.State();
    // Comes before the test for a run, so a closed port also ends the count of a check that
    // finished long ago.
    if (state == WorkflowState::PortClosed)
        m_counts = false;
    if (!m_run.Running())
        return;
    if (state != WorkflowState::CorrectionDone) {
        Stop();
        return;
    }
    m_run.Tick(m_platform.MonotonicMs());
    EndIfOver(true);
}

bool CheckSession::TakeReadingNow() {
    // Taken before the reading, since afterwards a run that this reading ended looks the same as
    // one that ended earlier.
    const bool wasRunning = m_run.Running();
    const bool taken = m_run.TakeReadingNow(m_platform.MonotonicMs());
    EndIfOver(wasRunning);
    return taken;
}

void CheckSession::Stop() {
    const bool wasRunning = m_run.Running();
    m_run.Stop();
    EndIfOver(wasRunning);
}

void CheckSession::EndIfOver(bool wasRunning) {
    // Only the change from running to not running is told, so a Stop with no run in progress calls
    // no listener.
    if (!wasRunning || m_run.Running())
        return;
    if (m_recordsListener)
        m_recordsListener(m_run);
    if (m_endListener)
        m_endListener(m_run);
}

std::optional<CheckOutcome> CheckSession::OutcomeForOtp() const {
    if (!m_counts || m_run.Outcome() == CheckOutcome::NotStarted || m_deviceId != DeviceIdWords())
        return std::nullopt;
    return m_run.Outcome();
}

std::string CheckSession::StatusText() const {
    return OutcomeForOtp() ? m_run.VerdictText() : std::string();
}

bool CheckSession::AllowsOtpWrite() const {
    const std::optional<CheckOutcome> outcome = OutcomeForOtp();
    // An empty outcome also differs from Passed, so a required check that never ran, still runs or
    // was stopped refuses the write. When it is not required, those same cases go through without
    // a question.
    if (m_plan.required && outcome != CheckOutcome::Passed) {
        m_platform.MessageBox(CheckRequiredOtpText, CheckOtpTitle, MessageIcon::None);
        return false;
    }
    if (outcome == CheckOutcome::Failed)
        return m_platform.Ask(CheckFailedOtpQuestion, CheckOtpTitle);
    return true;
}

void CheckSession::StepSent(std::uint16_t command) {
    // The one-time write itself, and command words that belong to no step, leave the outcome as it
    // is.
    const std::optional<CalibrationStepId> step = StepOfCommand(command);
    if (!step || *step == CalibrationStepId::Otp)
        return;
    // Cleared before Stop, so an end listener that asks for OutcomeForOtp already gets none.
    m_counts = false;
    Stop();
}

void CheckSession::LineOpened() {
    m_counts = false;
    Stop();
}

std::array<std::uint16_t, 6> CheckSession::DeviceIdWords() const {
    std::array<std::uint16_t, 6> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = m_image.Word(Reg::DeviceId + static_cast<int>(i));
    return words;
}
