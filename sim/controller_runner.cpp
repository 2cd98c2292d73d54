/*
 * Serves a PressureController on a pseudo-terminal or a loopback TCP port from a thread of its
 * own. Run waits for bytes, Feed cuts them into lines, and TakeLine lets the model answer and
 * sends the reply. Between waits Advance hands the real time passed to the model and its pressure
 * to the sink. The model and the device path are guarded by m_mutex; the descriptors and the line
 * buffer have no lock and belong to the thread until Stop has joined it.
 */
#include "sim/controller_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How often the thread looks up from the line to let model time pass.
constexpr int IdlePollMs = 20;
// A client that reads nothing loses the rest of an answer after this long, as on a wire.
constexpr int WriteStallMs = 500;

// The steady clock does not jump when the system time is set, so the model never sees time run
// backwards.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ControllerRunner::ControllerRunner() = default;

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here
// at the latest.
ControllerRunner::~ControllerRunner() {
    Stop();
}

bool ControllerRunner::Start(const ControllerOptions& options, std::function<void(double)> pressureSink) {
    if (Running()) {
        m_error = "the controller is already running";
        return false;
    }
    if (options.line == ControllerOptions::Line::None) {
        m_error = "the controller has no line";
        return false;
    }
    m_error.clear();
    m_options = options;
    m_sink = std::move(pressureSink);
    m_line.clear();
    m_overlong = false;
    m_tcpPort = 0;
    std::string devicePath;
    if (options.line == ControllerOptions::Line::Pty) {
        if (!OpenPseudoTerminal(m_pty, m_error))
            return false;
        termios tio{};
        // Without raw mode the terminal would echo our answers back to us as input and translate
        // line ends.
        if (tcgetattr(m_pty.ownSlave, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_pty.ownSlave, TCSANOW, &tio);
        }
        // Stop would also try to remove the link, which was not placed here, so only the terminal
        // is closed.
        if (!options.ptyLink.empty() && !PlaceLink(options.ptyLink, m_pty.name, m_error)) {
            ClosePseudoTerminal(m_pty);
            return false;
        }
        devicePath = options.ptyLink.empty() ? m_pty.name : options.ptyLink;
    } else if (!OpenTcp()) {
        return false;
    }
    if (pipe2(m_wake, O_CLOEXEC) != 0) {
        m_error = "cannot make the wake-up pipe";
        Stop();
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_model = std::make_unique<PressureController>(options.model);
        m_devicePath = devicePath;
    }
    m_lines = 0;
    m_stop = false;
    // Taken just before the first Advance, so that time before the start does not count for the
    // model.
    m_lastStepMs = NowMs();
    // Runs in the caller's thread: the sink has its first pressure before Start returns, and later
    // calls come from the runner's thread.
    Advance();
    m_thread = std::thread(&ControllerRunner::Run, this);
    return true;
}

bool ControllerRunner::OpenTcp() {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0) {
        m_error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    // Lets the port be bound again while connections of an earlier run are still timing out.
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The loopback only: the controller is nobody's but this machine's.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(m_options.tcpPort));
    socklen_t length = sizeof address;
    // With port 0 the system picks a free one, and getsockname reads back which.
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_listen, 4) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        m_error =
            "cannot listen on 127.0.0.1:" + std::to_string(m_options.tcpPort) + ": " + std::strerror(errno);
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_tcpPort = ntohs(address.sin_port);
    return true;
}

