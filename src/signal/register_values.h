// Doubles from the host turned into register values without undefined
// conversions: NaN, infinities and out-of-range values have an integer part too.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kxbert::signal {

// Truncated toward zero, saturated to the 64-bit range; 0 for NaN.
inline std::int64_t integerPart(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9.2e18;  // below 2^63, exactly representable
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The integer part as a 16-bit register value (two's complement when negative).
inline std::uint16_t registerWordOf(std::int64_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
inline std::uint16_t registerWordOf(double value) { return registerWordOf(integerPart(value)); }

}  // namespace kxbert::signal
