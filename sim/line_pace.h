#pragma once

#include <cstddef>
#include <vector>

#include "sim/line_fault.h"

// The timing of a real serial line. Every character carries a start bit, its
// data bits, a parity bit unless the parity is none, and its stop bits; at
// 9600 8N1 that is ten bits, 1.04 ms a character.
class LinePace {
public:
    LinePace(int baud, char parity, int dataBits, int stopBits);

    int BitsPerCharacter() const { return m_bits; }
    // Nanoseconds the given number of characters take on the line.
    long long LineNs(std::size_t characters) const;

    // When each byte of a reply has fully arrived at the master, in
    // nanoseconds from the moment the request was handed to us: the request
    // first takes its own line time (on a pseudo-terminal it arrived at once),
    // then the reply's bytes follow one character time apart, a piece's delay
    // holding the line quiet before its first byte. One list per piece.
    std::vector<std::vector<long long>> ReplySchedule(std::size_t requestBytes,
                                                      const std::vector<LinePiece>& pieces) const;

private:
    int m_baud;
    int m_bits;
};
