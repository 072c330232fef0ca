// Where the bathtub scans place the decision threshold: register 0x30B of the
// channel's block, in threshold steps or converted from millivolts.
#include <algorithm>
#include <cmath>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/identity.h"
#include "signal/error_detector.h"
#include "measurements/scan_pages.h"

namespace kxbert {
namespace {

constexpr double kLargestStep = 255.0;

}  // namespace

std::uint32_t ErrorDetector::setVerticalOffset(std::uint32_t channel, std::uint8_t step) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::bothOptions).number);
  return flag(link_.registerWrite(block, scans::kBathtubVerticalOffsetRegister, step));
}

std::uint32_t ErrorDetector::setVerticalOffsetMv(std::uint32_t channel, std::uint8_t offsetMv) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  // The 64-step boards measure their own step per channel; the others share
  // the eye's level step.
  double stepMv = calibration_.eyeLevelStep();
  if (profile().sixtyFourPhaseSteps()) {
    const std::uint32_t served = blockOf(channel, ChannelRule::option9101Only).number;
    stepMv = verticalStepMv(served, state_.lineRate[served]);
  }
  if (!std::isfinite(stepMv) || stepMv <= 0) return 0;
  // The register takes a byte: an offset beyond it stops at the top step.
  const double step = std::min(std::floor(offsetMv / stepMv), kLargestStep);
  return setVerticalOffset(channel, static_cast<std::uint8_t>(step));
}

}  // namespace kxbert
