// Which register block serves a caller's channel. Every per-channel operation
// resolves its channel here, with the rule it is defined with.
#include "core/board_context.h"

namespace kxbert {
namespace {

// The 7126 serves channel 3 from channel 2 when its first option is fitted.
std::uint32_t servedBy7126Option(const board::BoardProfile& profile, const BoardState& state, std::uint32_t n) {
  const bool shared =
      profile.channel3FromChannel2WithOption1 && n == 3 && state.revisionRecord[Revision::tdaOption1] == 1;
  return shared ? 2 : n;
}

// The 9101 serves channel 1 from channel 0 when revision bit 6 is set.
std::uint32_t servedBy9101Option(const board::BoardProfile& profile, const BoardState& state, std::uint32_t n) {
  const bool shared = profile.channel1FromChannel0WithBit6 && n == 1 && state.revisionRecord[Revision::bert1bBit6] == 1;
  return shared ? 0 : n;
}

}  // namespace

std::optional<HardwareBlock> BoardContext::resolve(CallerChannel channel, ChannelRule rule) const {
  // The options alone apply to any number (they move only channels 1 and
  // 3); a rule that reads the map needs a channel the map has.
  const bool readsMap =
      rule != ChannelRule::option7126Only && rule != ChannelRule::option9101Only && rule != ChannelRule::bothOptions;
  if (readsMap && !channel.inRange()) return std::nullopt;
  const auto& p = profile();
  const auto mapped = [&](std::uint32_t n) { return n < kMaxChannels ? state.channelMap[n] : n; };
  const auto option7126 = [&](std::uint32_t n) { return servedBy7126Option(p, state, n); };
  const auto option9101 = [&](std::uint32_t n) { return servedBy9101Option(p, state, n); };
  const std::uint32_t n = channel.number;
  switch (rule) {
    case ChannelRule::mapped:
      return HardwareBlock{mapped(n)};
    case ChannelRule::fullResolution:
      return HardwareBlock{option9101(option7126(mapped(n)))};
    case ChannelRule::mappedThen7126Option:
      return HardwareBlock{option7126(mapped(n))};
    case ChannelRule::option7126ThenMapped:
      return HardwareBlock{mapped(option7126(n))};
    case ChannelRule::mappedThen9101Option:
      return HardwareBlock{option9101(mapped(n))};
    case ChannelRule::option7126Only:
      return HardwareBlock{option7126(n)};
    case ChannelRule::option9101Only:
      return HardwareBlock{option9101(n)};
    case ChannelRule::bothOptions:
      return HardwareBlock{option9101(option7126(n))};
  }
  return std::nullopt;
}

Failure BoardContext::linkFailure() const {
  switch (link.lastFailure()) {
    case LinkFailure::none:
      return Failure::none;
    case LinkFailure::notConnected:
      return Failure::notConnected;
    case LinkFailure::noBoardAnswers:
      return Failure::noBoardAnswers;
    case LinkFailure::connectionLost:
      return Failure::connectionLost;
    case LinkFailure::noReplyInTime:
      return Failure::noReplyInTime;
  }
  return Failure::none;
}

Failure BoardContext::lastFailure() const {
  if (failure_ != Failure::none) return failure_;
  return link.failureCount() != linkFailuresAtStart_ ? linkFailure() : Failure::none;
}

}  // namespace kxbert
