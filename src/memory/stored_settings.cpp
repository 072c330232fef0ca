// Stored channel settings: per channel, 96 doubles the host saved in board
// memory (line rate, clock source, pattern, levels, ...).
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "memory/memory_access.h"

namespace kxbert {

std::uint32_t BoardMemory::monitor(std::uint8_t channel, std::uint8_t setting, double* value) {
  return storedSetting(channel, static_cast<StoredSetting>(setting), value);
}

std::uint32_t BoardMemory::storedSetting(std::uint32_t channel, StoredSetting setting, double* value) {
  if (value == nullptr) return refuse();
  const std::uint32_t storedChannel = blockOf(channel, ChannelRule::option7126Only).number;
  return readStoredChannelSetting(storedChannel, setting, value);
}

std::uint32_t BoardMemory::readStoredChannelSetting(std::uint32_t hardwareChannel, StoredSetting setting,
                                                    double* value) {
  // Out of range, the address would land on another channel's settings.
  if (value == nullptr || hardwareChannel >= kMaxChannels ||
      settingNumber(setting) >= board::kStoredSettingsPerChannel) {
    return 0;
  }
  const auto address = board::storedSettingAddress(state_.boardId, hardwareChannel, settingNumber(setting));
  return memory::readDouble(link_, address, *value) ? 1 : 0;
}

std::uint32_t BoardMemory::writeStoredSetting(std::uint32_t channel, StoredSetting setting, double value) {
  // Out of range, the address would land on another channel's settings.
  if (channel >= kMaxChannels || settingNumber(setting) >= board::kStoredSettingsPerChannel) return refuse();
  const auto address = board::storedSettingAddress(state_.boardId, channel, settingNumber(setting));
  return memory::writeDouble(link_, 0, address, value, memory::kStoredSettingPauseMs) ? 1 : 0;
}

}  // namespace kxbert
