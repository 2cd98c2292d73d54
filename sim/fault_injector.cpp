/*
 * Picks a fault for each Modbus reply and turns the clean reply into timed pieces of bytes for the
 * line. FateOf matches a write against the listed write faults, NextReply chooses from the
 * triggers or the refused registers, and Shape builds the pieces for the fault it is given. The
 * first two use up state (write faults, armed counts, the reply counter, random numbers), so
 * calling them twice for one request shifts later faults. Shape changes nothing and can be
 * repeated.
 */
#include "sim/fault_injector.h"

#include <algorithm>

namespace {

// The low byte goes first, the order in which Modbus RTU sends its CRC.
void AppendCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = ModbusCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

} // namespace

FaultInjector::FaultInjector(const FaultSettings& settings) : m_settings(settings), m_random(settings.seed) {
}

void FaultInjector::SetSettings(const FaultSettings& settings) {
    const bool reseed = settings.seed != m_settings.seed;
    m_settings = settings;
    // Reseeding only on a new seed lets other settings change in mid-run without restarting the
    // random sequence.
    if (reseed)
        m_random.seed(settings.seed);
}

// The count replaces what was armed before, so 0 disarms the fault. None has no trigger; its index
// would wrap round and miss the array.
void FaultInjector::Arm(LineFault fault, unsigned replies) {
    if (fault != LineFault::None)
        m_settings[fault].armed = replies;
}

void FaultInjector::Clear() {
    for (FaultTrigger& trigger : m_settings.triggers)
        trigger = FaultTrigger{};
    m_settings.writes.clear();
}

WriteFate FaultInjector::FateOf(std::span<const std::uint8_t> request) {
    if (request.size() < 6 || (request[1] != 0x06 && request[1] != 0x10))
        return WriteFate::Served;
    const auto word = [&request](std::size_t at) {
        return static_cast<std::uint16_t>(request[at] << 8 | request[at + 1]);
    };
    const std::uint16_t reg = word(2);
    // Function 10 carries a register count and a byte count before its first value: 01 10 00 20 00
    // 02 04 12 34 gives register 0x20 and value 0x1234.
    const std::uint16_t value = request[1] == 0x10 ? (request.size() >= 9 ? word(7) : 0) : word(4);
    for (auto it = m_settings.writes.begin(); it != m_settings.writes.end(); ++it) {
        if (it->reg != reg || it->value != value || it->fate == WriteFate::Served)
            continue;
        // Copied first because erase invalidates the iterator. With times 2 the first match leaves
        // 1 and the second removes the entry.
        const WriteFate fate = it->fate;
        if (it->times > 0 && --it->times == 0)
            m_settings.writes.erase(it);
        return fate;
    }
    return WriteFate::Served;
}

LineFault FaultInjector::NextReply(std::span<const std::uint8_t> request) {
    LineFault fault = PickFault();
    if (fault == LineFault::None && ReadsRefusedRegisters(request))
        fault = m_settings.refusedReply;
    if (fault != LineFault::None)
        ++m_hits[FaultIndex(fault)];
    return fault;
}

bool FaultInjector::ReadsRefusedRegisters(std::span<const std::uint8_t> request) const {
    if (m_settings.refusedCount <= 0 || request.size() < 6 || request[1] != 0x03)
        return false;
    const int first = request[2] << 8 | request[3];
    const int count = request[4] << 8 | request[5];
    // Two half-open ranges overlap. With 100..109 refused, a read of 5 registers from 95 ends at
    // 99 and passes; a read of 6 touches 100.
    return first < m_settings.refusedFirst + m_settings.refusedCount &&
           m_settings.refusedFirst < first + count;
}

LineFault FaultInjector::PickFault() {
    // Armed replies count too, so everyNth 3 stays on replies 3, 6 and 9 whatever else hits in
    // between.
    ++m_replies;
    for (std::size_t i = 0; i < m_settings.triggers.size(); ++i) {
        FaultTrigger& trigger = m_settings.triggers[i];
        if (trigger.armed > 0) {
            --trigger.armed;
            return static_cast<LineFault>(i + 1);
        }
    }
    for (std::size_t i = 0; i < m_settings.triggers.size(); ++i) {
        const unsigned n = m_settings.triggers[i].everyNth;
        if (n > 0 && m_replies % n == 0)
            return static_cast<LineFault>(i + 1);
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (std::size_t i = 0; i < m_settings.triggers.size(); ++i) {
        const double rate = m_settings.triggers[i].rate;
        // Triggers with no rate draw no number. The first hit ends the search, so two rates of 0.5
        // hit with 0.5 and 0.25.
        if (rate > 0.0 && chance(m_random) < rate)
            return static_cast<LineFault>(i + 1);
    }
    return LineFault::None;
}

std::vector<LinePiece> FaultInjector::Shape(LineFault fault, std::span<const std::uint8_t> request,
                                            std::span<const std::uint8_t> reply) const {
    std::vector<std::uint8_t> bytes(reply.begin(), reply.end());
    switch (fault) {
    case LineFault::NoReply:
    case LineFault::CloseLine:
        return {};
    case LineFault::LateReply:
        return {LinePiece{std::max(0, m_settings.lateMs), bytes}};
    case LineFault::SplitReply: {
        std::vector<LinePiece> pieces;
        const std::size_t count =
            std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, m_settings.splitPieces)), 1,
                                    std::max<std::size_t>(1, bytes.size()));
        // Rounded up: 8 bytes in 3 pieces go as 3, 3 and 2, but 4 bytes go as 2 and 2, one piece
        // fewer than asked.
        const std::size_t size = (bytes.size() + count - 1) / count;
        for (std::size_t at = 0; at < bytes.size(); at += size) {
            const std::size_t end = std::min(bytes.size(), at + size);
            pieces.push_back(
                LinePiece{at == 0 ? 0 : std::max(0, m_settings.splitGapMs),
                          std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                    bytes.begin() + static_cast<std::ptrdiff_t>(end))});
        }
        return pieces;
    }
    case LineFault::BadCrc:
        if (!bytes.empty())
            bytes.back() = static_cast<std::uint8_t>(bytes.back() ^ 0x5A);
        break;
    case LineFault::WrongSlave:
        if (bytes.size() >= 3) {
            // The old CRC comes off before the address changes, so that the new one covers just
            // the altered frame.
            bytes.resize(bytes.size() - 2);
            bytes[0] =
                m_settings.wrongSlave != 0 ? m_settings.wrongSlave : static_cast<std::uint8_t>(bytes[0] + 1);
            AppendCrc(bytes);
        }
        break;
    case LineFault::TrailingByte:
        bytes.push_back(m_settings.trailingByte);
        break;
    case LineFault::LeadingGarbage:
        bytes.insert(bytes.begin(), m_settings.garbage.begin(), m_settings.garbage.end());
        break;
    case LineFault::Echo:
        return {LinePiece{0, std::vector<std::uint8_t>(request.begin(), request.end())}, LinePiece{0, bytes}};
    case LineFault::None:
    case LineFault::ExceptionReply:
        break;
    }
    return {LinePiece{0, bytes}};
}
