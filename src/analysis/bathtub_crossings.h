// Where a stored bathtub's walls reach a target BER, interpolated linearly in
// BER between neighbouring points. Positions are indices into the row.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace kxbert::analysis {

// The x at which the line through (x1, y1) and (x2, y2) reaches the target.
// A flat pair reaches it at its first point (x1): the walls are searched from
// the outside in, so that is where the BER first stands at the target.
double TwoPointCrossing(double x1, double y1, double x2, double y2, double target);

struct WallCrossings {
  double lower = 0;  // on the left (horizontal) or bottom (vertical) wall
  double upper = 0;  // on the right or top wall
};

// The lower crossing is searched over pairs (i, i + 1) for i = 1 ..
// lastLowerIndex, the upper one over pairs (i, i - 1) for i = upperStartIndex
// down to 2; the first pair whose BERs bracket the target (the inner one
// nonzero) gives the crossing. Nothing when either wall has none. A start
// index past the row is no point: the search starts at the row's last entry.
std::optional<WallCrossings> wallCrossings(std::span<const double> ber, std::size_t lastLowerIndex,
                                           std::size_t upperStartIndex, double target);

// A horizontal bathtub row of which the first `points` entries count (64 or
// 128): pairs up to `points` - 1 on the left, from index `points` on the right.
std::optional<WallCrossings> bathtubCrossings(std::span<const double> ber, std::size_t points, double target);

// A vertical bathtub row of 256 rows, 255 of them used.
std::optional<WallCrossings> verticalCrossings(std::span<const double> ber, double target);

}  // namespace kxbert::analysis
