/*
 * Runs an automatic calibration as a sequence of stages that Tick moves forward, doing one stage's
 * work per refresh pass and waiting without blocking. Pressure stages wait for the controller to
 * settle and then call a workflow handler; step stages wait for the board's result, which comes
 * through the workflow state or StepEnded. Every failure goes through Fail, which stores a pending
 * outcome and vents if the controller is connected; Finish then makes that outcome final and tells
 * the listeners. Listeners run synchronously and may call Stop, so code that goes on after Enter
 * must check its result.
 */
#include "app/auto_calibration.h"

#include "link/platform.h"
#include "link/transaction_engine.h"
#include "workflow/main_view.h"

namespace {

// Pressure, check, connect and vent stages have no board step. They yield nullopt, so a step end
// reported during them is ignored.
std::optional<CalibrationStepId> StepOfStage(AutoStage stage) {
    switch (stage) {
    case AutoStage::ZeroStep:
        return CalibrationStepId::Zero;
    case AutoStage::SpanStep:
        return CalibrationStepId::Span;
    case AutoStage::CorrectionStep:
        return CalibrationStepId::Correction;
    case AutoStage::Otp:
        return CalibrationStepId::Otp;
    default:
        return std::nullopt;
    }
}

} // namespace

const char* AutoStageText(AutoStage stage) {
    switch (stage) {
    case AutoStage::Connect:
        return "连接压力控制器";
    case AutoStage::ZeroPressure:
        return "施加 0% 压力";
    case AutoStage::ZeroStep:
        return "零位校准";
    case AutoStage::SpanPressure:
        return "施加 100% 压力";
    case AutoStage::SpanStep:
        return "满度校准";
    case AutoStage::CorrectionPressure:
        return "回到 0% 压力";
    case AutoStage::CorrectionStep:
        return "参数修正";
    case AutoStage::Check:
        return "校验";
    case AutoStage::Otp:
        return "写入压力板";
    case AutoStage::Vent:
        return "排气";
    }
    return "";
}

// NotStarted and Running are listed without a default label, so a compiler that checks enum
// switches can point out a newly added outcome.
const char* AutoOutcomeText(AutoOutcome outcome) {
    switch (outcome) {
    case AutoOutcome::Passed:
        return "自动校准通过";
    case AutoOutcome::Failed:
        return "自动校准未通过";
    case AutoOutcome::Fault:
        return "自动校准中断";
    case AutoOutcome::Stopped:
        return "自动校准已停止";
    case AutoOutcome::NotStarted:
    case AutoOutcome::Running:
        break;
    }
    return "";
}

// Only references are kept, so all six objects must outlive this one.
AutoCalibration::AutoCalibration(CalibrationWorkflow& workflow, TransactionEngine& engine,
                                 const MainView& view, ControllerClient& controller, AutoCheck& check,
                                 const Platform& platform)
    : m_workflow(workflow), m_engine(engine), m_view(view), m_controller(controller), m_check(check),
      m_platform(platform) {
}

// Read only by StartRefusal: a change during a run affects the next start, not the run in
// progress.
void AutoCalibration::SetControllerUsable(bool usable, std::string problem) {
    m_usable = usable;
    m_problem = std::move(problem);
}

std::int64_t AutoCalibration::Now() const {
    return m_platform.MonotonicMs();
}

// The first reason that applies is returned. Running comes first because a run itself takes the
// workflow out of ZeroReady, which would otherwise give a misleading reason.
std::string AutoCalibration::StartRefusal() const {
    if (Running())
        return AutoRunningText;
    if (m_controller.Config().port.empty())
        return ControllerNoPortText;
    // m_usable starts false with an empty problem, so until the settings are reported a configured
    // port is still refused, with the full-scale text.
    if (!m_usable)
        return m_problem.empty() ? std::string(ControllerNoFullScaleText) : m_problem;
    if (m_workflow.State() != WorkflowState::ZeroReady)
        return AutoNeedsSelectionText;
    return {};
}

bool AutoCalibration::Start() {
    if (std::string refusal = StartRefusal(); !refusal.empty()) {
        // A second start during a run must leave m_reason alone: it may already hold the failure
        // that the current vent will end with.
        if (!Running())
            m_reason = std::move(refusal);
        return false;
    }
    // Must be set before Enter and Fail below, since both do nothing useful unless Running() is
    // true.
    m_outcome = AutoOutcome::Running;
    // Passed here means "no failure so far"; Fail replaces it, and Finish publishes whatever is
    // left.
    m_pending = AutoOutcome::Passed;
    m_reason.clear();
    m_startMs = Now();
    m_endMs = m_startMs;
    m_otpSent = false;
    m_stepSent = false;
    m_gaveUp = false;
    m_failedAt.reset();
    m_checkPoint.reset();
    if (Enter(AutoStage::Connect) && !m_controller.Connect(m_startMs))
        Fail(AutoOutcome::Fault, m_controller.FaultText());
    // True means the run began, not that it is still going: a failed connect or a stop from the
    // stage listener may already have ended it, which Outcome() tells.
    return true;
}

