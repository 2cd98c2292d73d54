#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "controller/controller_client.h"
#include "workflow/as_left_check.h"
#include "workflow/calibration_workflow.h"

class TransactionEngine;
struct MainView;
struct Platform;

// The stages of the automatic calibration, in their order.
enum class AutoStage : std::uint8_t {
    Connect,            // the controller opened and identified
    ZeroPressure,       // 0 % applied, waiting until stable
    ZeroStep,           // the zero step ("零位校准")
    SpanPressure,       // 100 % applied, waiting until stable
    SpanStep,           // the span step ("满度校准")
    CorrectionPressure, // back to 0 %, waiting until stable
    CorrectionStep,     // the correction step ("参数修正")
    Check,              // the as-left check, the controller at each point's pressure
    Otp,                // the one-time write, when the check passed and it is asked for
    Vent,               // the controller vented
};
inline constexpr int AutoStageCount = 10;
inline constexpr std::array<AutoStage, AutoStageCount> AutoStages = {AutoStage::Connect,
                                                                     AutoStage::ZeroPressure,
                                                                     AutoStage::ZeroStep,
                                                                     AutoStage::SpanPressure,
                                                                     AutoStage::SpanStep,
                                                                     AutoStage::CorrectionPressure,
                                                                     AutoStage::CorrectionStep,
                                                                     AutoStage::Check,
                                                                     AutoStage::Otp,
                                                                     AutoStage::Vent};

// The stage's name as the window and the headless run show it.
const char* AutoStageText(AutoStage stage);

enum class AutoOutcome : std::uint8_t {
    NotStarted,
    Running,
    Passed,  // every step done and the check passed (and the OTP write done when it was asked for)
    Failed,  // a board step failed or was not taken, or the check failed
    Fault,   // the board's line or the controller failed
    Stopped, // the operator stopped it
};
// "自动校准通过" and the like; nothing before the end.
const char* AutoOutcomeText(AutoOutcome outcome);

// Why a start was refused, and why a run ended.
inline constexpr const char* AutoNeedsSelectionText = "须在型号选择确认后（状态3）开始";
inline constexpr const char* AutoRunningText = "自动校准正在进行";
inline constexpr const char* AutoStoppedText = "操作员停止";
inline constexpr const char* AutoBoardLostText = "调试板通信中断";
inline constexpr const char* AutoSelectionChangedText = "选择已改变";
inline constexpr const char* AutoStepFailedText = "调试板报告失败";
inline constexpr const char* AutoNotSentText = "命令未发出";
inline constexpr const char* AutoCheckStoppedText = "校验已停止";
inline constexpr const char* AutoOtpRefusedText = "写入压力板不可用";
inline constexpr const char* AutoOtpWrittenText = "已写入压力板";

// The as-left check as the automatic calibration uses it: the program's one
// check (CheckSession, ticked by the refresh pass).
class AutoCheck {
public:
    virtual ~AutoCheck() = default;
    // Starts the check of the plan; the reason when it did not start.
    virtual std::string Start() = 0;
    virtual void Stop() = 0;
    virtual const CheckRun& Run() const = 0;
};

// The automatic calibration: with a controller configured and the workflow
// in state 3, one start runs 0 % and stable, the zero step, 100 % and
// stable, the span step, 0 % and stable, the correction step, the check over
// the plan with the controller at each point's pressure, the one-time write
// when the check passed and AutoOtp asks for it, and the vent. Every step is
// the workflow's handler the button calls, so the board sees what a manual
// run sends. Toolkit-free; ticked from the refresh pass with the platform's
// monotonic clock. Any failure, fault or stop ends it with the controller
// vented and no OTP write.
class AutoCalibration {
public:
    AutoCalibration(CalibrationWorkflow& workflow, TransactionEngine& engine, const MainView& view,
                    ControllerClient& controller, AutoCheck& check, const Platform& platform);

    // The controller's settings were read: usable (with the reason when not).
    void SetControllerUsable(bool usable, std::string problem);
    void SetAutoOtp(bool on) { m_autoOtp = on; }
    bool AutoOtp() const { return m_autoOtp; }

    // Why Start would be refused now; "" when it would start.
    std::string StartRefusal() const;
    // False, with Reason() saying why, when refused.
    bool Start();
    // The operator's stop: the controller is vented, nothing more is sent to the board.
    void Stop();
    // The refresh pass.
    void Tick();
    // Told how every step started by a handler ended.
    void StepEnded(std::uint16_t command, StepEnd end);

    bool Running() const { return m_outcome == AutoOutcome::Running; }
    AutoOutcome Outcome() const { return m_outcome; }
    // The stage in progress, or the last one reached once it ended; none before a start.
    std::optional<AutoStage> Stage() const { return m_stage; }
    // The stage the run failed or was stopped in; none while it has not (or passed).
    std::optional<AutoStage> FailedStage() const { return m_failedAt; }
    // Where and why it ended, when not passed ("零位校准: 调试板报告失败"); for
    // a pass with the write, AutoOtpWrittenText.
    const std::string& Reason() const { return m_reason; }
    // Whole seconds since the start (until the end).
    int ElapsedSeconds() const;
    // The OTP write was started by this run.
    bool OtpSent() const { return m_otpSent; }
    // The run sent a step to the board and then failed, faulted or was
    // stopped before its sequence was through: the transmitter's calibration
    // it started is given up. A fault only while venting at the end, after
    // the sequence went through, gives up nothing.
    bool GaveUp() const { return m_gaveUp; }

    // Told each stage as it begins, and once at the end.
    void SetStageListener(std::function<void(AutoStage)> listener) { m_stageListener = std::move(listener); }
    void SetEndListener(std::function<void(AutoOutcome)> listener) { m_endListener = std::move(listener); }
    // The program's records have a listener of their own, told of the end first.
    void SetRecordsListener(std::function<void(const AutoCalibration&)> listener) {
        m_recordsListener = std::move(listener);
    }

private:
    // False when the run ended or moved on while the stage listener was told.
    bool Enter(AutoStage stage);
    // Applies `percent` of the full scale; false (failed) when refused.
    bool Apply(double percent);
    // Presses a step's button: false (failed) when it is not enabled or the step did not start.
    bool Press(const ControlState& button, void (CalibrationWorkflow::*handler)(), WorkflowState running);
    // Ends with the controller vented (unless it faulted: it vented itself).
    void Fail(AutoOutcome outcome, const std::string& why);
    void Finish();
    void TickCheck();
    std::int64_t Now() const;

    CalibrationWorkflow& m_workflow;
    TransactionEngine& m_engine;
    const MainView& m_view;
    ControllerClient& m_controller;
    AutoCheck& m_check;
    const Platform& m_platform;
    bool m_usable = false;
    std::string m_problem;
    bool m_autoOtp = false;

    AutoOutcome m_outcome = AutoOutcome::NotStarted;
    // The outcome to end with once the vent is done.
    AutoOutcome m_pending = AutoOutcome::Passed;
    std::optional<AutoStage> m_stage;
    std::optional<AutoStage> m_failedAt;
    std::string m_reason;
    std::int64_t m_startMs = 0;
    std::int64_t m_endMs = 0;
    std::optional<StepEnd> m_stepEnd;
    std::optional<std::size_t> m_checkPoint;
    bool m_otpSent = false;
    bool m_stepSent = false;
    bool m_gaveUp = false;
    std::function<void(AutoStage)> m_stageListener;
    std::function<void(AutoOutcome)> m_endListener;
    std::function<void(const AutoCalibration&)> m_recordsListener;
};
