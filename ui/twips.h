#pragma once

#include <QRect>

// Layout positions and sizes are kept in twips (1/1440 inch). At 96 dots per
// inch a pixel is 15 twips; Qt's device-independent pixels take care of other
// screens, so every conversion here is to logical pixels.
constexpr int TwipsPerPixel = 15;

// Rounded to the nearest pixel; every twip figure of the layout is a whole
// number of pixels, so nothing is lost there.
constexpr int Px(int twips) {
    const long long t = twips;
    const long long half = TwipsPerPixel / 2;
    return static_cast<int>(t >= 0 ? (t + half) / TwipsPerPixel : -((-t + half) / TwipsPerPixel));
}

inline QRect TwipsRect(int left, int top, int width, int height) {
    return {Px(left), Px(top), Px(width), Px(height)};
}
