#pragma once

#include <cstdint>
#include <span>

// Where the engine hands the registers of each accepted read reply. The link
// knows nothing of what keeps them: the program connects a sink that stores
// them into its register image; tests connect whatever they check.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    // An accepted read reply: the values of registers first .. first + size - 1.
    // Not called while the store is held (a write is on its way).
    virtual void StoreReply(std::uint16_t first, std::span<const std::uint16_t> words) = 0;
    // A port has just been opened: nothing read from an earlier line counts.
    virtual void LineOpened() = 0;
};
