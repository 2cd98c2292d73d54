#pragma once

#include "link/platform.h"

// The core's platform hooks on Qt: the local clock, "let pending events run"
// as QCoreApplication::processEvents, and a modal message box with an OK
// button over the active window.
Platform QtPlatform();
