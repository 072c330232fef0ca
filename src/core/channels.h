// A caller's channel and the register block that serves it are different
// numbers: the board's channel map and two model options (the 7126's first
// option, the 9101's revision bit 6) stand between them. Each has its own
// type, so one cannot be passed where the other is meant, and every operation
// turns one into the other through the resolver with the rule it is defined
// with (see ChannelRule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kxbert {

inline constexpr std::size_t kMaxChannels = 8;

// A channel as the caller numbers it (0 to 7).
struct CallerChannel {
  std::uint32_t number = 0;
  constexpr explicit CallerChannel(std::uint32_t n) : number(n) {}
  constexpr bool inRange() const { return number < kMaxChannels; }
  friend constexpr bool operator==(CallerChannel, CallerChannel) = default;
};

// A register block (bank) of the board, which is also the index of every
// per-block record the library keeps.
struct HardwareBlock {
  std::uint16_t number = 0;
  constexpr explicit HardwareBlock(std::uint32_t n) : number(static_cast<std::uint16_t>(n)) {}
  constexpr std::size_t index() const { return number; }
  friend constexpr bool operator==(HardwareBlock, HardwareBlock) = default;
};

// How an operation turns a caller's channel into a block. The names say
// which steps apply and in which order; the orders differ between
// operations, and on a board whose map is not the identity they give
// different blocks.
enum class ChannelRule {
  // The channel map alone.
  mapped,
  // The map, then the 7126 option, then the 9101 option: the block that
  // really carries the channel (scans, eye analysis, the error detector).
  fullResolution,
  // The map, then the 7126 option.
  mappedThen7126Option,
  // The 7126 option, then the map.
  option7126ThenMapped,
  // The map, then the 9101 option.
  mappedThen9101Option,
  // The 7126 option alone, on the caller's number.
  option7126Only,
  // The 9101 option alone, on the caller's number (the decompositions, the
  // vertical and full-sweep scans store under it).
  option9101Only,
  // Both options on the caller's number, without the map.
  bothOptions,
};

}  // namespace kxbert
