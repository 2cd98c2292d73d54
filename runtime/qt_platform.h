#pragma once

#include "link/platform.h"

// The core's platform hooks on Qt Core: the local clock, a monotonic
// millisecond clock (QElapsedTimer, from the first reading) and "let pending
// events run" as QCoreApplication::processEvents. No message box and no
// question: a message shows nowhere and a question is answered No, as
// without windows nobody would close or answer them. The windows' layer adds
// both (QtWidgetsPlatform).
Platform QtPlatform();
