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

    // Run when a new line starts, after the image has been emptied.
    void SetLineOpenedListener(std::function<void()> listener) { m_opened = std::move(listener); }

    void StoreReply(std::uint16_t first, std::span<const std::uint16_t> words) override;
    void LineOpened() override;

private:
    RegisterImage& m_image;
    std::function<void(int first, int count)> m_stored;
    std::function<void()> m_opened;
};
