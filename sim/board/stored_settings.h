// Stored channel settings: per channel, 96 doubles kept in board memory so
// that the host can replay a channel's configuration after a power cycle.
#pragma once

#include <array>
#include <cstdint>

#include "board/board_models.h"

namespace kxsim {

inline constexpr unsigned kStoredSettingBytes = 8;
inline constexpr unsigned kStoredSettingsPerChannel = 96;
inline constexpr unsigned kStoredSettingsChannelStride = kStoredSettingBytes * kStoredSettingsPerChannel;

inline constexpr unsigned kStoredSettingLineRate = 1;  // Gb/s
inline constexpr unsigned kStoredSettingAmplitude = 9;  // output amplitude, mV

// Counted from the model's storedSettingsBase.
std::uint32_t storedSettingAddress(const BoardModel& model, unsigned channel, unsigned setting);

// IEEE-754 double, least significant byte first, as the host writes it.
std::array<std::uint8_t, kStoredSettingBytes> encodeStoredSetting(double value);
double decodeStoredSetting(const std::array<std::uint8_t, kStoredSettingBytes>& bytes);

}  // namespace kxsim
