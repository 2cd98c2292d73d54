/*
 * Converts between the outer window edges in twips, as they are stored, and the frame position and
 * client size in pixels that Qt works with. Placing a window goes from twips to outer pixels,
 * optionally onto a screen, and then takes off the frame; reading its geometry goes the opposite
 * way. Both directions must use the same ClassicFrame, or a window changes size each time its
 * geometry is saved and restored.
 */
#include "ui/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr std::int64_t TwipsPerPixel = 15;
// How much of a window must lie on the screen to be left where it is: enough
// of the caption to take hold of it.
constexpr int ReachablePixels = 40;

// The shared area in square pixels. A negative span means the two lie apart and is raised to 0,
// since two negative spans would otherwise multiply to a positive area. The 64-bit sums also hold
// for extreme positions from a settings file.
std::int64_t OverlapArea(const ScreenRect& a, const QRect& b) {
    const auto span = [](std::int64_t start, std::int64_t length, std::int64_t otherStart,
                         std::int64_t otherLength) {
        return std::max<std::int64_t>(
            std::min(start + length, otherStart + otherLength) - std::max(start, otherStart), 0);
    };
    return span(a.left, a.width, b.x(), b.width()) * span(a.top, a.height, b.y(), b.height());
}

} // namespace

int PixelsFromTwips(int twips) {
    const std::int64_t t = twips;
    const std::int64_t half = TwipsPerPixel / 2;
    // Rounds away from zero on both sides, because plain integer division would cut towards it: 22
    // twips give 29 / 15 = 1 pixel, 23 give 30 / 15 = 2, and -23 give -2.
    return static_cast<int>(t >= 0 ? (t + half) / TwipsPerPixel : -((-t + half) / TwipsPerPixel));
}

int TwipsFromPixels(int pixels) {
    const std::int64_t twips = pixels * TwipsPerPixel;
    // 200000000 pixels would be 3000000000 twips, more than an int holds, and are limited to
    // 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(twips, INT32_MIN, INT32_MAX));
}

// The border counts on both sides, the caption once: 400 x 300 outside with FixedDialogFrame
// leaves 394 x 275.
QSize ClientSizeForOuterPixels(int width, int height, ClassicFrame frame) {
    return {std::max(width - 2 * frame.borderPixels, 0),
            std::max(height - 2 * frame.borderPixels - frame.captionPixels, 0)};
}

QSize ClientSizeForOuter(int widthTwips, int heightTwips, ClassicFrame frame) {
    return ClientSizeForOuterPixels(PixelsFromTwips(widthTwips), PixelsFromTwips(heightTwips), frame);
}

void PlaceWindow(QWidget* window, int leftTwips, int topTwips, int widthTwips, int heightTwips,
                 ClassicFrame frame) {
    window->move(PixelsFromTwips(leftTwips), PixelsFromTwips(topTwips));
    window->resize(ClientSizeForOuter(widthTwips, heightTwips, frame));
}

ScreenRect OuterPixelsFromTwips(int leftTwips, int topTwips, int widthTwips, int heightTwips) {
    return {PixelsFromTwips(leftTwips), PixelsFromTwips(topTwips), PixelsFromTwips(widthTwips),
            PixelsFromTwips(heightTwips)};
}

namespace {

// KeepOnScreen on the available area of the screen the window overlaps most
// (the primary screen when it overlaps none).
ScreenRect OnItsScreen(const ScreenRect& outerPixels, int grip) {
    const QScreen* chosen = QGuiApplication::primaryScreen();
    std::int64_t most = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const std::int64_t overlap = OverlapArea(outerPixels, screen->availableGeometry());
        // Strictly more, so the first of two equal screens is kept and a window that lies on none
        // stays with the primary screen.
        if (overlap > most) {
            most = overlap;
            chosen = screen;
        }
    }
    // With no screen at all there is no area to fit into, and the edges are returned unchanged.
    if (chosen == nullptr)
        return outerPixels;
    const QRect area = chosen->availableGeometry();
    return KeepOnScreen(outerPixels, {area.x(), area.y(), area.width(), area.height()}, grip);
}

void PlaceOuterPixels(QWidget* window, const ScreenRect& shown, ClassicFrame frame) {
    window->move(shown.left, shown.top);
    window->resize(ClientSizeForOuterPixels(shown.width, shown.height, frame));
}

} // namespace

ScreenRect KeptOnScreen(const ScreenRect& outerPixels) {
    return OnItsScreen(outerPixels, ReachablePixels);
}

ScreenRect WhollyOnScreen(const ScreenRect& outerPixels) {
    // A grip as large as the window: only a window wholly on the area stays put.
    return OnItsScreen(outerPixels, std::numeric_limits<int>::max());
}

void PlaceWindowOnScreen(QWidget* window, int leftTwips, int topTwips, int widthTwips, int heightTwips,
                         ClassicFrame frame) {
    PlaceOuterPixels(window, KeptOnScreen(OuterPixelsFromTwips(leftTwips, topTwips, widthTwips, heightTwips)),
                     frame);
}

void PlaceWindowWhollyOnScreen(QWidget* window, int leftTwips, int topTwips, int widthTwips, int heightTwips,
                               ClassicFrame frame) {
    PlaceOuterPixels(
        window, WhollyOnScreen(OuterPixelsFromTwips(leftTwips, topTwips, widthTwips, heightTwips)), frame);
}

// The reverse of placing a window: a client width of 394 with a border of 3 gives 400 pixels, thus
// 6000 twips. Figures that are whole pixels come back exactly; 6004 twips would be shown as 400
// pixels and come back as 6000.
QRect OuterGeometryTwips(const QWidget* window, ClassicFrame frame) {
    // pos() of a top-level window is its frame's top-left corner on the screen.
    const QPoint position = window->pos();
    const QSize client = window->size();
    return {TwipsFromPixels(position.x()), TwipsFromPixels(position.y()),
            TwipsFromPixels(client.width() + 2 * frame.borderPixels),
            TwipsFromPixels(client.height() + 2 * frame.borderPixels + frame.captionPixels)};
}
