// Amplitude modulation of a pattern generator's output: its enable and the
// random noise it adds.
#include "instance/kxbert_api.h"
#include "stress/amplitude_codes.h"
#include "stress/stress_registers.h"

namespace kxbert {

std::uint32_t KXBert_API::APIAMEnable(std::uint32_t channel, std::int32_t enable) {
  if (channel >= kMaxChannels) return 0;
  // The 7126 option moves the modulator by the caller's channel number,
  // before the map is looked at.
  const auto block = static_cast<std::uint16_t>(state_.channelMap[servedBy7126Option(channel)]);
  const std::uint16_t on = enable == 1 ? 1 : 0;
  return link_.registerWrite(block, stress::kAmEnable, on) ? 1 : 0;
}

std::uint32_t KXBert_API::APIAMRJAmplitude(std::uint32_t channel, double amplitude) {
  const auto block = stressorBlock(channel);
  if (!block || !stress::isAmplitudeCode(amplitude)) return 0;
  if (APIWriteStatusToEEProm(*block, stress::kStoredAmRjAmplitude, amplitude) == 0) return 0;
  // The noise source's least amplitude code is 1: 0 is sent as 1.
  const std::uint16_t code = amplitude == 0.0 ? 1 : stress::amplitudeCode(amplitude);
  return link_.registerWrite(*block, stress::kAmRjAmplitude, code) ? 1 : 0;
}

}  // namespace kxbert
