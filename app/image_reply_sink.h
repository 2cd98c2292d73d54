#pragma once

#include <functional>

#include "link/reply_sink.h"

class RegisterImage;

// The engine's replies stored into the register image: each accepted read
// reply lands in the image, and a new line starts from an image of zeros.
class ImageReplySink final : public ReplySink {
public:
    explicit ImageReplySink(RegisterImage& image) : m_image(image) {}

    // Run after each stored reply, with its first register and count.
    void SetStoredListener(std::function<void(int first, int count)> listener) {
        m_stored = std::move(listener);
    }

    void StoreReply(std::uint16_t first, std::span<const std::uint16_t> words) override;
    void LineOpened() override;

private:
    RegisterImage& m_image;
    std::function<void(int first, int count)> m_stored;
};
