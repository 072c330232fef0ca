// The fit of a channel's last bathtub on its counts, for the extension
// export: the curve the scan kept, the channel's unit interval.
#include <optional>

#include "analysis/analysis.h"
#include "analysis/bathtub_likelihood.h"
#include "signal/scans/measurements.h"

namespace kxbert {

std::optional<std::uint32_t> Analysis::bathtubChannel(std::uint32_t channel) const {
  // The scan kept the curve under the block that served it.
  const auto block = resolve(channel, ChannelRule::fullResolution);
  if (!block || block->number >= kMaxChannels) return std::nullopt;
  if (measured_.bathtubCurve[block->number].points.empty()) return std::nullopt;
  if (!(state_.lineRate[block->number] > 0)) return std::nullopt;
  return block->number;
}

std::optional<analysis::BathtubFit> Analysis::fitBathtub(std::uint32_t channel, double targetBer) {
  const auto hardware = bathtubChannel(channel);
  if (!hardware || !(targetBer > 0 && targetBer < 0.25)) return std::nullopt;
  return analysis::fitBathtub(measured_.bathtubCurve[*hardware].points,
                              {.unitIntervalPs = 1000.0 / state_.lineRate[*hardware], .targetBer = targetBer});
}

std::optional<analysis::DecompositionTest> Analysis::testBathtubDecomposition(std::uint32_t channel, double rjPs,
                                                                              double djPs) {
  const auto hardware = bathtubChannel(channel);
  if (!hardware) return std::nullopt;
  return analysis::testDecomposition(measured_.bathtubCurve[*hardware].points, rjPs, djPs,
                                     {.unitIntervalPs = 1000.0 / state_.lineRate[*hardware]});
}

}  // namespace kxbert
