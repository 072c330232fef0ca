// Board registers and stored settings behind a line-rate change.
#pragma once

#include <cstdint>

namespace kxbert::board::reg {

inline constexpr std::uint16_t kClockSourceSelect = 256;  // in the clock source's block
inline constexpr std::uint16_t kClockOutput = 259;
inline constexpr std::uint16_t kJitterClockPath = 260;
inline constexpr std::uint16_t kRateOptions = 261;  // bit 6: high rate
inline constexpr std::uint16_t kClockChipAddress = 262;
inline constexpr std::uint16_t kClockChipData = 263;
inline constexpr std::uint16_t kRate = 517;
inline constexpr std::uint16_t kFirmwareRateLow = 519;
inline constexpr std::uint16_t kFirmwareRateHigh = 520;
inline constexpr std::uint16_t kLockControl = 512;
inline constexpr std::uint16_t kLockStatus = 513;
inline constexpr std::uint16_t kLockReset = 557;
inline constexpr std::uint16_t kRateUpdateEnable = 552;
inline constexpr std::uint16_t kRateUpdateWord1 = 553;
inline constexpr std::uint16_t kRateUpdateWord2 = 554;
inline constexpr std::uint16_t kRateUpdateWord3 = 555;
inline constexpr std::uint16_t kRateUpdateStrobe = 556;

// What register 513 reads once a channel's clock has locked.
inline constexpr std::uint16_t kLocked = 0x104B;
inline constexpr unsigned kHighRateBit = 6;

}  // namespace kxbert::board::reg
