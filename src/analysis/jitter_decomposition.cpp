// The measured points handed back when the shape check refuses a stored curve.
#include "analysis/jitter_decomposition.h"

#include <algorithm>

#include "analysis/dual_dirac.h"

namespace kxbert {
namespace analysis {

void handBackStoredCurve(std::span<const double> storedPosition, std::span<const double> storedBer,
                         std::size_t points, double* position, double* ber) {
  std::fill(position, position + DualDirac::kCurveCapacity, 0.0);
  std::fill(ber, ber + DualDirac::kCurveCapacity, 0.0);
  const std::size_t copied = std::min({points, storedPosition.size(), storedBer.size(),
                                       std::size_t{DualDirac::kCurveCapacity}});
  for (std::size_t i = 0; i < copied; ++i) {
    if (storedBer[i] == 0) continue;
    position[i] = storedPosition[i];
    ber[i] = storedBer[i];
  }
}

}  // namespace analysis
}  // namespace kxbert
