// The phase shift a channel's last eye scan found.
#include "instance/kxbert_api.h"

namespace kxbert {

double KXBert_API::APIGetPhaseShiftValue(std::uint32_t channel) {
  if (channel >= kMaxChannels) return 0.0;
  return state_.eyeCenterLevel[channel];
}

}  // namespace kxbert
