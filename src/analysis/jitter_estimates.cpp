#include "analysis/jitter_estimates.h"

#include <cmath>

#include "analysis/analysis.h"
#include "analysis/bathtub_crossings.h"
#include "board/board_models.h"
#include "signal/detector.h"
#include "signal/scans/measurements.h"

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

namespace kxbert {
namespace {

analysis::HorizontalBathtubInputs horizontalInputs(const BoardState& state, const Measurements& measured,
                                                   const DualDirac& decomposition, std::uint32_t c) {
  const bool sixtyFour = board::usesSixtyFourPhaseSteps(state.boardId);
  return {.ber = measured.bathtubBer[c],
          .points = sixtyFour ? std::size_t{board::kSixtyFourPhaseSteps} : kBathtubPoints,
          .unitIntervalPs = 1000.0 / state.lineRate[c],
          .decomposition = measured.horizontalDualDiracValid[c] ? &decomposition : nullptr};
}

analysis::VerticalBathtubInputs verticalInputs(const Measurements& measured, const DualDirac& decomposition,
                                               std::uint32_t c, double rowStepMv) {
  return {
      .ber = measured.verticalBathtubBer[c],
      .rowStepMv = rowStepMv,
      .decomposition = measured.verticalDualDiracValid[c] ? &decomposition : nullptr,
      .fullLevelSpan = decomposition.hasAnalysed() ? std::optional(decomposition.rightFitMaxPosition()) : std::nullopt};
}

// The estimate's value, or -1 with result 0 when there is none.
std::uint32_t report(std::optional<double> value, double* out) {
  *out = value.value_or(-1.0);
  return value ? 1 : 0;
}

}  // namespace

std::uint32_t Analysis::totalJitter(std::uint32_t channel, double targetBer, double* jitterPs) {
  if (channel >= kMaxChannels || jitterPs == nullptr) return refuse();
  const std::uint32_t c = blockOf(channel, ChannelRule::option9101Only).number;
  return report(
      analysis::totalJitterPs(horizontalInputs(state_, measured_, measured_.horizontalDualDirac[c], c), targetBer),
      jitterPs);
}

std::uint32_t Analysis::deepEyeWidth(std::uint32_t channel, double targetBer, double* widthPs) {
  if (channel >= kMaxChannels || widthPs == nullptr) return refuse();
  const std::uint32_t c = blockOf(channel, ChannelRule::option9101Only).number;
  return report(
      analysis::deepEyeWidthPs(horizontalInputs(state_, measured_, measured_.horizontalDualDirac[c], c), targetBer),
      widthPs);
}

std::uint32_t Analysis::verticalNoise(std::uint32_t channel, double targetBer, double* noiseMv) {
  if (channel >= kMaxChannels || noiseMv == nullptr) return refuse();
  const std::uint32_t c = blockOf(channel, ChannelRule::option9101Only).number;
  const double rowStepMv =
      profile().sixtyFourPhaseSteps() ? detector_.verticalStepMv(c, state_.lineRate[c]) : calibration_.eyeLevelStep();
  return report(
      analysis::verticalNoiseMv(verticalInputs(measured_, measured_.verticalDualDirac[c], c, rowStepMv), targetBer),
      noiseMv);
}

std::uint32_t Analysis::deepEyeHeight(std::uint32_t channel, double targetBer, double* heightMv) {
  if (channel >= kMaxChannels || heightMv == nullptr) return refuse();
  const std::uint32_t c = blockOf(channel, ChannelRule::option9101Only).number;
  const double rowStepMv =
      profile().sixtyFourPhaseSteps() ? detector_.verticalStepMv(c, state_.lineRate[c]) : calibration_.eyeLevelStep();
  return report(
      analysis::deepEyeHeightMv(verticalInputs(measured_, measured_.verticalDualDirac[c], c, rowStepMv), targetBer),
      heightMv);
}

}  // namespace kxbert
