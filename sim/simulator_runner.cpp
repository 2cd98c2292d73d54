/*
 * Runs a simulated board on a worker thread that steps the model by elapsed time, polls the line
 * and reopens it after a drop. A request passes from ServeLine to Answer, which settles its fate
 * and builds the reply under m_mutex, then lets go of the lock before SendPieces puts the bytes
 * out. The mutex guards the model, the faults, the device path and the list of writes, while flags
 * and counters are atomics. Stop sets m_stop and writes to the m_wake pipe, which cuts short the
 * thread's polls and pauses.
 */
#include "sim/simulator_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "sim/controller_runner.h"
#include "sim/line_pace.h"
#include "sim/rtu_slave.h"

namespace {

// How often the thread looks up from the line to let board time pass.
constexpr int IdlePollMs = 20;
// Lower bound for the wait before a reopen, so a reopenMs of 0 still leaves 50 ms between attempts
// instead of a busy loop.
constexpr int MinReopenMs = 50;

// The steady clock keeps board time and reopen times free of jumps when the system time is
// changed.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Pacing needs more than milliseconds: at 9600 baud a 10-bit character lasts about 1.04 ms.
long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Defined here because the header only forward-declares RtuSlave and ControllerRunner, and
// unique_ptr needs the full types to destroy them.
SimulatorRunner::SimulatorRunner() = default;

SimulatorRunner::~SimulatorRunner() {
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // first.
    Stop();
}

// The thread starts last, once all it uses is in place; each earlier failure takes back what was
// opened and leaves Running() false. The new model stays even then.
bool SimulatorRunner::Start(const SimulatorOptions& options) {
    if (Running()) {
        m_error = "the simulator is already running";
        return false;
    }
    m_error.clear();
    m_options = options;
    // Stop keeps the old controller object; without this a start with no controller would still
    // report one.
    m_controller.reset();
    {
        std::lock_guard lock(m_mutex);
        m_model = std::make_unique<BoardModel>(options.board);
        m_faults = FaultInjector(options.faults);
    }
    m_slave = std::make_unique<RtuSlave>(options);
    if (!m_slave->OpenLine(m_error)) {
        m_slave.reset();
        return false;
    }
    // The byte Stop writes is not read out again, so each start takes a new, empty pipe.
    if (pipe2(m_wake, O_CLOEXEC) != 0) {
        m_error = "cannot make the wake-up pipe";
        m_slave.reset();
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_devicePath = m_slave->DevicePath();
    }
    if (options.controller.line != ControllerOptions::Line::None) {
        ControllerOptions controller = options.controller;
        // Both sides begin at the same pressure: a board fraction of 0.5 with a full scale of 10
        // starts the controller at 5.
        controller.model.pressure = options.board.pressure * controller.model.fullScale;
        m_controller = std::make_unique<ControllerRunner>();
        // The sink takes m_mutex, which is not recursive, so the controller must not be called
        // with that lock held.
        const auto sink = [this](double fraction) {
            std::lock_guard lock(m_mutex);
            m_model->SetPressure(fraction);
        };
        if (!m_controller->Start(controller, sink)) {
            m_error = "controller: " + m_controller->LastError();
            m_controller.reset();
            m_slave.reset();
            // With no thread to join, Stop would return before it closes the pipe, so it is closed
            // here.
            for (int& fd : m_wake) {
                close(fd);
                fd = -1;
            }
            return false;
        }
    }
    m_requests = 0;
    m_lateSent = 0;
    m_lineOpens = 1;
    m_lineOpen = true;
    m_stop = false;
    // Set before the thread starts, or the first step would count all the time before this start.
    m_lastStepMs = NowMs();
    m_thread = std::thread(&SimulatorRunner::Run, this);
    return true;
}

void SimulatorRunner::Stop() {
    // This comes before the early return, so the controller is stopped even if no thread runs. The
    // object and the board model are kept and can still be looked at afterwards.
    if (m_controller)
        m_controller->Stop();
    if (!m_thread.joinable())
        return;
    // The flag is set before the byte is written, so a woken thread finds it.
    m_stop = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = write(m_wake[1], &wake, 1);
    m_thread.join();
    // The thread uses the slave and the pipe without a lock, so they may go only after the join.
    m_slave.reset();
    m_lineOpen = false;
    for (int& fd : m_wake) {
        close(fd);
        fd = -1;
    }
}

std::string SimulatorRunner::DevicePath() const {
    std::lock_guard lock(m_mutex);
    return m_devicePath;
}

// f runs with m_mutex held and must not call methods of this runner that lock it, such as
// Registers or ArmFault.
void SimulatorRunner::WithModel(const std::function<void(BoardModel&)>& f) {
    std::lock_guard lock(m_mutex);
    if (m_model)
        f(*m_model);
}

std::string SimulatorRunner::ControllerPath() const {
    return m_controller ? m_controller->DevicePath() : std::string();
}

int SimulatorRunner::ControllerTcpPort() const {
    return m_controller ? m_controller->TcpPort() : 0;
}

bool SimulatorRunner::HasController() const {
    return m_controller != nullptr;
}

void SimulatorRunner::WithController(const std::function<void(PressureController&)>& f) {
    if (m_controller)
        m_controller->WithModel(f);
}

void SimulatorRunner::SetAppliedPressure(double fraction) {
    if (!std::isfinite(fraction))
        return;
    // The controller is called before m_mutex is taken. It works in pressure, not fractions: 0.25
    // at a full scale of 10 sets 2.5.
    if (m_controller)
        m_controller->WithModel([fraction](PressureController& controller) {
            controller.SetPressure(fraction * controller.Config().fullScale);
        });
    std::lock_guard lock(m_mutex);
    if (m_model)
        m_model->SetPressure(fraction);
}

std::array<std::uint16_t, BoardModel::RegisterCount> SimulatorRunner::Registers() const {
    std::lock_guard lock(m_mutex);
    // Before the first Start there is no model and the registers read as zeros.
    if (!m_model)
        return {};
    return m_model->Registers();
}

void SimulatorRunner::WithFaults(const std::function<void(FaultInjector&)>& f) {
    std::lock_guard lock(m_mutex);
    f(m_faults);
}

void SimulatorRunner::ArmFault(LineFault fault, unsigned replies) {
    std::lock_guard lock(m_mutex);
    m_faults.Arm(fault, replies);
}

void SimulatorRunner::ClearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.Clear();
}

