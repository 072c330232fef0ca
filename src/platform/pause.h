// Fixed pauses between register accesses. The board needs them (its memory
// and device ports settle between accesses), so they are part of the protocol.
#pragma once

namespace kxbert::platform {

void pauseMilliseconds(unsigned milliseconds);

}  // namespace kxbert::platform
