// The fit of a channel's last bathtub on its counts, for the extension
// exports: the curve the scan kept, the channel's unit interval.
#include <cmath>
#include <optional>

#include "evaluation/analysis.h"
#include "analysis/bathtub_likelihood.h"
#include "analysis/vertical_bathtub_likelihood.h"
#include "measurements/measurements.h"

namespace kxbert {

std::optional<std::uint32_t> Analysis::bathtubChannel(std::uint32_t channel) const {
  // The scan kept the curve under the block that served it.
  const auto block = resolve(channel, ChannelRule::fullResolution);
  if (!block || block->number >= kMaxChannels) {
    board_.note(Failure::noSuchChannel);
    return std::nullopt;
  }
  // Without a scan since the connect, or a line rate for its unit interval,
  // there is nothing to fit.
  if (measured_.bathtubCurve[block->number].points.empty() || !(state_.lineRate[block->number] > 0)) {
    board_.note(Failure::noData);
    return std::nullopt;
  }
  return block->number;
}

std::optional<analysis::BathtubFit> Analysis::fitBathtub(std::uint32_t channel, double targetBer) {
  if (!(targetBer > 0 && targetBer < 0.25)) {
    static_cast<void>(refuse());
    return std::nullopt;
  }
  const auto hardware = bathtubChannel(channel);
  if (!hardware) return std::nullopt;
  return analysis::fitBathtub(measured_.bathtubCurve[*hardware].points,
                              {.unitIntervalPs = 1000.0 / state_.lineRate[*hardware], .targetBer = targetBer});
}

std::optional<analysis::DecompositionTest> Analysis::testBathtubDecomposition(std::uint32_t channel, double rjPs,
                                                                              double djPs) {
  if (!(rjPs > 0) || !std::isfinite(djPs)) {
    static_cast<void>(refuse());
    return std::nullopt;
  }
  const auto hardware = bathtubChannel(channel);
  if (!hardware) return std::nullopt;
  return analysis::testDecomposition(measured_.bathtubCurve[*hardware].points, rjPs, djPs,
                                     {.unitIntervalPs = 1000.0 / state_.lineRate[*hardware]});
}

std::optional<analysis::VerticalBathtubFit> Analysis::fitVerticalBathtub(std::uint32_t channel) {
  // The vertical scan keeps its curve under the block it reads.
  const auto block = resolve(channel, ChannelRule::option9101Only);
  if (!block || block->number >= kMaxChannels) {
    board_.note(Failure::noSuchChannel);
    return std::nullopt;
  }
  const auto& points = measured_.verticalBathtubCurve[block->number].points;
  if (points.empty()) {
    board_.note(Failure::noData);
    return std::nullopt;
  }
  return analysis::fitVerticalBathtub(points, {});
}

}  // namespace kxbert
