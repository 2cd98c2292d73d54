#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A serial device opened raw, to see the exact bytes the simulator puts on
// the line, faults and all.
class RawLine {
public:
    explicit RawLine(const std::string& path);
    // Wraps a descriptor that the caller already has; the line closes it.
    static RawLine FromFd(int fd);
    ~RawLine();
    RawLine(RawLine&& other) noexcept;
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;
    RawLine& operator=(RawLine&&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Send(const std::vector<std::uint8_t>& bytes);
    // Collects bytes until `count` have come or the line stays quiet for
    // quietMs (after the first byte) or totalMs have passed.
    std::vector<std::uint8_t> Receive(std::size_t count, int totalMs, int quietMs = 150);

private:
    RawLine() = default;
    int m_fd = -1;
};
