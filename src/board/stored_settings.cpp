// Stored channel settings: per channel, 96 doubles the host saved in board
// memory (line rate, clock source, pattern, levels, ...).
#include "board/board_models.h"
#include "calibration/board_memory.h"
#include "instance/kxbert_api.h"

namespace kxbert {

std::uint32_t KXBert_API::APIMonitor(std::uint8_t channel, std::uint8_t setting, double* value) {
  if (value == nullptr) return 0;
  // Settings are stored per channel number, not per register block: only
  // the 7126's shared channel is redirected.
  const std::uint32_t storedChannel = servedBy7126Option(channel);
  state_.lastStatus = static_cast<std::int32_t>(ReadStoredChannelSetting(storedChannel, setting, value));
  return static_cast<std::uint32_t>(state_.lastStatus);
}

std::uint32_t KXBert_API::ReadStoredChannelSetting(std::uint32_t hardwareChannel, std::uint32_t setting,
                                                   double* value) {
  // Out of range, the address would land on another channel's settings.
  if (value == nullptr || hardwareChannel >= kMaxChannels || setting >= board::kStoredSettingsPerChannel) return 0;
  const std::uint16_t address = board::storedSettingAddress(state_.boardId, hardwareChannel, setting);
  return memory::readDouble(link_, address, *value) ? 1 : 0;
}

}  // namespace kxbert
