// The jitter figures of a channel's last bathtubs at a target BER: the
// estimates of analysis/jitter_estimates.h on the stored decompositions.
#include "analysis/jitter_estimates.h"

#include <cmath>

#include "core/board_models.h"
#include "evaluation/analysis.h"
#include "measurements/measurements.h"
#include "signal/error_detector.h"

namespace kxbert {
namespace {

// Bundles the stored BER curve and its point count: kSixtyFourPhaseSteps on sixty-four-step
// boards, else kBathtubPoints. It also carries the unit interval of 1000 / lineRate ps (25 Gb/s
// gives 40 ps). The decomposition is passed only when analyseBathtub marked it valid; otherwise it
// is null, so the estimate cannot lean on a refused fit.
analysis::HorizontalBathtubInputs horizontalInputs(const BoardState& state, const Measurements& measured,
                                                   const DualDirac& decomposition, std::uint32_t c) {
  const bool sixtyFour = board::usesSixtyFourPhaseSteps(state.boardId);
  return {.ber = measured.bathtubBer[c],
          .points = sixtyFour ? std::size_t{board::kSixtyFourPhaseSteps} : kBathtubPoints,
          .unitIntervalPs = 1000.0 / state.lineRate[c],
          .decomposition = measured.horizontalDualDiracValid[c] ? &decomposition : nullptr};
}

// The decomposition is passed only when it was marked valid. The full level span, however, is
// taken from the right fit's maximum whenever the analyser has run at all. This is because the
// vertical analysis runs before its shape check and keeps its figures even on a refused curve.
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
  // An empty estimate stores -1 and returns 0.
  return value ? 1 : 0;
}

}  // namespace

// The channel is mapped to its block by the same rule the analyse exports use, so the estimate
// reads the curve and decomposition they stored.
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
  // Sixty-four-step boards take the row height from the detector's vertical step at the block's
  // line rate; the others use the calibration's eye level step.
  const double rowStepMv =
      profile().sixtyFourPhaseSteps() ? detector_.verticalStepMv(c, state_.lineRate[c]) : calibration_.eyeLevelStep();
  return report(
      analysis::verticalNoiseMv(verticalInputs(measured_, measured_.verticalDualDirac[c], c, rowStepMv), targetBer),
      noiseMv);
}

std::uint32_t Analysis::deepEyeHeight(std::uint32_t channel, double targetBer, double* heightMv) {
  if (channel >= kMaxChannels || heightMv == nullptr) return refuse();
  const std::uint32_t c = blockOf(channel, ChannelRule::option9101Only).number;
  // The row height is chosen as in verticalNoise, so both vertical figures share one millivolt
  // scale.
  const double rowStepMv =
      profile().sixtyFourPhaseSteps() ? detector_.verticalStepMv(c, state_.lineRate[c]) : calibration_.eyeLevelStep();
  return report(
      analysis::deepEyeHeightMv(verticalInputs(measured_, measured_.verticalDualDirac[c], c, rowStepMv), targetBer),
      heightMv);
}

}  // namespace kxbert