void AutoCalibration::Stop() {
    // A stop while venting is ignored. Fail in the Vent stage finishes at once, so letting it
    // through would end the run before the vent is done and could turn a pass into a stop.
    if (Running() && m_stage != AutoStage::Vent)
        Fail(AutoOutcome::Stopped, AutoStoppedText);
}

int AutoCalibration::ElapsedSeconds() const {
    if (m_outcome == AutoOutcome::NotStarted)
        return 0;
    // Whole seconds, rounded down: 1999 ms gives 1. The time spent venting counts, because the run
    // lasts until Finish.
    const std::int64_t end = Running() ? Now() : m_endMs;
    return static_cast<int>((end - m_startMs) / 1000);
}

// Only stores the result; the next Tick acts on it. A late end of an earlier step does not match
// the current stage and is dropped.
void AutoCalibration::StepEnded(std::uint16_t command, StepEnd end) {
    if (!Running() || !m_stage)
        return;
    const auto step = StepOfStage(*m_stage);
    // step is tested first because an unknown command also maps to nullopt, and two empty
    // optionals compare equal.
    if (step && StepOfCommand(command) == step)
        m_stepEnd = end;
}

bool AutoCalibration::Enter(AutoStage stage) {
    m_stage = stage;
    // Cleared so that the end of the previous step cannot be taken for the end of the new one.
    m_stepEnd.reset();
    if (m_stageListener)
        m_stageListener(stage);
    // The listener may have stopped the run (a window's stop, a headless run's signal).
    return Running() && m_stage == stage;
}

bool AutoCalibration::Apply(double percent) {
    // Guards against setting a pressure after the run has ended or begun to vent.
    if (!Running() || m_stage == AutoStage::Vent)
        return false;
    // Percent of the configured full scale: 50 % of a full scale of 10 gives 5.
    const double pressure = percent / 100.0 * m_controller.Config().fullScale;
    if (m_controller.SetPressure(pressure, Now()))
        return true;
    Fail(AutoOutcome::Fault, m_controller.RefusalText());
    return false;
}

// Callers enter the step's stage only on true. On false, Fail has already moved the run to Vent or
// ended it, so they must not touch the stage.
bool AutoCalibration::Press(const ControlState& button, void (CalibrationWorkflow::*handler)(),
                            WorkflowState running) {
    if (!button.enabled || !button.visible) {
        Fail(AutoOutcome::Failed, AutoNotSentText);
        return false;
    }
    (m_workflow.*handler)();
    // The handler must have put the workflow into the running state by the time it returns; any
    // other state counts as a step that did not start.
    if (m_workflow.State() == running) {
        m_stepSent = true;
        return true;
    }
    Fail(AutoOutcome::Failed, m_workflow.CommandNotAccepted() ? CommandNotAcceptedText : AutoNotSentText);
    return false;
}

void AutoCalibration::Fail(AutoOutcome outcome, const std::string& why) {
    if (!Running())
        return;
    // The check is stopped before the stage changes, since TickCheck will no longer follow it once
    // the run is venting.
    if (m_stage == AutoStage::Check && m_check.Run().Running())
        m_check.Stop();
    // m_stage still names the stage that failed. Failures in Vent are left out: the sequence was
    // then through, or an earlier failure has already set the flag.
    if (m_stepSent && m_stage != AutoStage::Vent)
        m_gaveUp = true;
    // The first failure says where and why; a fault while venting after it still counts as a fault.
    if (m_pending == AutoOutcome::Passed || outcome == AutoOutcome::Fault) {
        // After a failed span step, a controller fault during the vent makes the outcome Fault,
        // and the failed stage and reason become those of the vent.
        m_pending = outcome;
        m_failedAt = m_stage;
        m_reason = std::string(m_stage ? AutoStageText(*m_stage) : "") + ": " + why;
    }
    if (m_stage == AutoStage::Vent || !m_controller.Connected()) {
        // A controller that failed has been vented as it failed (or cannot be reached).
        Finish();
        return;
    }
    // The result can be ignored, because Stop does nothing in the Vent stage.
    Enter(AutoStage::Vent);
    m_controller.Vent(Now());
}

void AutoCalibration::Finish() {
    // The outcome and end time are set before the listeners run, so they see a run that is over
    // with its final duration.
    m_outcome = m_pending;
    m_endMs = Now();
    if (m_recordsListener)
        m_recordsListener(*this);
    if (m_endListener)
        m_endListener(m_outcome);
}

