#include "core/board_models.h"

#include <cmath>

#include "core/board_profile.h"

namespace kxbert::board {

bool usesSixtyFourPhaseSteps(std::int32_t boardId) { return profileOf(boardId).sixtyFourPhaseSteps(); }

double unitIntervalStepPs(double lineRateGbps, int steps) {
  // No board runs below 1 Mb/s: a smaller rate (a stored value gone bad)
  // would give a step so long that a scan's time axis overflows to infinity.
  constexpr double kLowestLineRateGbps = 0.001;
  if (!std::isfinite(lineRateGbps) || lineRateGbps < kLowestLineRateGbps || steps <= 0) return 0.0;
  const double step = 1000.0 / (steps * lineRateGbps);
  return std::isfinite(step) ? step : 0.0;
}

double phaseStepPs(std::int32_t boardId, double lineRateGbps) {
  if (!usesSixtyFourPhaseSteps(boardId)) return unitIntervalStepPs(lineRateGbps, kPhaseStepsPerUnitInterval);
  // A board already running at a rate samples its unit interval at that rate,
  // whoever configured it: the step is the line-rate configuration's.
  const double step = unitIntervalStepPs(lineRateGbps, kSixtyFourPhaseSteps);
  return step > 0.0 ? step : kSixtyFourStepPhaseStepPs;
}

std::uint32_t storedSettingBase(std::int32_t boardId) { return profileOf(boardId).storedSettingBase; }

std::uint16_t storedSettingAddress(std::int32_t boardId, std::uint32_t channel, std::uint32_t setting) {
  return static_cast<std::uint16_t>(storedSettingBase(boardId) + setting * 8 + channel * kStoredChannelStride);
}

std::uint32_t driverSetTableBase(std::int32_t boardId) { return profileOf(boardId).driverSetTableBase; }

}  // namespace kxbert::board