void SimulatorRunner::Run() {
    while (!m_stop) {
        AdvanceModel();
        if (!m_slave->LineOpen()) {
            const long long wait = m_reopenAtMs - NowMs();
            if (wait > 0) {
                // The wait is cut into slices of at most 20 ms so that board time goes on while
                // the line is closed.
                Pause(static_cast<int>(std::min<long long>(wait, IdlePollMs)));
                continue;
            }
            std::string error;
            if (m_slave->OpenLine(error)) {
                {
                    std::lock_guard lock(m_mutex);
                    m_devicePath = m_slave->DevicePath();
                }
                ++m_lineOpens;
                m_lineOpen = true;
            } else {
                if (m_options.verbose)
                    std::fprintf(stderr, "line: %s\n", error.c_str());
                m_reopenAtMs = NowMs() + std::max(MinReopenMs, ReopenMs());
            }
            continue;
        }
        pollfd fds[2] = {{m_slave->LineFd(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A time-out, an interrupted poll and a wake-up all go back to the loop head, which checks
        // m_stop and steps the model.
        if (poll(fds, 2, IdlePollMs) <= 0 || fds[1].revents != 0)
            continue;
        const short line = fds[0].revents;
        // Input is tested before hang-up, so bytes that came in just before the other end closed
        // are still read.
        if ((line & POLLIN) != 0) {
            ServeLine();
        } else if ((line & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // The device went away under us; try it again later.
            DropLine(ReopenMs());
        }
    }
}

void SimulatorRunner::ServeLine() {
    std::vector<std::uint8_t> request;
    const int rc = m_slave->ReceiveRequest(request);
    // Taken before the reply is built, so in paced mode that work counts towards the reply's delay
    // instead of adding to it.
    const long long arrivedNs = NowNs();
    if (rc < 0) {
        DropLine(ReopenMs());
        return;
    }
    if (rc > 0)
        Answer(request, arrivedNs);
}

void SimulatorRunner::Answer(const std::vector<std::uint8_t>& request, long long arrivedNs) {
    Log("==>", request, LineFault::None);
    // Address 0 bypasses the faults, the list of writes and the request count.
    if (request[0] == 0) {
        // A broadcast is served and never answered.
        std::lock_guard lock(m_mutex);
        m_slave->Serve(request, *m_model);
        return;
    }
    LineFault fault = LineFault::None;
    std::vector<LinePiece> pieces;
    int reopenMs = 0;
    {
        std::lock_guard lock(m_mutex);
        // Noted before the fate is known, so dropped and refused writes count too. Register 0x00BE
        // with value 0x3005 becomes 0x00BE3005.
        if (request.size() >= 6 && request[1] == 0x06)
            m_writesSeen.push_back(static_cast<std::uint32_t>(request[2]) << 24 |
                                   static_cast<std::uint32_t>(request[3]) << 16 |
                                   static_cast<std::uint32_t>(request[4]) << 8 | request[5]);
        const WriteFate fate = m_faults.FateOf(request);
        if (fate == WriteFate::Dropped) {
            LogNote("write dropped");
            return;
        }
        // A refused write does not ask NextReply for a fault. Neither an exception nor a closed
        // line reaches Serve, so the model stays as it was.
        fault = fate == WriteFate::Refused ? LineFault::ExceptionReply : m_faults.NextReply(request);
        std::vector<std::uint8_t> reply;
        if (fault == LineFault::ExceptionReply)
            reply = m_slave->Exception(request, m_faults.Settings().exceptionCode);
        else if (fault != LineFault::CloseLine)
            reply = m_slave->Serve(request, *m_model);
        pieces = m_faults.Shape(fault, request, reply);
        // Copied while the lock is held; sending may take long and must not block other threads.
        reopenMs = m_faults.Settings().reopenMs;
    }
    ++m_requests;
    if (fault == LineFault::CloseLine) {
        Log("xxx", {}, fault);
        DropLine(reopenMs);
        return;
    }
    if (pieces.empty())
        Log("<==", {}, fault);
    if (SendPieces(pieces, request.size(), arrivedNs, fault)) {
        if (fault == LineFault::LateReply)
            ++m_lateSent;
    } else if (!m_stop) {
        DropLine(reopenMs);
    }
}

bool SimulatorRunner::SendPieces(const std::vector<LinePiece>& pieces, std::size_t requestBytes,
                                 long long arrivedNs, LineFault fault) {
    if (!m_options.pace) {
        for (const LinePiece& piece : pieces) {
            if (piece.delayMs > 0 && Pause(piece.delayMs))
                return false;
            if (HoldIfLate(fault))
                return false;
            if (!m_slave->WriteLine(piece.bytes))
                return false;
            Log("<==", piece.bytes, fault);
        }
        return true;
    }
    const LinePace pace(m_options.baud, m_options.parity, m_options.dataBits, m_options.stopBits);
    // schedule[p][i] is the time, in nanoseconds after arrivedNs, at which byte i of piece p is
    // due.
    const auto schedule = pace.ReplySchedule(requestBytes, pieces);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const std::vector<std::uint8_t>& bytes = pieces[p].bytes;
        std::size_t next = 0;
        while (next < bytes.size()) {
            if (PauseUntilNs(arrivedNs + schedule[p][next]) || HoldIfLate(fault))
                return false;
            // Everything that is due by now leaves together, so that a late
            // wake-up does not slow the line down.
            const long long now = NowNs() - arrivedNs;
            // At least one byte goes out each round. With bytes due at 1, 2 and 3 ms and a wake-up
            // at 2.5 ms, the first two leave together.
            std::size_t end = next + 1;
            while (end < bytes.size() && schedule[p][end] <= now)
                ++end;
            if (!m_slave->WriteLine(
                    std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(next),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(end))))
                return false;
            next = end;
        }
        Log("<==", bytes, fault);
    }
    return true;
}

void SimulatorRunner::AdvanceModel() {
    const long long now = NowMs();
    const long long elapsed = now - m_lastStepMs;
    if (elapsed <= 0)
        return;
    m_lastStepMs = now;
    std::lock_guard lock(m_mutex);
    // Time spent on a slow reply is made up in one longer step; the cap keeps the cast within int.
    m_model->Step(static_cast<int>(std::min<long long>(elapsed, 1 << 30)));
}

// Takes m_mutex, so Answer reads the setting directly while it holds the lock.
int SimulatorRunner::ReopenMs() const {
    std::lock_guard lock(m_mutex);
    return m_faults.Settings().reopenMs;
}

void SimulatorRunner::DropLine(int reopenMs) {
    m_slave->CloseLine();
    m_lineOpen = false;
    m_reopenAtMs = NowMs() + std::max(MinReopenMs, reopenMs);
}

bool SimulatorRunner::HoldIfLate(LineFault fault) {
    // Letting go of held replies writes nothing to the pipe, so the flag is looked at again every
    // 20 ms.
    while (fault == LineFault::LateReply && m_holdLate && !m_stop)
        Pause(IdlePollMs);
    return m_stop.load();
}

bool SimulatorRunner::Pause(int ms) {
    // The wake-up byte stays in the pipe, so once Stop has written it later pauses return at once.
    pollfd pfd{m_wake[0], POLLIN, 0};
    poll(&pfd, 1, ms);
    return m_stop.load();
}

bool SimulatorRunner::PauseUntilNs(long long atNs) {
    const long long waitNs = atNs - NowNs();
    if (waitNs > 0) {
        pollfd pfd{m_wake[0], POLLIN, 0};
        // ppoll takes seconds and nanoseconds apart: 1,500,000,000 ns becomes 1 s and 500,000,000
        // ns. A time already past skips the wait.
        const timespec timeout{static_cast<time_t>(waitNs / 1000000000LL),
                               static_cast<long>(waitNs % 1000000000LL)};
        ppoll(&pfd, 1, &timeout, nullptr);
    }
    return m_stop.load();
}

unsigned SimulatorRunner::WritesSeen(std::uint16_t reg, std::uint16_t value) const {
    std::lock_guard lock(m_mutex);
    // Must be packed the same way as in Answer, register in the upper half.
    const std::uint32_t key = static_cast<std::uint32_t>(reg) << 16 | value;
    return static_cast<unsigned>(std::count(m_writesSeen.begin(), m_writesSeen.end(), key));
}

void SimulatorRunner::LogNote(const char* text) const {
    if (m_options.verbose)
        std::fprintf(stderr, "--- %s\n", text);
}

void SimulatorRunner::Log(const char* direction, const std::vector<std::uint8_t>& bytes,
                          LineFault fault) const {
    if (!m_options.verbose)
        return;
    std::string text;
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    if (fault != LineFault::None)
        std::fprintf(stderr, "%s %s [%.*s]\n", direction, text.c_str(),
                     static_cast<int>(LineFaultName(fault).size()), LineFaultName(fault).data());
    else
        std::fprintf(stderr, "%s %s\n", direction, text.c_str());
}
