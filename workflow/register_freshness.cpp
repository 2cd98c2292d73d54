/*
 * Ages registers by stamps: storing copies the running tick count into a range of slots, and a
 * query subtracts the range's oldest stamp from that count. Both clip their range to the board's
 * map first, so one sticking out is harmless.
 */
#include "workflow/register_freshness.h"

#include <algorithm>
#include <utility>

#include "link/transaction_engine.h"

namespace {

// The part of first..first+count-1 inside the board's map, as [begin, end).
std::pair<int, int> Inside(int first, int count) {
    const long long begin = std::max<long long>(first, 0);
    // Summed in 64 bits, as first + count could overflow an int.
    const long long end =
        std::min<long long>(static_cast<long long>(first) + std::max(count, 0), BoardRegisterCount);
    if (begin >= end)
        return {0, 0};
    return {static_cast<int>(begin), static_cast<int>(end)};
}

} // namespace

void RegisterFreshness::Stored(int first, int count) {
    const auto [begin, end] = Inside(first, count);
    std::fill(m_storedAt.begin() + begin, m_storedAt.begin() + end, m_tick);
}

void RegisterFreshness::LineOpened() {
    m_storedAt.fill(m_tick);
}

std::uint64_t RegisterFreshness::TicksSinceStored(int first, int count) const {
    const auto [begin, end] = Inside(first, count);
    if (begin == end)
        return 0;
    // Stamps 100 and 40 at tick 101 give 61.
    const std::uint64_t oldest = *std::min_element(m_storedAt.begin() + begin, m_storedAt.begin() + end);
    return m_tick - oldest;
}

bool RegisterFreshness::Stale(int first, int count) const {
    return TicksSinceStored(first, count) >= static_cast<std::uint64_t>(SilentTicks);
}
