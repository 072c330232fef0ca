// The vocabulary of the board's registers: a field of a 16-bit register by
// its shift and width, and a 32-bit value kept in two registers. Register
// addresses are named in each subsystem's *_registers.h; the fields and
// pairs are named there too, with these types.
#pragma once

#include <cstdint>

#include "link/hw_layer.h"

namespace kxbert::board {

// Bits [Shift, Shift + Width) of a 16-bit register.
template <unsigned Shift, unsigned Width>
struct RegisterField {
  static_assert(Width > 0 && Shift + Width <= 16, "a field lies within one 16-bit register");
  static constexpr std::uint16_t kMask = static_cast<std::uint16_t>(((1u << Width) - 1u) << Shift);

  // The field's value in a register word.
  static constexpr std::uint16_t get(std::uint16_t word) { return static_cast<std::uint16_t>((word & kMask) >> Shift); }
  // A register word holding `value` in the field (bits beyond its width dropped).
  static constexpr std::uint16_t put(std::uint32_t value) {
    return static_cast<std::uint16_t>((value << Shift) & kMask);
  }
};

// A 32-bit value kept as a high and a low 16-bit word in two registers.
struct RegisterPair {
  std::uint16_t high;
  std::uint16_t low;
};

constexpr std::uint16_t highWord(std::uint32_t value) { return static_cast<std::uint16_t>(value >> 16); }
constexpr std::uint16_t lowWord(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
constexpr std::uint32_t joinWords(std::uint16_t high, std::uint16_t low) {
  return static_cast<std::uint32_t>(high) << 16 | low;
}

// Which word a register pair takes first; each pair's firmware latches the
// value on one of them, so the order is part of the register's definition.
enum class WordOrder { highFirst, lowFirst };

// Writes both words in the pair's order; stops at the first failed write.
inline bool writeWord32(HwLayer& link, std::uint16_t block, RegisterPair pair, std::uint32_t value, WordOrder order) {
  if (order == WordOrder::highFirst) {
    return link.registerWrite(block, pair.high, highWord(value)) && link.registerWrite(block, pair.low, lowWord(value));
  }
  return link.registerWrite(block, pair.low, lowWord(value)) && link.registerWrite(block, pair.high, highWord(value));
}

// Reads the low word, then the high word; `value` is set only when both arrived.
inline bool readWord32(HwLayer& link, std::uint16_t block, RegisterPair pair, std::uint32_t& value) {
  std::uint16_t low = 0;
  std::uint16_t high = 0;
  if (!link.registerRead(block, pair.low, low) || !link.registerRead(block, pair.high, high)) return false;
  value = joinWords(high, low);
  return true;
}

}  // namespace kxbert::board
