#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "workflow/as_left_check.h"

class CalibrationWorkflow;
class RegisterImage;
class SettingsFile;
class TrendRecorder;
struct Platform;

// Asked before the one-time write when the check of this transmitter after
// its correction failed (Yes/No, No by default).
inline constexpr const char* CheckFailedOtpQuestion = "校验未通过，确定仍要写入吗？";
// Said, and nothing sent, when "[Check] Required=1" and no check of this
// transmitter after its correction has passed.
inline constexpr const char* CheckRequiredOtpText = "必须先通过校验才能写入压力板";
// The title of both.
inline constexpr const char* CheckOtpTitle = "写入压力板";
// Why a check did not start, for the check window.
inline constexpr const char* CheckNeedsCorrectionText = "修正完成后才能校验";
inline constexpr const char* CheckNeedsRangeText = "零位与满度设定值相同，无法校验";

enum class CheckStart : std::uint8_t {
    Started,
    // The workflow is not in state 9 (correction done): before it the
    // transmitter is not calibrated yet; while a step runs, or during and
    // after the one-time write, the output is not the one to check.
    NotAfterCorrection,
    // The board holds equal zero and span set values: there is no line to check against.
    NoRange,
};

// The text of a start that did not happen; nothing for Started.
std::string CheckStartText(CheckStart start);

// The program's one as-left check (owned by Program, Program::Check()). It
// runs a CheckRun over the plan of "[Check]" with the set values the board
// holds and the pressure scale of "[Controller]", ticked from the refresh pass
// with the platform's monotonic clock, and remembers for which transmitter
// (its DeviceId words) and after which zero, span or correction step the last
// check ran. That check stops counting for the one-time write (OutcomeForOtp)
// once another of those steps is sent, the board shows another DeviceId, or
// the port closes or opens again; its results stay to be seen.
class CheckSession {
public:
    CheckSession(const TrendRecorder& trend, const RegisterImage& image, const CalibrationWorkflow& workflow,
                 const Platform& platform);

    // At Main: the plan ("[Check]", each unusable key as its default) and the
    // pressure scale ("[Controller] FullScale, Unit").
    void LoadSettings(const SettingsFile& file);
    // The plan the next check runs.
    const CheckPlan& Plan() const { return m_plan; }
    // "[Check] Required=1": the one-time write waits for a passed check.
    bool Required() const { return m_plan.required; }
    const PressureScale& Scale() const { return m_scale; }
    // CheckPlanFallbackText when the settings file's plan could not be used as
    // written, for the status bar (shown once, at the start); else "".
    const std::string& PlanNote() const { return m_planNote; }

    // Starts a check of the plan, replacing one in progress: only in state 9
    // (correction done), the state the automatic sequence starts it in too.
    CheckStart Start();
    // The refresh pass: a run in progress stops when the workflow leaves
    // state 9 (a step started, the selections changed, the port closed);
    // else it reads or fails its current point as CheckRun::Tick says. A
    // closed port ends what the last check counts for.
    void Tick();
    // The operator's reading of the current point ("读取"); false when none
    // could be taken (see CheckRun::TakeReadingNow).
    bool TakeReadingNow();
    // Ends a run in progress; its points not done stay pending.
    void Stop();

    bool Running() const { return m_run.Running(); }
    // The last run (results, current point, guidance, verdict text).
    const CheckRun& Run() const { return m_run; }
    // The outcome of the last check when it ran for the transmitter the board
    // shows now, after its last zero, span or correction step, and on the line
    // open now; none otherwise (no check yet, or one that no longer counts).
    // Running, Passed, Failed or Stopped.
    std::optional<CheckOutcome> OutcomeForOtp() const;
    // The status bar's verdict: the last run's verdict text ("校验通过",
    // "校验未通过 (最大误差 0.41%)") while it counts (OutcomeForOtp); else "".
    std::string StatusText() const;
    // Whether the one-time write may go on, as the OTP button's gate: with
    // Required and no passed check a message box says why (false); after a
    // failed check the operator is asked (No: false); else true.
    bool AllowsOtpWrite() const;

    // Told the command word of every step handed to the link: a zero, span or
    // correction step ends what the last check counts for (and stops a run).
    void StepSent(std::uint16_t command);
    // A new line (the port opened or came back): the same.
    void LineOpened();
    // Told once each run ends (passed, failed or stopped), after it ended.
    // One listener; a second call replaces it. The program's records have a
    // listener of their own (SetRecordsListener), told first.
    void SetEndListener(std::function<void(const CheckRun&)> listener) {
        m_endListener = std::move(listener);
    }
    void SetRecordsListener(std::function<void(const CheckRun&)> listener) {
        m_recordsListener = std::move(listener);
    }

private:
    void EndIfOver(bool wasRunning);
    std::array<std::uint16_t, 6> DeviceIdWords() const;

    const RegisterImage& m_image;
    const CalibrationWorkflow& m_workflow;
    const Platform& m_platform;
    CheckRun m_run;
    CheckPlan m_plan;
    PressureScale m_scale;
    std::string m_planNote;
    std::function<void(const CheckRun&)> m_endListener;
    std::function<void(const CheckRun&)> m_recordsListener;
    // The last check counts for the transmitter with these DeviceId words,
    // until a step, a closed port or a new line ends it.
    bool m_counts = false;
    std::array<std::uint16_t, 6> m_deviceId{};
};
