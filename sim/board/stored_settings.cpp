/*
 * Locates a channel's stored settings in board memory and converts each double to and from the 8
 * bytes kept there.
 */
#include "board/stored_settings.h"

#include <bit>

namespace kxsim {

std::uint32_t storedSettingAddress(const BoardModel& model, unsigned channel, unsigned setting) {
  // Setting 1 of channel 2 lies at base + 1 x 8 + 2 x 768 = base + 1544.
  return model.storedSettingsBase + setting * kStoredSettingBytes + channel * kStoredSettingsChannelStride;
}

std::array<std::uint8_t, kStoredSettingBytes> encodeStoredSetting(double value) {
  // Reinterprets the double's bit pattern unchanged, with no numeric conversion.
  auto bits = std::bit_cast<std::uint64_t>(value);
  std::array<std::uint8_t, kStoredSettingBytes> bytes{};
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
  return bytes;
}

double decodeStoredSetting(const std::array<std::uint8_t, kStoredSettingBytes>& bytes) {
  std::uint64_t bits = 0;
  // Walks the bytes from last to first, so bytes[0] ends up as the low byte, which inverts
  // encodeStoredSetting.
  for (unsigned k = kStoredSettingBytes; k-- > 0;) bits = (bits << 8) | bytes[k];
  return std::bit_cast<double>(bits);
}

}  // namespace kxsim
