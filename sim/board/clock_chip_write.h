// What the board forwards to a clock chip: one chip register and its value.
// Si5346 register numbers are page x 256 + register; Si5326 numbers fit in
// the low byte. The board does not narrow either.
#pragma once

#include <cstdint>
#include <map>

namespace kxsim {

struct ClockChipWrite {
  std::uint16_t reg = 0;
  std::uint16_t value = 0;

  friend bool operator==(const ClockChipWrite&, const ClockChipWrite&) = default;
};

// The chip's registers as last written; a register never written reads 0.
using ClockChipImage = std::map<std::uint16_t, std::uint16_t>;

}  // namespace kxsim
