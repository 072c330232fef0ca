/*
 * Blocks the calling thread for the given milliseconds through Win32 Sleep.
 */
#include "platform/pause.h"

#include <windows.h>

namespace kxbert::platform {

void pauseMilliseconds(unsigned milliseconds) { ::Sleep(milliseconds); }

}  // namespace kxbert::platform
