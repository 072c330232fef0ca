// Total jitter, deep eye width, vertical noise and deep eye height from a
// decomposition and the measured bathtub walls.
#include "analysis/jitter_estimates.h"

#include <cmath>

#include "analysis/bathtub_crossings.h"

namespace kxbert::analysis {
namespace {

std::optional<double> finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

bool usableUnitInterval(double unitIntervalPs) { return std::isfinite(unitIntervalPs) && unitIntervalPs > 0; }

// A level span that a vertical analysis measured: finite and above zero.
std::optional<double> measuredSpan(std::optional<double> span) {
  if (!span || !std::isfinite(*span) || *span <= 0) return std::nullopt;
  return span;
}

// The share of the stored row's points inside the eye at the target.
std::optional<double> openFraction(const HorizontalBathtubInputs& in, double targetBer) {
  const auto crossings = bathtubCrossings(in.ber, in.points, targetBer);
  if (!crossings) return std::nullopt;
  return (crossings->upper - crossings->lower) / double(in.points);
}

std::optional<double> levelSpanMv(const VerticalBathtubInputs& in, double targetBer) {
  if (!std::isfinite(in.rowStepMv)) return std::nullopt;
  const auto crossings = verticalCrossings(in.ber, targetBer);
  if (!crossings) return std::nullopt;
  return finite(crossings->upper * in.rowStepMv - crossings->lower * in.rowStepMv);
}

}  // namespace

std::optional<double> totalJitterPs(const HorizontalBathtubInputs& in, double targetBer) {
  if (in.decomposition != nullptr && targetBer <= kHighestDecomposedJitterBer) {
    return finite(in.decomposition->TotalJitterAtBer(targetBer));
  }
  if (!usableUnitInterval(in.unitIntervalPs)) return std::nullopt;
  const auto open = openFraction(in, targetBer);
  if (!open) return std::nullopt;
  return finite(in.unitIntervalPs * (1 - *open));
}

std::optional<double> deepEyeWidthPs(const HorizontalBathtubInputs& in, double targetBer) {
  if (!usableUnitInterval(in.unitIntervalPs)) return std::nullopt;
  if (in.decomposition != nullptr) return finite(in.unitIntervalPs - in.decomposition->TotalJitterAtBer(targetBer));
  const auto open = openFraction(in, targetBer);
  if (!open) return std::nullopt;
  return finite(in.unitIntervalPs * *open);
}

std::optional<double> verticalNoiseMv(const VerticalBathtubInputs& in, double targetBer) {
  if (in.decomposition != nullptr && targetBer <= kHighestDecomposedJitterBer) {
    return finite(in.decomposition->TotalJitterAtBer(targetBer));
  }
  const auto reference = measuredSpan(in.fullLevelSpan);
  if (!reference) return std::nullopt;
  const auto span = levelSpanMv(in, targetBer);
  if (!span) return std::nullopt;
  // A reference narrower than the eye it is taken from belongs to another scan.
  const auto noise = finite(*reference - *span);
  if (!noise || *noise < 0) return std::nullopt;
  return noise;
}

std::optional<double> deepEyeHeightMv(const VerticalBathtubInputs& in, double targetBer) {
  if (in.decomposition != nullptr) {
    const auto reference = measuredSpan(in.fullLevelSpan);
    if (!reference) return std::nullopt;
    return finite(*reference - in.decomposition->TotalJitterAtBer(targetBer));
  }
  return levelSpanMv(in, targetBer);
}

}  // namespace kxbert::analysis
