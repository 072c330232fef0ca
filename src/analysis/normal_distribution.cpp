#include "analysis/normal_distribution.h"

#include <boost/math/special_functions/erf.hpp>
#include <cmath>
#include <numbers>

namespace kxbert::analysis {

double gaussianTail(double z) { return 0.5 * std::erfc(z / std::numbers::sqrt2); }

std::optional<double> gaussianTailInverse(double p) {
  if (!(p > 0 && p < 1)) return std::nullopt;
  try {
    return std::numbers::sqrt2 * boost::math::erfc_inv(2 * p);
  } catch (...) {
    // A p so small that 2p underflows to a subnormal the inverse refuses.
    return std::nullopt;
  }
}

}  // namespace kxbert::analysis
