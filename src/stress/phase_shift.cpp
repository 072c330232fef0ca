// The phase shift a channel's last eye scan found.
#include "board/board_memory_part.h"
#include "signal/scans/measurements.h"
#include "stress/stressor_part.h"

namespace kxbert {

double Stressors::phaseShift(std::uint32_t channel) {
  if (channel >= kMaxChannels) return 0.0;
  return measured_.eyeCenterLevel[channel];
}

}  // namespace kxbert
