// The board's gate unit: a BER gate, a bathtub point's gate word and an
// ordinary eye cell all count in units of this many bits.
#pragma once

#include <cstdint>

namespace kxbert {

inline constexpr std::uint64_t kBitsPerGateUnit = 25000;

}  // namespace kxbert
