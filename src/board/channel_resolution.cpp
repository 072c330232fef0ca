// Which register block serves a caller's channel. Every per-channel operation
// resolves its channel here.
#include "board/board_models.h"
#include "instance/kxbert_api.h"

namespace kxbert {

std::uint32_t KXBert_API::servedBy7126Option(std::uint32_t channel) const {
  // The 7126 serves channel 3 from channel 2 when its first option is fitted.
  const bool shared = profile().channel3FromChannel2WithOption1 && channel == 3 &&
                      state_.revisionRecord[Revision::tdaOption1] == 1;
  return shared ? 2 : channel;
}

std::uint32_t KXBert_API::servedBy9101Option(std::uint32_t channel) const {
  // The 9101 serves channel 1 from channel 0 when revision bit 6 is set.
  const bool shared = profile().channel1FromChannel0WithBit6 && channel == 1 &&
                      state_.revisionRecord[Revision::bert1bBit6] == 1;
  return shared ? 0 : channel;
}

std::optional<std::uint32_t> KXBert_API::hardwareChannel(std::uint32_t channel) const {
  if (channel >= kMaxChannels) return std::nullopt;
  return servedBy9101Option(servedBy7126Option(state_.channelMap[channel]));
}

}  // namespace kxbert
