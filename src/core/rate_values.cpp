/*
 * Converts Gb/s to truncated Mb/s, keeping the low 16 bits: 70 Gb/s gives 70000 - 65536 = 4464,
 * and non-finite input gives 0.
 */
#include "core/rate_values.h"

#include <cmath>

namespace kxbert {

std::uint16_t rateMbps(double lineRateGbps) {
  if (!std::isfinite(lineRateGbps) || std::fabs(lineRateGbps) > 1e9) return 0;
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(lineRateGbps * 1000.0) & 0xFFFF);
}

}  // namespace kxbert
