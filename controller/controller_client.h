#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

class ControllerStream;

// The command texts of one controller, SCPI style by default. In SetPoint
// "{}" stands for the set point's number. An empty Vent means the controller
// cannot vent: it is set to 0 and its output switched off instead; an empty
// ErrorQuery means commands are not checked.
struct ControllerCommands {
    std::string setPoint = ":SOUR:PRES:LEV:IMM:AMPL {}";
    std::string outputOn = ":OUTP:STAT ON";
    std::string outputOff = ":OUTP:STAT OFF";
    std::string vent = ":SOUR:PRES:LEV:IMM:AMPL:VENT 1";
    std::string readPressure = ":SENS:PRES?";
    std::string identify = "*IDN?";
    std::string errorQuery = ":SYST:ERR?";
};

// A serial line's parameters: baud, parity letter (N, E, O), data and stop bits.
struct ControllerLine {
    int baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};

struct ControllerParameters {
    // COMn or tcp://host:port; empty: no controller.
    std::string port;
    ControllerLine line;
    ControllerCommands commands;
    // The unit of the controller's numbers (kPa, MPa, bar, psi).
    std::string unit = "kPa";
    // The transmitter's pressure range in that unit: no set point above it is
    // sent. 0 (not known): only 0 is.
    double fullScale = 0;
    // Stable: the reading within band of the set point for holdSeconds.
    double band = 0.5;
    int holdSeconds = 3;
    // An answer must come within this many milliseconds of its question.
    int timeoutMs = 2000;
};

namespace Controller {
// A line longer than this (without its end) is no answer of a controller.
constexpr std::size_t MaxLineLength = 256;
// The reading is asked for this often while a set point holds.
constexpr int ReadIntervalMs = 100;
} // namespace Controller

// The words the operator is told, as the core keeps them (CoreText translates).
inline constexpr const char* ControllerNoPortText = "未设置压力控制器";
inline constexpr const char* ControllerOpenFailedText = "无法连接压力控制器";
inline constexpr const char* ControllerLostText = "压力控制器连接中断";
inline constexpr const char* ControllerTimeoutText = "压力控制器无响应";
inline constexpr const char* ControllerGarbledText = "压力控制器答复无法识别";
inline constexpr const char* ControllerOverlongText = "压力控制器答复过长";
inline constexpr const char* ControllerErrorText = "压力控制器报告错误";
inline constexpr const char* ControllerAboveFullScaleText = "设定值超出满量程";
inline constexpr const char* ControllerBelowZeroText = "设定值小于零";
inline constexpr const char* ControllerNoFullScaleText = "未设置满量程";

// The number as a set point is written: plain decimal, no exponent, at most
// six decimals and no trailing zeros ("100", "12.5", "0.000001").
std::string PlainNumberText(double value);
// The command text with its first "{}" replaced by the number (or the
// number appended after a blank when it has none).
std::string SetPointCommand(std::string_view pattern, double value);
// The last number in an answer line (":SENS:PRES 123.456" is 123.456): the
// last of its words, split at blanks, commas, colons and semicolons, that is
// a finite decimal number as a whole; nothing when none is.
std::optional<double> LastNumberIn(std::string_view line);
// An error query's answer ("0,\"No error\"", "-222,\"Data out of range\""):
// its leading whole number, or nothing when it does not start with one.
std::optional<long> ErrorCodeOf(std::string_view line);

// The client of one pressure controller over a line-oriented byte stream:
// each command is a line ended by LF, each answer a line ended by CR LF (or
// LF). Driven by the caller's ticks and monotonic time; it never waits. A
// command is followed by the error query, whose answer must be 0; a question
// (identify, read pressure) by its answer. One question is open at a time.
//
// Anything going wrong is a fault: an answer not in within the time-out, a
// line that cannot be read, one longer than MaxLineLength, an error from the
// error query, a stream that could not be opened or was lost. At a fault the
// client sends the vent (or, when it has none or cannot send it, set point 0
// and output off) without waiting for answers, and then does nothing until
// it is connected again; FaultText says why.
class ControllerClient {
public:
    enum class Phase : std::uint8_t { Closed, Connecting, Ready, Faulted };

