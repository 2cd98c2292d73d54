/*
 * Turns character counts into line time and lays out when each byte of a reply is due.
 */
#include "sim/line_pace.h"

#include <algorithm>

// A baud below 1 becomes 1, which keeps the division in LineNs valid.
LinePace::LinePace(int baud, char parity, int dataBits, int stopBits)
    : m_baud(std::max(baud, 1)), m_bits(1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits) {
}

long long LinePace::LineNs(std::size_t characters) const {
    return static_cast<long long>(characters) * m_bits * 1000000000LL / m_baud;
}

std::vector<std::vector<long long>> LinePace::ReplySchedule(std::size_t requestBytes,
                                                            const std::vector<LinePiece>& pieces) const {
    std::vector<std::vector<long long>> schedule;
    // Counted in characters from the start of the request, so that rounding
    // does not add up over a long reply.
    long long delayNs = 0;
    // At 9600 8N1 after an 8-byte request, the first reply byte is due after 9 characters, 9.375
    // ms, plus its piece's delay.
    std::size_t sent = requestBytes;
    for (const LinePiece& piece : pieces) {
        delayNs += static_cast<long long>(piece.delayMs) * 1000000LL;
        std::vector<long long> due;
        due.reserve(piece.bytes.size());
        for (std::size_t i = 0; i < piece.bytes.size(); ++i)
            due.push_back(delayNs + LineNs(++sent));
        schedule.push_back(std::move(due));
    }
    return schedule;
}
