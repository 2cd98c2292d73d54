/*
 * Owns one serial descriptor and moves bytes over it unaltered. Receive does its waiting in poll,
 * because the device is opened non-blocking, and the destructor closes the descriptor.
 */
#include "support/raw_line.h"

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

RawLine::RawLine(const std::string& path) {
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        return;
    termios tio{};
    if (tcgetattr(m_fd, &tio) == 0) {
        // Without raw mode the terminal layer could echo, translate or hold back bytes.
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
}

RawLine RawLine::FromFd(int fd) {
    RawLine line;
    line.m_fd = fd;
    return line;
}

RawLine::~RawLine() {
    if (m_fd >= 0)
        close(m_fd);
}

RawLine::RawLine(RawLine&& other) noexcept : m_fd(other.m_fd) {
    // The emptied source then has nothing to close, so the descriptor is closed once.
    other.m_fd = -1;
}

bool RawLine::Send(const std::vector<std::uint8_t>& bytes) {
    return m_fd >= 0 && write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::vector<std::uint8_t> RawLine::Receive(std::size_t count, int totalMs, int quietMs) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> bytes;
    const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    while (m_fd >= 0 && bytes.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // The first byte may take all the time left, later ones at most quietMs: with 400 ms left
        // and quietMs 150, the wait is 150.
        const int wait = bytes.empty() ? static_cast<int>(left) : std::min(static_cast<int>(left), quietMs);
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, wait) <= 0)
            break;
        std::uint8_t buffer[512];
        // Takes what is there, so the result can exceed count.
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}
