// Amplitude modulation of a pattern generator's output: its enable and the
// random noise it adds.
#include "memory/board_memory.h"
#include "core/stored_setting.h"
#include "measurements/measurements.h"
#include "stress/amplitude_codes.h"
#include "stress/stress_registers.h"
#include "stress/stressors.h"

namespace kxbert {

std::uint32_t Stressors::enableAm(std::uint32_t channel, std::int32_t enable) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  // The 7126 option moves the modulator by the caller's channel number,
  // before the map is looked at.
  const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::option7126ThenMapped).number);
  const std::uint16_t on = enable == 1 ? 1 : 0;
  return link_.registerWrite(block, stress::kAmEnable, on) ? 1 : 0;
}

std::uint32_t Stressors::setAmRjAmplitude(std::uint32_t channel, double amplitude) {
  const auto block = stressorBlock(channel);
  if (!block || !stress::isAmplitudeCode(amplitude)) return 0;
  if (boardMemory_.writeStoredSetting(*block, StoredSetting::amRjAmplitude, amplitude) == 0) return 0;
  // The noise source's least amplitude code is 1: 0 is sent as 1.
  const std::uint16_t code = amplitude == 0.0 ? 1 : stress::amplitudeCode(amplitude);
  return link_.registerWrite(*block, stress::kAmRjAmplitude, code) ? 1 : 0;
}

}  // namespace kxbert
