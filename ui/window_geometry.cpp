#include "ui/window_geometry.h"

#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace {

constexpr std::int64_t TwipsPerPixel = 15;

} // namespace

int PixelsFromTwips(int twips) {
    const std::int64_t t = twips;
    const std::int64_t half = TwipsPerPixel / 2;
    return static_cast<int>(t >= 0 ? (t + half) / TwipsPerPixel : -((-t + half) / TwipsPerPixel));
}

int TwipsFromPixels(int pixels) {
    const std::int64_t twips = pixels * TwipsPerPixel;
    return static_cast<int>(std::clamp<std::int64_t>(twips, INT32_MIN, INT32_MAX));
}

QSize ClientSizeForOuter(int widthTwips, int heightTwips, ClassicFrame frame) {
    const int width = PixelsFromTwips(widthTwips) - 2 * frame.borderPixels;
    const int height = PixelsFromTwips(heightTwips) - 2 * frame.borderPixels - frame.captionPixels;
    return {std::max(width, 0), std::max(height, 0)};
}

void PlaceWindow(QWidget* window, int leftTwips, int topTwips, int widthTwips, int heightTwips,
                 ClassicFrame frame) {
    window->move(PixelsFromTwips(leftTwips), PixelsFromTwips(topTwips));
    window->resize(ClientSizeForOuter(widthTwips, heightTwips, frame));
}

QRect OuterGeometryTwips(const QWidget* window, ClassicFrame frame) {
    // pos() of a top-level window is its frame's top-left corner on the screen.
    const QPoint position = window->pos();
    const QSize client = window->size();
    return {TwipsFromPixels(position.x()), TwipsFromPixels(position.y()),
            TwipsFromPixels(client.width() + 2 * frame.borderPixels),
            TwipsFromPixels(client.height() + 2 * frame.borderPixels + frame.captionPixels)};
}
