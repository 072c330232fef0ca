/*
 * Converts a requested output amplitude into a hardware step from a channel's five-entry
 * calibration rows, read either as polynomial coefficients or as five breakpoints. The driver-set
 * index picks which row applies on driver-set boards, and every result passes through
 * truncatedStep before use.
 */
#include "signal/amplitude_conversion.h"

#include <array>
#include <cmath>
#include <limits>

namespace kxbert::amplitude {

double quartic(Row c, double x) { return (((c[0] * x + c[1]) * x + c[2]) * x + c[3]) * x + c[4]; }

double quadratic(Row c, double x) { return (c[0] * x + c[1]) * x + c[2]; }

bool isBreakpointRow(Row row) { return row[2] > kBreakpointRowMarker; }

double percentStep(Row breakpoints, double x) {
  constexpr std::array<double, 4> kStepBelow{0.0, 25.0, 50.0, 75.0};
  for (std::size_t i = 0; i < kStepBelow.size(); ++i) {
    // Breakpoints 10, 20, 30, 40, 50 give midpoints 15, 25, 35 and 45, so x = 26 returns 50 and
    // anything from 45 up returns 100.
    const double midpoint = breakpoints[i] + (breakpoints[i + 1] - breakpoints[i]) / 2;
    if (x < midpoint) return kStepBelow[i];
  }
  return 100.0;
}

std::size_t driverSet(std::uint32_t cmlDriverSetting, bool highRate, std::int32_t driverMode) {
  std::size_t set = 0;
  switch (cmlDriverSetting) {
    case 50: set = 0; break;
    case 100: set = 2; break;
    case 150: set = 4; break;
    case 200: set = 6; break;
    default: return 0;
  }
  // A setting of 150 at high rate with mode 0 gives set 5. An unknown setting returns set 0
  // whatever the rate.
  return highRate && driverMode != 1 ? set + 1 : set;
}

std::int64_t truncatedStep(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  // Limited to the 32-bit range even though the result type is 64-bit.
  if (value >= kLimit) return std::numeric_limits<std::int32_t>::max();
  if (value <= -kLimit) return -std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(value);
}

}  // namespace kxbert::amplitude