// The thread goes first, because it uses the descriptors closed below. The model is kept, so
// WithModel still reaches its last state afterwards.
void ControllerRunner::Stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        const char wake = 1;
        // Ends the poll at once; if the write failed, the thread would still see m_stop after its
        // poll times out.
        [[maybe_unused]] const ssize_t n = write(m_wake[1], &wake, 1);
        m_thread.join();
    }
    CloseClient();
    if (m_listen >= 0)
        close(m_listen);
    m_listen = -1;
    if (m_pty.master >= 0) {
        // Gone first, so that nobody opens a terminal number that another process may get next.
        if (!m_options.ptyLink.empty())
            RemoveLink(m_options.ptyLink, m_pty.name);
        ClosePseudoTerminal(m_pty);
    }
    for (int& fd : m_wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

std::string ControllerRunner::DevicePath() const {
    std::lock_guard lock(m_mutex);
    return m_devicePath;
}

// f runs with the lock held: it holds up the line while it works and must not call DevicePath or
// WithModel itself. Before the first successful Start it is not called.
void ControllerRunner::WithModel(const std::function<void(PressureController&)>& f) {
    std::lock_guard lock(m_mutex);
    if (m_model)
        f(*m_model);
}

void ControllerRunner::Run() {
    while (!m_stop) {
        Advance();
        // poll skips a negative descriptor. While a client is connected the listening socket is
        // not watched, so a second client waits until the first has gone.
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {-1, POLLIN, 0}};
        if (m_pty.master >= 0)
            fds[1].fd = m_pty.master;
        else
            fds[1].fd = m_client >= 0 ? m_client : m_listen;
        if (poll(fds, 2, IdlePollMs) <= 0 || fds[0].revents != 0)
            continue;
        const short events = fds[1].revents;
        if (events == 0)
            continue;
        if (fds[1].fd == m_listen) {
            // A failed accept leaves -1 here, and the next pass listens again.
            m_client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            m_line.clear();
            m_overlong = false;
            continue;
        }
        char buffer[512];
        const ssize_t n = read(fds[1].fd, buffer, sizeof buffer);
        if (n > 0) {
            Feed(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            if (m_client >= 0)
                CloseClient();
            else
                // We hold the terminal's other end, so this is not a hang-up; do not spin on it.
                poll(fds, 1, IdlePollMs);
        }
    }
}

void ControllerRunner::Advance() {
    const long long now = NowMs();
    const long long elapsed = now - m_lastStepMs;
    m_lastStepMs = now;
    double fraction = 0.0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_model)
            return;
        // Step takes an int, so a very long pause is cut to 2^30 ms.
        if (elapsed > 0)
            m_model->Step(static_cast<int>(std::min<long long>(elapsed, 1 << 30)));
        const double fullScale = m_model->Config().fullScale;
        fraction = fullScale > 0.0 ? m_model->Pressure() / fullScale : 0.0;
    }
    // Called after the lock is released, so the sink may use WithModel or wait for locks of its
    // own.
    if (m_sink)
        m_sink(fraction);
}

// A line may arrive in any number of pieces; m_line and m_overlong carry its state from one call
// to the next.
void ControllerRunner::Feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (!m_overlong)
                TakeLine();
            m_line.clear();
            m_overlong = false;
            continue;
        }
        if (m_overlong)
            continue;
        // A carriage return counts towards the limit, as it is only removed in TakeLine. The model
        // hears of an overlong line once, at the first byte too many.
        if (m_line.size() >= PressureController::MaxLineBytes) {
            // The line is thrown away up to its end; nothing of it is taken.
            m_overlong = true;
            m_line.clear();
            ++m_lines;
            std::lock_guard lock(m_mutex);
            m_model->LineTooLong();
            continue;
        }
        m_line.push_back(c);
    }
}

void ControllerRunner::TakeLine() {
    std::string_view line = m_line;
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // The answer is kept outside the locked block, so a slow client does not hold up other users
    // of the model.
    std::optional<std::string> answer;
    {
        std::lock_guard lock(m_mutex);
        answer = m_model->Handle(line);
    }
    if (answer)
        Send(*answer + "\r\n");
    // Counted once answered, so that whoever sees the count finds the answer on the line.
    ++m_lines;
}

void ControllerRunner::Send(const std::string& text) {
    const int fd = m_pty.master >= 0 ? m_pty.master : m_client;
    std::size_t done = 0;
    while (fd >= 0 && done < text.size()) {
        // Either call may take only part of the text, so the loop goes on from done. MSG_NOSIGNAL
        // turns a vanished client into an error instead of a SIGPIPE.
        const ssize_t n = m_client >= 0 ? send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL)
                                        : write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{fd, POLLOUT, 0};
            if (poll(&pfd, 1, WriteStallMs) > 0)
                continue;
        }
        return;
    }
}

// Half a line from this client is dropped, or the next one's first command would be joined to it.
void ControllerRunner::CloseClient() {
    if (m_client >= 0)
        close(m_client);
    m_client = -1;
    m_line.clear();
    m_overlong = false;
}
