#include "measurements/bathtub_shape.h"

#include <algorithm>
#include <cmath>

#include "measurements/bathtub_lobes.h"
#include "measurements/measurements.h"

namespace kxbert::scans {
namespace {

constexpr int kMostWrongWaySlopes = 3;
constexpr double kSlopeCollapsePercent = 40.0;
constexpr int kMostSlopeCollapses = 6;
// What a pair whose slope holds or steepens adds to the drops; below the limit.
constexpr double kNoDropPercent = 1.0;

// A first-lobe slope must fall (sign -1), a second-lobe one rise (+1).
int wrongWaySlopes(const BathtubLobe& lobe, int expectedSign) {
  int count = 0;
  for (std::size_t j = 1; j < lobe.logBer.size(); ++j) {
    const double s = lobe.slope(j);
    if (expectedSign < 0 ? s >= 0 : s <= 0) ++count;
  }
  return count;
}

int slopeCollapses(const BathtubLobe& lobe) {
  int count = 0;
  for (std::size_t j = 2; j < lobe.logBer.size(); ++j) {
    const double before = std::abs(lobe.slope(j - 1));
    const double now = std::abs(lobe.slope(j));
    const double dropPercent = now < before ? std::abs(now - before) * 100.0 / before : kNoDropPercent;
    if (dropPercent >= kSlopeCollapsePercent) ++count;
  }
  return count;
}

}  // namespace

bool isBathtubShapeUsable(std::span<const double> ber, std::span<const double> position) {
  const BathtubLobe first = firstLobe(ber, position);
  const BathtubLobe second = secondLobe(ber, position);
  // A curve that never reached the opening has no walls to tell apart.
  if (!first.reachesOpening && !second.reachesOpening) return false;
  if (wrongWaySlopes(first, -1) > kMostWrongWaySlopes || wrongWaySlopes(second, +1) > kMostWrongWaySlopes) {
    return false;
  }
  return slopeCollapses(first) + slopeCollapses(second) <= kMostSlopeCollapses;
}

}  // namespace kxbert::scans

namespace kxbert {

bool Measurements::isBathtubShapeValid(DualDirac::Orientation orientation, std::uint32_t channel,
                                       std::int32_t n) const {
  if (channel >= kMaxChannels || n < 0) return false;
  const bool horizontal = orientation == DualDirac::Orientation::Horizontal;
  const std::span<const double> ber =
      horizontal ? std::span<const double>(bathtubBer[channel]) : std::span<const double>(verticalBathtubBer[channel]);
  const std::span<const double> position = horizontal ? std::span<const double>(bathtubPosition[channel])
                                                      : std::span<const double>(verticalBathtubLevel[channel]);
  // The rows hold what they hold: a count past them is no curve to judge.
  const auto points = static_cast<std::size_t>(n);
  if (points > ber.size()) return false;
  return scans::isBathtubShapeUsable(ber.first(points), position.first(points));
}

}  // namespace kxbert
