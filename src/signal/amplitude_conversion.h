// Output amplitude in millivolts to the hardware step, from the amplitude
// calibration rows of a channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kxbert::amplitude {

using Row = std::span<const double, 5>;

// c0·x⁴ + c1·x³ + c2·x² + c3·x + c4.
double quartic(Row c, double x);
// c0·x² + c1·x + c2, from the first three entries.
double quadratic(Row c, double x);

// A row whose third entry exceeds this holds five amplitude breakpoints
// instead of polynomial coefficients.
inline constexpr double kBreakpointRowMarker = 30.0;
bool isBreakpointRow(Row row);
// 0, 25, 50, 75 or 100: which of the five breakpoints `x` lies nearest,
// split at the midpoints between neighbours.
double percentStep(Row breakpoints, double x);

// Driver set (0 to 7) of a CML driver setting of 50, 100, 150 or 200 mV;
// the high-rate sets are the odd ones unless the channel's driver mode is 1.
std::size_t driverSet(std::uint32_t cmlDriverSetting, bool highRate, std::int32_t driverMode);

// The step, truncated toward zero; 0 for NaN, saturated beyond 32 bits.
std::int64_t truncatedStep(double value);

}  // namespace kxbert::amplitude
