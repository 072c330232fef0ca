// The phase shift a channel's last eye scan found.
#include "memory/board_memory.h"
#include "measurements/measurements.h"
#include "stress/stressors.h"

namespace kxbert {

double Stressors::phaseShift(std::uint32_t channel) {
  if (channel >= kMaxChannels) return 0.0;
  return measured_.eyeCenterLevel[channel];
}

}  // namespace kxbert
