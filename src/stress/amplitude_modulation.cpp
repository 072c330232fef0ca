// Amplitude modulation of a pattern generator's output: its enable and the
// random noise it adds.
#include "instance/kxbert_api.h"
#include "stress/stress_registers.h"

namespace kxbert {

std::uint32_t KXBert_API::APIAMEnable(std::uint32_t channel, std::int32_t enable) {
  if (channel >= kMaxChannels) return 0;
  // The 7126 option moves the modulator with the caller's channel number,
  // before the map is looked at.
  const auto hardware = hardwareChannel(servedBy7126Option(channel));
  if (!hardware) return 0;
  const std::uint16_t on = enable == 1 ? 1 : 0;
  return link_.registerWrite(static_cast<std::uint16_t>(*hardware), stress::kAmEnable, on) ? 1 : 0;
}

}  // namespace kxbert
