#pragma once

// Where a window read from the settings file is shown: on the screen, and no
// larger than it. The file can hold any position and size (a window moved to
// a monitor that is gone, a size typed by hand); the window must still come up
// where the operator can reach it, at a size the screen can hold.
//
// Plain rectangles in one unit (the UI uses logical pixels): left, top, width, height.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The window as it is to be shown on `area` (the screen's available area):
// - width and height are cut down to the area's (never grown, never below 0);
// - a window that can be reached stays where it is: at least `grip` of its
//   width (all of it when narrower) lies across the area, and its top edge
//   with `grip` below it (the caption, to drag it by) lies inside the area;
// - any other window is moved the least distance that puts it wholly on the
//   area (against its top-left corner when it is as large as the area).
// An empty area changes nothing. The arithmetic holds for any int input.
ScreenRect KeepOnScreen(const ScreenRect& window, const ScreenRect& area, int grip);
