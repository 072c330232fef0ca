#include "sampling_point.h"

#include <KXBert_API.h>

#include "common.h"
#include "api/instance_view.h"

namespace kxbert::tools {
namespace {

constexpr std::uint16_t kSamplingPointRegister = 0x30A;
constexpr std::uint16_t kPhaseBits = 0x7F;

}  // namespace

std::optional<SamplingPoint> readSamplingPoint(int channel) {
  const auto view = viewInstance(kInstance);
  if (!view || channel < 0 || channel >= static_cast<int>(kViewChannels)) return std::nullopt;
  const auto block = static_cast<std::uint16_t>(view->detectorBlock[static_cast<std::size_t>(channel)]);
  std::uint16_t value = 0;
  if (APIAccessBoardRegister(kInstance, 0, block, kSamplingPointRegister, &value) == 0) return std::nullopt;
  return SamplingPoint{value & kPhaseBits, value >> 8};
}

bool writeSamplingPoint(int channel, SamplingPoint point) {
  return APIChangeBERPhase(kInstance, static_cast<std::uint32_t>(channel), static_cast<std::uint8_t>(point.phaseStep),
                           static_cast<std::uint8_t>(point.thresholdRow)) != 0;
}

double phaseStepPsOf(int channel) {
  const auto view = viewInstance(kInstance);
  if (!view || channel < 0 || channel >= static_cast<int>(kViewChannels)) return 0;
  return view->phaseStepPs[static_cast<std::size_t>(channel)];
}

double thresholdStepMvOf(int channel) {
  const auto view = viewInstance(kInstance);
  if (!view || channel < 0 || channel >= static_cast<int>(kViewChannels)) return 0;
  return view->thresholdStepMv[static_cast<std::size_t>(channel)];
}

}  // namespace kxbert::tools