    ControllerClient() = default;
    ControllerClient(const ControllerClient&) = delete;
    ControllerClient& operator=(const ControllerClient&) = delete;

    // The stream to use from the next Connect; null for none.
    void SetStream(ControllerStream* stream) { m_stream = stream; }
    void SetConfig(ControllerParameters config) { m_config = std::move(config); }
    const ControllerParameters& Config() const { return m_config; }

    // Opens the stream and asks for the identity. False, faulted, when no
    // stream is there or it could not be opened.
    bool Connect(std::int64_t nowMs);
    // Set point, then output on; from then on the reading is asked for and
    // watched. Refused (false, with RefusalText, nothing sent) above the full
    // scale, below 0, for a number that is not finite, or when not connected.
    bool SetPressure(double value, std::int64_t nowMs);
    // The orderly end: whatever is queued is dropped and the controller is
    // vented (with no vent command, or when the vent is answered with an
    // error: set point 0 and output off). Busy until it has answered.
    void Vent(std::int64_t nowMs);
    // A fault from outside (the board's line lost, the operator's stop with
    // no time to wait): the controller is vented at once as at a fault.
    void Abort(const std::string& reason);
    // Vents as at a fault (when connected with a pressure set or a vent
    // unfinished) and closes the stream.
    void Close();
    void Tick(std::int64_t nowMs);

    Phase State() const { return m_phase; }
    bool Connected() const { return m_phase == Phase::Ready; }
    bool Faulted() const { return m_phase == Phase::Faulted; }
    // Questions or commands queued or unanswered (the identity included).
    bool Busy() const { return m_phase == Phase::Connecting || !m_queue.empty() || m_waiting.has_value(); }
    const std::string& Identity() const { return m_identity; }
    const std::string& FaultText() const { return m_fault; }
    const std::string& RefusalText() const { return m_refusal; }
    // The set point in force; none before the first or after a vent.
    std::optional<double> Target() const { return m_target; }
    std::optional<double> Reading() const { return m_reading; }
    // The reading has stayed within the band of the set point for the hold time.
    bool Stable(std::int64_t nowMs) const;
    // The last vent was answered without error (or sent, at a fault).
    bool Vented() const { return m_vented; }

private:
    enum class Answer : std::uint8_t { None, Identity, Pressure, Error };
    struct Item {
        std::string line;
        Answer answer = Answer::None;
        bool vent = false; // the vent command, or its error query
    };

    void Queue(const std::string& line, Answer answer, bool vent = false);
    // A command and, when there is one, the error query after it.
    void QueueCommand(const std::string& line, bool vent = false);
    void SendNext(std::int64_t nowMs);
    void TakeLine(const std::string& line, std::int64_t nowMs);
    // ventRefused: the controller answered the vent with an error.
    void Fault(const std::string& reason, bool ventRefused = false);
    // The vent, or set point 0 and output off, sent without waiting for answers.
    void SafeStop(bool ventRefused);
    // Set point 0 and output off, queued after a vent that could not be done.
    void QueueZeroAndOff();
    bool Send(const std::string& line);

    ControllerStream* m_stream = nullptr;
    ControllerParameters m_config;
    Phase m_phase = Phase::Closed;
    std::deque<Item> m_queue;
    std::optional<Item> m_waiting; // the question asked, until its answer
    std::int64_t m_askedMs = 0;
    std::int64_t m_openedMs = 0;
    std::int64_t m_lastReadMs = 0;
    std::string m_buffer;
    std::string m_identity;
    std::string m_fault;
    std::string m_refusal;
    std::optional<double> m_target;
    std::optional<double> m_reading;
    std::optional<std::int64_t> m_withinSince;
    bool m_vented = false;
    bool m_venting = false;
};
