#include "stress/amplitude_codes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kxbert::stress {
namespace {

constexpr double kMaxCode = 4095.0;

// Upper band edges in MHz; band 0 also takes everything outside the last edge.
constexpr std::array<double, 10> kWideBandEdges{0.1, 0.3, 0.7, 1.3, 2.7, 7.3, 12.7, 27.3, 92.7, 107.3};
constexpr std::array<double, 10> kPmBandEdges{5, 10, 15, 20, 25, 30, 35, 40, 60, 100};
constexpr std::array<double, 7> kFmBandEdges{0.1, 0.2, 0.4, 0.5, 1, 5, 100};

// The band whose (previous edge, edge] holds f; the first band starts at `lowest`.
std::size_t bandOf(double f, double lowest, std::span<const double> edges) {
  if (!(f >= lowest)) return 0;
  for (std::size_t band = 0; band < edges.size(); ++band) {
    if (f <= edges[band]) return band;
  }
  return 0;
}

double polynomial(std::span<const double, 7> row, double x, double fourthPower) {
  const double x2 = x * x;
  return fourthPower * row[0] + x2 * x * row[1] + x2 * row[2] + x * row[3] + row[4];
}

}  // namespace

bool isAmplitudeCode(double amplitude) { return amplitude >= 0.0 && amplitude <= kMaxCode; }

std::uint16_t amplitudeCode(double amplitude) {
  if (!(amplitude > 0.0)) return 0;
  return static_cast<std::uint16_t>(std::min(amplitude, kMaxCode));
}

std::int32_t truncatedToInt32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(std::trunc(value), kLow, kHigh));
}

std::size_t pmFrequencyBand(double frequencyMHz, bool wideBandModulator) {
  // The wide-band modulator's first band takes everything up to its edge, negative included.
  if (wideBandModulator) return bandOf(frequencyMHz, -std::numeric_limits<double>::infinity(), kWideBandEdges);
  return bandOf(frequencyMHz, 0.0, kPmBandEdges);
}

std::size_t fmFrequencyBand(double frequencyMHz) { return bandOf(frequencyMHz, 0.0, kFmBandEdges); }

std::int32_t jitterCorrection(std::span<const double, 7> row, double x) {
  const double x2 = x * x;
  return truncatedToInt32(polynomial(row, x, std::trunc(x2 * x2)));
}

std::int32_t fmCorrection(std::span<const double, 7> row, double x) {
  const double x2 = x * x;
  return truncatedToInt32(polynomial(row, x, x2 * x2));
}

}  // namespace kxbert::stress
