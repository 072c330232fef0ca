/*
 * Holds one temperature per block; blocks given in the list take its values and the rest keep the
 * default.
 */
#include "board/temperature_sensors.h"

#include <algorithm>

namespace kxsim {

TemperatureSensors::TemperatureSensors(const std::vector<std::uint16_t>& celsiusPerBlock) {
  celsius_.fill(kDefaultCelsius);
  // A list longer than the block count is truncated to it, so the copy cannot overrun celsius_.
  const std::size_t given = std::min(celsiusPerBlock.size(), celsius_.size());
  std::copy_n(celsiusPerBlock.begin(), given, celsius_.begin());
}

}  // namespace kxsim
