/*
 * Blocks the calling thread for the given milliseconds through std::this_thread::sleep_for.
 */
#include "platform/pause.h"

#include <chrono>
#include <thread>

namespace kxbert::platform {

void pauseMilliseconds(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kxbert::platform
