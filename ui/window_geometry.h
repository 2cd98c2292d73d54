#pragma once

#include <QRect>
#include <QSize>

#include "app/window_placement.h"

class QWidget;

// Window positions and sizes in the settings file and the layout tables are
// in twips of the outer window edges; Qt places a window by its frame
// position and its client size.
//
// Qt learns a window's real frame only once the window system has decorated
// it (on X11 some time after the show), so outer sizes are converted with the
// classic frame the layouts were drawn for rather than the live one. A size
// read from the settings file and written back at close is then the same on
// every platform, and windows do not creep from one run to the next.
struct ClassicFrame {
    int borderPixels = 0;
    int captionPixels = 0;
};

constexpr ClassicFrame FixedDialogFrame{3, 19};
constexpr ClassicFrame SizableFrame{4, 19};

// 15 twips to a logical pixel; pixels are rounded to the nearest.
int PixelsFromTwips(int twips);
int TwipsFromPixels(int pixels);

// The client size of a window whose outer size is given in twips; never negative.
QSize ClientSizeForOuter(int widthTwips, int heightTwips, ClassicFrame frame);
// The same for an outer size in logical pixels.
QSize ClientSizeForOuterPixels(int width, int height, ClassicFrame frame);
// Moves a top-level window so that its outer edges stand at left, top (screen
// twips) and sizes its client area for the outer size.
void PlaceWindow(QWidget* window, int leftTwips, int topTwips, int widthTwips, int heightTwips,
                 ClassicFrame frame);
// Outer edges from the settings file (twips) in logical pixels, before any
// screen is looked at.
ScreenRect OuterPixelsFromTwips(int leftTwips, int topTwips, int widthTwips, int heightTwips);
// Where a window with these outer edges (logical pixels) is shown: on the
// available area of the screen it overlaps most (the primary screen when it
// overlaps none), no larger than that area, reachable by its caption.
ScreenRect KeptOnScreen(const ScreenRect& outerPixels);
// PlaceWindow for a position and size read from the settings file: the window
// is brought onto the screen first (KeptOnScreen).
void PlaceWindowOnScreen(QWidget* window, int leftTwips, int topTwips, int widthTwips, int heightTwips,
                         ClassicFrame frame);
// Where a window the program opens at a place of its own choosing is shown:
// cut to the available area of the screen it overlaps most and moved the
// least distance that puts all of it there.
ScreenRect WhollyOnScreen(const ScreenRect& outerPixels);
// PlaceWindow for a window opened at a fixed place: WhollyOnScreen first.
void PlaceWindowWhollyOnScreen(QWidget* window, int leftTwips, int topTwips, int widthTwips, int heightTwips,
                               ClassicFrame frame);
// The window's outer left, top, width and height in twips.
QRect OuterGeometryTwips(const QWidget* window, ClassicFrame frame);
