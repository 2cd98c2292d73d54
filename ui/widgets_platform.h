#pragma once

#include "link/platform.h"

class QWidget;

// QtPlatform with the windows' hooks: a modal message box with an OK button
// over the active window, and the Yes/No question, which waits for the answer.
Platform QtWidgetsPlatform();

// Shows a window modal to the application without an event loop of its own
// (no exec()), deleted once closed. Every modal window of the program opens
// so: the link's timers keep ticking behind it, also when it was asked for
// from inside the event processing of a reply time-out.
void OpenModal(QWidget* dialog);
