// Whether a bathtub is usable for the dual-Dirac analysis: it reached the
// eye opening, and both walls fall towards it steadily enough to fit.
#pragma once

#include <span>

namespace kxbert::scans {

// Over the first n = size points of the rows (true = usable):
//   - at least one point without errors in either lobe;
//   - fewer than four first-lobe slopes of 0 or more, and fewer than four
//     second-lobe slopes of 0 or less (log10 BER against position);
//   - fewer than seven places, over both lobes, where a wall's slope
//     magnitude drops by 40 % or more from one pair of points to the next.
bool isBathtubShapeUsable(std::span<const double> ber, std::span<const double> position);

}  // namespace kxbert::scans
