#include "link/counting_noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kxsim {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Below this many trials each one is drawn.
constexpr std::uint64_t kExactTrials = 256;
// Variance from which the Gaussian approximation is used.
constexpr double kGaussianVariance = 25.0;

}  // namespace

CountingNoise::CountingNoise(std::uint64_t seed, std::uint64_t stream) : state_(mix(seed ^ mix(stream + kGolden))) {}

std::uint64_t CountingNoise::next() {
  state_ += kGolden;
  return mix(state_);
}

double CountingNoise::uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }

double CountingNoise::standardNormal() {
  return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::numbers::pi * uniform());
}

std::uint64_t CountingNoise::poisson(double mean) {
  // Counting down products of uniforms; only used for small means.
  const double limit = std::exp(-mean);
  std::uint64_t count = 0;
  double product = uniform();
  while (product > limit) {
    ++count;
    product *= uniform();
  }
  return count;
}

std::uint64_t CountingNoise::binomial(std::uint64_t trials, double ratio) {
  if (trials == 0 || !(ratio > 0)) return 0;
  if (ratio >= 1) return trials;
  if (trials <= kExactTrials) {
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i < trials; ++i) count += uniform() < ratio ? 1 : 0;
    return count;
  }
  const double n = static_cast<double>(trials);
  const double variance = n * ratio * (1 - ratio);
  if (variance >= kGaussianVariance) {
    const double drawn = std::round(n * ratio + std::sqrt(variance) * standardNormal());
    return static_cast<std::uint64_t>(std::clamp(drawn, 0.0, n));
  }
  // Few events, or few non-events: count the rare side.
  if (ratio <= 0.5) return std::min(trials, poisson(n * ratio));
  return trials - std::min(trials, poisson(n * (1 - ratio)));
}

}  // namespace kxsim
