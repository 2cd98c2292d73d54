#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "sim/line_fault.h"

// What becomes of one particular write on its way to the board.
enum class WriteFate : std::uint8_t {
    Served,  // the board takes it and answers
    Dropped, // lost on the line: the board never sees it and nothing comes back
    Refused, // the board answers with an exception (exceptionCode) and does not carry it out
};

// A write of this register and value (function 06, or the first register and
// value of function 10) meets this fate, on its next `times` arrivals (0: on every one).
struct WriteFault {
    WriteFate fate = WriteFate::Served;
    std::uint16_t reg = 0;
    std::uint16_t value = 0;
    unsigned times = 0;
};

struct FaultSettings {
    std::array<FaultTrigger, LineFaultCount> triggers{};
    int lateMs = 1500;
    int splitPieces = 3;
    int splitGapMs = 40;
    std::uint8_t trailingByte = 0x00;
    std::vector<std::uint8_t> garbage{0xFF};
    // 0 answers from the board's address + 1.
    std::uint8_t wrongSlave = 0;
    std::uint8_t exceptionCode = 0x04; // slave device failure
    // After CloseLine the line comes back after this long.
    int reopenMs = 1000;
    // Reads (function 03) that touch registers refusedFirst..
    // refusedFirst+refusedCount-1 get refusedReply (an exception, or no
    // reply at all) when no other fault hits them; every other request is
    // served. A block the board will not give while the rest answers.
    int refusedFirst = 0;
    int refusedCount = 0;
    LineFault refusedReply = LineFault::ExceptionReply;
    std::uint32_t seed = 1;
    std::vector<WriteFault> writes;

    FaultTrigger& operator[](LineFault fault) { return triggers[FaultIndex(fault)]; }
    const FaultTrigger& operator[](LineFault fault) const { return triggers[FaultIndex(fault)]; }
};

// Decides which fault, if any, hits each reply, and turns a clean reply into
// what goes onto the line. No I/O and no clock, so it is tested on its own.
class FaultInjector {
public:
    explicit FaultInjector(const FaultSettings& settings = {});

    void SetSettings(const FaultSettings& settings);
    const FaultSettings& Settings() const { return m_settings; }
    // The next `replies` replies get this fault, ahead of any other trigger.
    void Arm(LineFault fault, unsigned replies = 1);
    // Every fault off.
    void Clear();
    // The fate of a request: Served unless it is a write a WriteFault names.
    // A fault with a count of arrivals uses one up.
    WriteFate FateOf(std::span<const std::uint8_t> request);

    // Counts one more reply and picks its fault. Armed faults come first, then
    // every-n-th triggers, then rates, each in the order of LineFault, then a
    // read of the refused registers.
    LineFault NextReply(std::span<const std::uint8_t> request = {});
    // The request is a read that touches the refused registers.
    bool ReadsRefusedRegisters(std::span<const std::uint8_t> request) const;
    unsigned ReplyCount() const { return m_replies; }
    // How many replies NextReply has given this fault so far.
    unsigned Hits(LineFault fault) const { return fault == LineFault::None ? 0 : m_hits[FaultIndex(fault)]; }

    // The reply as the faulty line delivers it. NoReply and CloseLine deliver nothing.
    std::vector<LinePiece> Shape(LineFault fault, std::span<const std::uint8_t> request,
                                 std::span<const std::uint8_t> reply) const;

private:
    LineFault PickFault();

    FaultSettings m_settings;
    unsigned m_replies = 0;
    std::array<unsigned, LineFaultCount> m_hits{};
    std::mt19937 m_random;
};