void AutoCalibration::Tick() {
    if (!Running() || !m_stage)
        return;
    const std::int64_t now = Now();
    // Checked in every stage, Vent included; there it ends the run, which would otherwise wait for
    // the vent to complete.
    if (m_controller.Faulted()) {
        Fail(AutoOutcome::Fault, m_controller.FaultText());
        return;
    }
    const WorkflowState state = m_workflow.State();
    // Venting needs only the controller, so a lost board or changed selection must not cut it
    // short.
    if (*m_stage != AutoStage::Vent) {
        if (m_engine.Notice() != LineNotice::None || !DeviceIsFound(state)) {
            Fail(AutoOutcome::Fault, AutoBoardLostText);
            return;
        }
        if (!SelectionIsConfirmed(state)) {
            Fail(AutoOutcome::Failed, AutoSelectionChangedText);
            return;
        }
    }
    // Handles only bad ends. Done passes through: the first three steps advance on the workflow
    // state, the OTP stage on m_stepEnd.
    if (const auto step = StepOfStage(*m_stage); step && m_stepEnd && *m_stepEnd != StepEnd::Done) {
        Fail(AutoOutcome::Failed,
             *m_stepEnd == StepEnd::NotAccepted ? CommandNotAcceptedText : AutoStepFailedText);
        return;
    }
    switch (*m_stage) {
    case AutoStage::Connect:
        if (m_controller.Connected() && !m_controller.Busy()) {
            if (Enter(AutoStage::ZeroPressure))
                Apply(0);
        }
        break;
    case AutoStage::ZeroPressure:
        // The order matters: Press sends the command, so it may be evaluated only once the
        // pressure is stable.
        if (m_controller.Stable(now) &&
            Press(m_view.cmZeroCalcu, &CalibrationWorkflow::ZeroCalcuClick, WorkflowState::ZeroCalibrating))
            Enter(AutoStage::ZeroStep);
        break;
    case AutoStage::ZeroStep:
        if (state == WorkflowState::ZeroDone) {
            if (Enter(AutoStage::SpanPressure))
                Apply(100);
        }
        break;
    case AutoStage::SpanPressure:
        if (m_controller.Stable(now) &&
            Press(m_view.cmGainCalcu, &CalibrationWorkflow::GainCalcuClick, WorkflowState::SpanCalibrating))
            Enter(AutoStage::SpanStep);
        break;
    case AutoStage::SpanStep:
        if (state == WorkflowState::SpanDone) {
            if (Enter(AutoStage::CorrectionPressure))
                Apply(0);
        }
        break;
    case AutoStage::CorrectionPressure:
        if (m_controller.Stable(now) &&
            Press(m_view.cmCalcuCorrect, &CalibrationWorkflow::CalcuCorrectClick, WorkflowState::Correcting))
            Enter(AutoStage::CorrectionStep);
        break;
    case AutoStage::CorrectionStep:
        if (state == WorkflowState::CorrectionDone) {
            // With no point remembered, TickCheck sees the first point as new and applies its
            // pressure.
            m_checkPoint.reset();
            if (!Enter(AutoStage::Check))
                return;
            if (const std::string refusal = m_check.Start(); !refusal.empty()) {
                Fail(AutoOutcome::Failed, refusal);
                return;
            }
            // Called at once so the first point's pressure goes out in this pass.
            TickCheck();
        }
        break;
    case AutoStage::Check:
        TickCheck();
        break;
    case AutoStage::Otp:
        if (m_stepEnd == StepEnd::Done) {
            // Here m_reason carries a success text; the outcome is still the Passed set by Start.
            m_reason = AutoOtpWrittenText;
            Enter(AutoStage::Vent);
            m_controller.Vent(now);
        }
        break;
    case AutoStage::Vent:
        // Reached after success and after failure alike; Finish takes the result from m_pending.
        if (!m_controller.Busy())
            Finish();
        break;
    }
}

void AutoCalibration::TickCheck() {
    const CheckRun& run = m_check.Run();
    if (run.Running()) {
        const auto point = run.CurrentPoint();
        // Pressure is set once per point, when the index changes. With points 0, 50 and 100,
        // moving to index 1 applies 50 %, and later passes leave it alone.
        if (point && point != m_checkPoint) {
            m_checkPoint = point;
            Apply(run.Plan().points[*point]);
        }
        return;
    }
    switch (run.Outcome()) {
    case CheckOutcome::Passed:
        break;
    case CheckOutcome::Failed:
        Fail(AutoOutcome::Failed, run.VerdictText());
        return;
    // The check ended with neither verdict, which does not count as a pass.
    default:
        Fail(AutoOutcome::Failed, AutoCheckStoppedText);
        return;
    }
    if (!m_autoOtp) {
        Enter(AutoStage::Vent);
        m_controller.Vent(Now());
        return;
    }
    // Unlike the other steps, the stage is entered before the handler is called, so a step end
    // reported from then on matches this stage and a refusal below is recorded against it.
    if (!Enter(AutoStage::Otp))
        return;
    // The button as the operator would find it: enabled, and not red (the board refuses the write).
    if (!m_view.cmWriteOTP.enabled || m_view.cmWriteOTP.backColour == Colours::Red) {
        Fail(AutoOutcome::Failed, AutoOtpRefusedText);
        return;
    }
    m_workflow.WriteOtpClick();
    if (!m_workflow.OtpInProgress()) {
        Fail(AutoOutcome::Failed, AutoNotSentText);
        return;
    }
    m_otpSent = true;
}
