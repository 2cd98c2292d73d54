/*
 * Changes the register image first and calls the listener, if one is set, afterwards, so the
 * listener already finds the new contents.
 */
#include "app/image_reply_sink.h"

#include "board/register_image.h"

void ImageReplySink::StoreReply(std::uint16_t first, std::span<const std::uint16_t> words) {
    m_image.Store(first, words);
    if (m_stored)
        m_stored(first, static_cast<int>(words.size()));
}

void ImageReplySink::LineOpened() {
    m_image = RegisterImage{};
    if (m_opened)
        m_opened();
}
