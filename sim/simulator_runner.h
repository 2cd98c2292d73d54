#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/board_model.h"
#include "sim/fault_injector.h"
#include "sim/simulator_options.h"

class ControllerRunner;
class PressureController;
class RtuSlave;

// The simulated board on its line, served by a thread of its own: the demo
// mode and the tests start it in-process, dvk3e-boardsim runs it alone.
// Board time follows the wall clock. The model and the faults may be looked
// at and changed from any thread while it runs. With options.controller the
// simulated pressure controller runs beside it on its own line, and its
// pressure is the board's applied pressure (fraction = pressure / full scale).
class SimulatorRunner {
public:
    SimulatorRunner();
    ~SimulatorRunner();
    SimulatorRunner(const SimulatorRunner&) = delete;
    SimulatorRunner& operator=(const SimulatorRunner&) = delete;

    // Opens the line and starts serving. False (LastError says why) when the
    // line cannot be opened or the runner is already running.
    bool Start(const SimulatorOptions& options);
    // Stops serving and closes the line; returns within a fraction of a second.
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    const std::string& LastError() const { return m_error; }
    // The path a master opens: the symlink, the pseudo-terminal or the device.
    std::string DevicePath() const;

    // Runs f on the model while the line waits.
    void WithModel(const std::function<void(BoardModel&)>& f);
    // The controller's line (empty without one, or on TCP) and TCP port (0 without).
    std::string ControllerPath() const;
    int ControllerTcpPort() const;
    bool HasController() const;
    // Runs f on the controller's model, when there is one.
    void WithController(const std::function<void(PressureController&)>& f);
    // The applied pressure as a fraction of the range, set by hand: the
    // controller's pressure when one runs (with its output on, it then brings
    // the pressure back to its set point), else the board's.
    void SetAppliedPressure(double fraction);
    std::array<std::uint16_t, BoardModel::RegisterCount> Registers() const;
    void WithFaults(const std::function<void(FaultInjector&)>& f);
    void ArmFault(LineFault fault, unsigned replies = 1);
    void ClearFaults();

    // While held, a late reply waits past its delay until it is let go (or
    // Stop): a test then knows the master has given up before the reply comes.
    void HoldLateReplies(bool hold) { m_holdLate = hold; }
    // Late replies put on the line in full so far.
    unsigned LateRepliesSent() const { return m_lateSent.load(); }

    // Requests answered for us so far, and how often the line has been opened.
    unsigned RequestCount() const { return m_requests.load(); }
    unsigned LineOpenCount() const { return m_lineOpens.load(); }
    bool LineOpen() const { return m_lineOpen.load(); }
    // Single-register writes (function 06) of this value to this register
    // that arrived on the line, served, dropped or refused.
    unsigned WritesSeen(std::uint16_t reg, std::uint16_t value) const;

private:
    void Run();
    void ServeLine();
    void Answer(const std::vector<std::uint8_t>& request, long long arrivedNs);
    // Puts a reply on the line, paced or at once; false when the line failed
    // or Stop wants us out.
    bool SendPieces(const std::vector<LinePiece>& pieces, std::size_t requestBytes, long long arrivedNs,
                    LineFault fault);
    void AdvanceModel();
    void DropLine(int reopenMs);
    int ReopenMs() const;
    // Waits while late replies are held, if this is one; true when Stop wants us out.
    bool HoldIfLate(LineFault fault);
    // Sleeps up to ms; true when Stop wants us out.
    bool Pause(int ms);
    // Sleeps until the steady clock reads atNs; true when Stop wants us out.
    bool PauseUntilNs(long long atNs);
    void Log(const char* direction, const std::vector<std::uint8_t>& bytes, LineFault fault) const;
    void LogNote(const char* text) const;

    SimulatorOptions m_options;
    std::unique_ptr<RtuSlave> m_slave;
    std::unique_ptr<BoardModel> m_model;
    std::unique_ptr<ControllerRunner> m_controller;
    FaultInjector m_faults;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_requests{0};
    std::atomic<unsigned> m_lineOpens{0};
    std::atomic<bool> m_lineOpen{false};
    // Every single-register write that arrived: register << 16 | value.
    std::vector<std::uint32_t> m_writesSeen;
    std::atomic<bool> m_holdLate{false};
    std::atomic<unsigned> m_lateSent{0};
    int m_wake[2] = {-1, -1};
    std::string m_error;
    std::string m_devicePath;
    long long m_reopenAtMs = 0;
    long long m_lastStepMs = 0;
};
