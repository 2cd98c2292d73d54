#pragma once

class QString;
class Program;
class frmMain;

// Which window the picture is of: the main window, the trend window (--trend)
// or the check window (--check).
enum class ScreenshotOf { Main, Trend, Check };

// Polls until the board's identity shows (and, for the trend window, its
// verdict), then saves the window's picture as PNG at path, prints the path
// and closes the main window. Exits with 2 when the picture cannot be written,
// with 3 when the identity does not show in time.
void TakeScreenshotWhenReady(frmMain& window, Program& program, const QString& path, ScreenshotOf of);
