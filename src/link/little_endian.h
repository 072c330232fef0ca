// Little-endian words in the byte pages the board sends and the requests the
// library builds: the one place the byte order is written out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace kxbert::le {

// The 16-bit word at byte `offset`; a word beyond the bytes throws.
inline std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 1 >= bytes.size()) throw std::out_of_range("little-endian word beyond its page");
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The 32-bit value whose low word is at byte `offset` and high word after it.
inline std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(u16(bytes, offset + 2)) << 16 | u16(bytes, offset);
}

inline void put16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  if (offset + 1 >= bytes.size()) throw std::out_of_range("little-endian word beyond its request");
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace kxbert::le
