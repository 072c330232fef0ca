// The fuzz tree's board answers at once: the board's settling pauses pass
// without waiting, so an execution takes microseconds, not seconds.
#include "platform/pause.h"

namespace kxbert::platform {

void pauseMilliseconds(unsigned) {}

}  // namespace kxbert::platform
