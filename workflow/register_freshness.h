#pragma once

#include <array>
#include <cstdint>

#include "board/register_map.h"

// When each register of the image was last stored from an accepted read
// reply, counted in communication ticks (50 ms) as the rest of the core counts
// time: no clock is read. A register not stored for SilentTicks (3 s) is
// stale, whatever other registers do: a block the board refuses or answers
// late goes stale while the blocks around it stay live.
class RegisterFreshness {
public:
    // Every communication tick.
    void Tick() { ++m_tick; }
    // An accepted read reply of registers first..first+count-1 was stored;
    // registers outside the board's map are left out.
    void Stored(int first, int count);
    // A new line: its image starts from zeros and every register counts as
    // just read, so the board has SilentTicks to answer before anything is
    // stale.
    void LineOpened();

    // Ticks since the least recently stored of registers first..first+count-1
    // (those inside the board's map); 0 for none.
    std::uint64_t TicksSinceStored(int first, int count) const;
    // Some register of first..first+count-1 has not been stored for SilentTicks.
    bool Stale(int first, int count) const;

private:
    std::uint64_t m_tick = 0;
    std::array<std::uint64_t, BoardRegisterCount> m_storedAt{};
};
