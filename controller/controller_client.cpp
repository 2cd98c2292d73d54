/*
 * Queues command lines for a pressure controller, sends them so that one question at most is open,
 * and turns the answer lines into an identity, a reading, an error code or a fault. Public calls
 * fill m_queue; SendNext writes from it until a line needs an answer and parks that one in
 * m_waiting; Tick collects bytes into lines, and TakeLine settles m_waiting and calls SendNext
 * again. Queued lines stay put until a Tick finds the stream open and moves the phase to Ready.
 * Faults and Close bypass the queue through SafeStop, and after either only Connect makes sending
 * possible again.
 */
#include "controller/controller_client.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "controller/controller_stream.h"

std::string PlainNumberText(double value) {
    if (!std::isfinite(value))
        return "0";
    // The largest double takes 309 digits before the point, so sign, point, six decimals and the
    // terminator still fit.
    char text[400];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string number = text;
    // 12.5 is printed as "12.500000" and cut to "12.5"; 100 becomes "100." and then "100", its own
    // zeros kept because the loop stops at the point.
    if (const auto point = number.find('.'); point != std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and is trimmed to "-0".
    if (number == "-0")
        number = "0";
    return number;
}

std::string SetPointCommand(std::string_view pattern, double value) {
    std::string command(pattern);
    const std::string number = PlainNumberText(value);
    if (const auto at = command.find("{}"); at != std::string::npos)
        return command.replace(at, 2, number);
    return command + " " + number;
}

std::optional<double> LastNumberIn(std::string_view line) {
    std::optional<double> last;
    std::size_t from = 0;
    while (from <= line.size()) {
        std::size_t end = line.find_first_of(" \t,:;", from);
        if (end == std::string_view::npos)
            end = line.size();
        std::string_view word = line.substr(from, end - from);
        // from_chars takes a minus sign but no plus, so "+12.5" would otherwise not be read.
        if (!word.empty() && word.front() == '+')
            word.remove_prefix(1);
        double value = 0;
        const auto [ptr, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must be used up, so "12kPa" is no number; isfinite is needed because
        // from_chars also reads "inf" and "nan". In "1.5, 2.5 kPa" the result stays 2.5, as the
        // unit does not overwrite it.
        if (!word.empty() && error == std::errc() && ptr == word.data() + word.size() && std::isfinite(value))
            last = value;
        from = end + 1;
    }
    return last;
}

std::optional<long> ErrorCodeOf(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    if (!line.empty() && line.front() == '+')
        line.remove_prefix(1);
    long code = 0;
    const auto [ptr, error] = std::from_chars(line.data(), line.data() + line.size(), code);
    if (error != std::errc())
        return std::nullopt;
    const std::string_view rest = line.substr(static_cast<std::size_t>(ptr - line.data()));
    // Without this check "0.5" would pass as code 0, that is, as no error.
    if (!rest.empty() && rest.front() != ',' && rest.front() != ' ' && rest.front() != '\t')
        return std::nullopt;
    return code;
}

bool ControllerClient::Connect(std::int64_t nowMs) {
    // An open stream is closed without a vent here; Close is the call that vents first.
    if (m_stream != nullptr && m_stream->IsOpen())
        m_stream->Close();
    m_phase = Phase::Closed;
    m_queue.clear();
    m_waiting.reset();
    m_buffer.clear();
    m_identity.clear();
    m_fault.clear();
    m_refusal.clear();
    m_target.reset();
    m_reading.reset();
    m_withinSince.reset();
    m_vented = false;
    m_venting = false;
    if (m_stream == nullptr) {
        Fault(ControllerNoPortText);
        return false;
    }
    m_stream->SetParameters(m_config);
    if (!m_stream->Open()) {
        const std::string why = m_stream->Failure();
        Fault(std::string(ControllerOpenFailedText) + (why.empty() ? "" : ": " + why));
        return false;
    }
    // Even a stream that opened at once starts as Connecting; the identity question waits in the
    // queue for the first Tick.
    m_phase = Phase::Connecting;
    m_openedMs = nowMs;
    if (!m_config.commands.identify.empty())
        Queue(m_config.commands.identify, Answer::Identity);
    return true;
}

bool ControllerClient::SetPressure(double value, std::int64_t nowMs) {
    m_refusal.clear();
    // The order matters: NaN and infinity are gone before the range comparisons, and a full scale
    // of 0 gets its own text. Zero passes whatever the full scale is, so the pressure can be taken
    // off without one.
    if (m_phase != Phase::Ready && m_phase != Phase::Connecting)
        m_refusal = m_phase == Phase::Faulted ? m_fault : ControllerLostText;
    else if (!std::isfinite(value) || value < 0)
        m_refusal = ControllerBelowZeroText;
    else if (value > 0 && !(m_config.fullScale > 0))
        m_refusal = ControllerNoFullScaleText;
    else if (value > m_config.fullScale && value > 0)
        m_refusal = std::string(ControllerAboveFullScaleText) + " (" + PlainNumberText(value) + " > " +
                    PlainNumberText(m_config.fullScale) + " " + m_config.unit + ")";
    if (!m_refusal.empty())
        return false;
    m_venting = false;
    m_vented = false;
    m_target = value;
    // The hold time starts afresh, or time spent near the old set point would count for the new
    // one.
    m_withinSince.reset();
    QueueCommand(SetPointCommand(m_config.commands.setPoint, value));
    if (!m_config.commands.outputOn.empty())
        QueueCommand(m_config.commands.outputOn);
    // The set point goes out now, not at the next tick.
    SendNext(nowMs);
    return true;
}

void ControllerClient::Vent(std::int64_t nowMs) {
    if (m_phase != Phase::Ready && m_phase != Phase::Connecting)
        return;
    // m_waiting is kept on purpose: its answer is still to come and would be a fault if nobody had
    // asked. The vent goes out after that answer, or through the fault if it times out.
    m_queue.clear();
    m_target.reset();
    m_withinSince.reset();
    m_venting = true;
    m_vented = false;
    if (m_config.commands.vent.empty())
        QueueZeroAndOff();
    else
        QueueCommand(m_config.commands.vent, true);
    SendNext(nowMs);
}

void ControllerClient::Abort(const std::string& reason) {
    if (m_phase == Phase::Ready || m_phase == Phase::Connecting)
        Fault(reason);
}

void ControllerClient::Close() {
    // Vented unless no pressure was asked for since the last vent went through.
    if (m_phase == Phase::Ready && (m_target || (m_venting && !m_vented)))
        SafeStop(false);
    if (m_stream != nullptr)
        m_stream->Close();
    m_phase = Phase::Closed;
    m_queue.clear();
    m_waiting.reset();
    m_target.reset();
    m_withinSince.reset();
}

// With holdSeconds 3 and the first reading in band at 1000 ms, this turns true at 4000 ms,
// provided no later reading left the band. The cast comes before the multiplication so that it is
// done in 64 bits.
bool ControllerClient::Stable(std::int64_t nowMs) const {
    return m_phase == Phase::Ready && m_target && m_withinSince &&
           nowMs - *m_withinSince >= static_cast<std::int64_t>(m_config.holdSeconds) * 1000;
}

void ControllerClient::Queue(const std::string& line, Answer answer, bool vent) {
    m_queue.push_back(Item{line, answer, vent});
}

void ControllerClient::QueueCommand(const std::string& line, bool vent) {
    if (m_config.commands.errorQuery.empty()) {
        Queue(line, Answer::None, vent);
        return;
    }
    // The vent mark goes on the query alone, since its answer, not the sending, decides whether
    // the vent was taken.
    Queue(line, Answer::None);
    Queue(m_config.commands.errorQuery, Answer::Error, vent);
}

void ControllerClient::QueueZeroAndOff() {
    // Only the last command carries the vent mark, so m_vented is not set while the output off is
    // still to come.
    QueueCommand(SetPointCommand(m_config.commands.setPoint, 0), m_config.commands.outputOff.empty());
    if (!m_config.commands.outputOff.empty())
        QueueCommand(m_config.commands.outputOff, true);
}

bool ControllerClient::Send(const std::string& line) {
    return m_stream != nullptr && m_stream->IsOpen() && m_stream->Write(line + "\n");
}

void ControllerClient::Tick(std::int64_t nowMs) {
    if (m_stream == nullptr || m_phase == Phase::Closed)
        return;
    if (m_phase == Phase::Faulted) {
        // Whatever a faulted controller still says is not listened to.
        if (m_stream->IsOpen())
            m_stream->Read();
        return;
    }
    if (!m_stream->IsOpen()) {
        const std::string why = m_stream->Failure();
        // A connection still under way is given timeoutMs from Connect: opened at 5000 with 2000,
        // it faults after 7000. A failure text ends the wait at once.
        if (m_phase == Phase::Connecting && why.empty() && nowMs - m_openedMs <= m_config.timeoutMs)
            return;
        const char* what = m_phase == Phase::Connecting ? ControllerOpenFailedText : ControllerLostText;
        Fault(std::string(what) + (why.empty() ? "" : ": " + why));
        return;
    }
    if (m_phase == Phase::Connecting)
        m_phase = Phase::Ready;
    for (const char c : m_stream->Read()) {
        if (c == '\n') {
            std::string line;
            // The buffer is emptied before the line is handled; an unfinished line stays in it for
            // the next Tick.
            line.swap(m_buffer);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            TakeLine(line, nowMs);
        } else {
            m_buffer += c;
            if (m_buffer.size() > Controller::MaxLineLength)
                Fault(ControllerOverlongText);
        }
        if (m_phase == Phase::Faulted)
            return;
    }
    // Checked after the bytes are read, so an answer found in this Tick counts even if the Tick
    // came late.
    if (m_waiting && nowMs - m_askedMs > m_config.timeoutMs) {
        Fault(std::string(ControllerTimeoutText) + ": " + m_waiting->line);
        return;
    }
    // A reading is asked for only when nothing else is pending, so readings never pile up behind a
    // slow answer. With no readPressure command there is no reading, and Stable stays false.
    if (!m_waiting && m_queue.empty() && m_target && !m_venting &&
        nowMs - m_lastReadMs >= Controller::ReadIntervalMs && !m_config.commands.readPressure.empty()) {
        m_lastReadMs = nowMs;
        Queue(m_config.commands.readPressure, Answer::Pressure);
    }
    SendNext(nowMs);
}

void ControllerClient::SendNext(std::int64_t nowMs) {
    if (m_phase != Phase::Ready)
        return;
    // Lines that need no answer go out in one run; the loop stops at the first question, and
    // TakeLine resumes it.
    while (!m_waiting && !m_queue.empty()) {
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        if (!Send(item.line)) {
            const std::string why = m_stream != nullptr ? m_stream->Failure() : std::string();
            Fault(std::string(ControllerLostText) + (why.empty() ? "" : ": " + why));
            return;
        }
        if (item.answer != Answer::None) {
            m_waiting = std::move(item);
            m_askedMs = nowMs;
        } else if (item.vent) {
            // Nothing checks the vent: it went out.
            m_vented = true;
        }
    }
}

void ControllerClient::TakeLine(const std::string& line, std::int64_t nowMs) {
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without the cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            Fault(ControllerGarbledText);
            return;
        }
    }
    if (!m_waiting) {
        // A blank line between answers is let by; anything else unasked is not.
        if (!line.empty())
            Fault(std::string(ControllerGarbledText) + ": " + line);
        return;
    }
    const Item item = std::move(*m_waiting);
    // Moving from an optional leaves it engaged; without the reset, SendNext below would hold back
    // the rest of the queue.
    m_waiting.reset();
    switch (item.answer) {
    case Answer::Identity:
        if (line.empty()) {
            Fault(ControllerGarbledText);
            return;
        }
        m_identity = line;
        break;
    case Answer::Pressure: {
        const auto value = LastNumberIn(line);
        if (!value) {
            Fault(std::string(ControllerGarbledText) + ": " + line);
            return;
        }
        m_reading = value;
        // The small allowance keeps rounding from excluding the band's edge: at target 100 and
        // band 0.5, 100.5 counts and 100.6 restarts the hold.
        if (m_target && std::fabs(*value - *m_target) <= m_config.band + 1e-9) {
            if (!m_withinSince)
                m_withinSince = nowMs;
        } else {
            m_withinSince.reset();
        }
        break;
    }
    case Answer::Error: {
        const auto code = ErrorCodeOf(line);
        if (!code) {
            Fault(std::string(ControllerGarbledText) + ": " + line);
            return;
        }
        if (*code != 0) {
            // A vent the controller did not take is not tried again: set 0, output off.
            Fault(std::string(ControllerErrorText) + ": " + line, item.vent);
            return;
        }
        if (item.vent)
            m_vented = true;
        break;
    }
    case Answer::None:
        break;
    }
    SendNext(nowMs);
}

void ControllerClient::Fault(const std::string& reason, bool ventRefused) {
    // The first reason stands, and the stop commands are not sent a second time.
    if (m_phase == Phase::Faulted)
        return;
    // Taken before the phase is overwritten: only a Ready client sends the stop commands.
    const bool connected = m_phase == Phase::Ready;
    m_phase = Phase::Faulted;
    m_fault = reason;
    m_queue.clear();
    m_waiting.reset();
    m_target.reset();
    m_withinSince.reset();
    m_buffer.clear();
    if (connected)
        SafeStop(ventRefused);
}

void ControllerClient::SafeStop(bool ventRefused) {
    // No answer is waited for now: the vent goes out as it is, or set point 0
    // and output off where there is no vent or the controller refused it.
    const auto& commands = m_config.commands;
    // A vent that could not be written falls through to set point 0 and output off. Send reports
    // failure by its result and never calls Fault, so this cannot recurse.
    if (!ventRefused && !commands.vent.empty() && Send(commands.vent)) {
        m_vented = true;
        return;
    }
    Send(SetPointCommand(commands.setPoint, 0));
    if (!commands.outputOff.empty())
        Send(commands.outputOff);
}
