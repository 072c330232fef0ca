// Pattern-generator registers of a channel's block.
#pragma once

#include <cstdint>

namespace kxbert::pattern {

inline constexpr std::uint16_t kUserWordA = 0x211;
inline constexpr std::uint16_t kUserWordB = 0x212;
inline constexpr std::uint16_t kUserWordC = 0x213;

// Stored channel settings of the user pattern.
inline constexpr std::uint32_t kStoredUserWord = 6;
inline constexpr std::uint32_t kStoredUserWordFirst = 28;

}  // namespace kxbert::pattern
