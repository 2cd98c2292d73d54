#pragma once

#include "link/platform.h"

class QWidget;

// The core's platform hooks on Qt: the local clock, "let pending events run"
// as QCoreApplication::processEvents, and a modal message box with an OK
// button over the active window.
Platform QtPlatform();

// Shows a window modal to the application without an event loop of its own
// (no exec()), deleted once closed. Every modal window of the program opens
// so: the link's timers keep ticking behind it, also when it was asked for
// from inside the event processing of a reply time-out.
void OpenModal(QWidget* dialog);
