#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/pressure_controller.h"
#include "sim/pseudo_terminal.h"
#include "sim/simulator_options.h"

// The simulated pressure controller on its line, served by a thread of its
// own: a pseudo-terminal of its own (a symlink to it optional) or a TCP port
// on the loopback, one client at a time. Commands end in LF (CR LF is taken
// too), answers in CR LF. Model time follows the wall clock; after every look
// at the line (at least every 20 ms) the pressure goes to the sink, as a
// fraction of the full scale. The model may be looked at and changed from any
// thread while it runs.
class ControllerRunner {
public:
    ControllerRunner();
    ~ControllerRunner();
    ControllerRunner(const ControllerRunner&) = delete;
    ControllerRunner& operator=(const ControllerRunner&) = delete;

    // Opens the line and starts serving. False (LastError says why) when the
    // line cannot be opened, options.line is None or it is already running.
    bool Start(const ControllerOptions& options, std::function<void(double)> pressureSink = {});
    // Stops serving and closes the line; returns within a fraction of a second.
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    const std::string& LastError() const { return m_error; }
    // What a client opens: the symlink or the pseudo-terminal; empty on TCP.
    std::string DevicePath() const;
    // The TCP port it listens on; 0 on a pseudo-terminal.
    int TcpPort() const { return m_tcpPort; }

    // Runs f on the model while the line waits.
    void WithModel(const std::function<void(PressureController&)>& f);
    // Command lines taken from the line so far (overlong ones too).
    unsigned LineCount() const { return m_lines.load(); }

private:
    void Run();
    void Advance();
    bool OpenTcp();
    void Feed(const char* bytes, std::size_t count);
    void TakeLine();
    void Send(const std::string& text);
    void CloseClient();

    ControllerOptions m_options;
    std::function<void(double)> m_sink;
    std::unique_ptr<PressureController> m_model;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_lines{0};
    PseudoTerminal m_pty;
    int m_listen = -1;
    int m_client = -1;
    int m_tcpPort = 0;
    int m_wake[2] = {-1, -1};
    std::string m_line;
    bool m_overlong = false;
    std::string m_error;
    std::string m_devicePath;
    long long m_lastStepMs = 0;
};
