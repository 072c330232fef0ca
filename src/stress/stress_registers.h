// Stressor registers of a channel's block and the stored settings that keep
// the stressors across a power cycle.
#pragma once

#include <cstdint>

namespace kxbert::stress {

inline constexpr std::uint16_t kJitterEnable = 1025;        // SJ, RJ and BUJ together
inline constexpr std::uint16_t kPmFrequencyLow = 1026;      // Hz, low 16 bits
inline constexpr std::uint16_t kPmFrequencyHigh = 1027;     // Hz, high 16 bits
inline constexpr std::uint16_t kSjAmplitude = 1028;         // 0 is off
inline constexpr std::uint16_t kPmRjEnable = 1030;
inline constexpr std::uint16_t kPmRjAmplitude = 1031;
inline constexpr std::uint16_t kAmEnable = 1032;
inline constexpr std::uint16_t kAmRjAmplitude = 1036;
inline constexpr std::uint16_t kBujEnable = 1049;
inline constexpr std::uint16_t kBujFrequency = 1050;
inline constexpr std::uint16_t kBujAmplitude = 1051;

}  // namespace kxbert::stress
