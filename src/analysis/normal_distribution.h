// The Gaussian tail and its inverse, exact to double precision: the inverse
// comes from the complementary error function's inverse, not from a
// rational approximation of limited accuracy.
#pragma once

#include <optional>

namespace kxbert::analysis {

// Q(z) = P(Z > z) for a standard normal Z.
double gaussianTail(double z);

// z with Q(z) = p; nothing for p outside (0, 1) or NaN.
std::optional<double> gaussianTailInverse(double p);

}  // namespace kxbert::analysis
