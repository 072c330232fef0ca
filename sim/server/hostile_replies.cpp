#include "server/hostile_replies.h"

#include <algorithm>
#include <array>

namespace kxsim {

void HostileReplies::arm(std::optional<std::uint64_t> seed, std::uint64_t honestFirst) {
  const std::lock_guard lock(mutex_);
  armed_ = seed.has_value();
  honestLeft_ = honestFirst;
  if (seed) random_.seed(*seed);
}

bool HostileReplies::armed() const {
  const std::lock_guard lock(mutex_);
  return armed_;
}

Reply HostileReplies::damage(const Request& request, const Reply& honest) {
  const std::lock_guard lock(mutex_);
  if (!armed_) return honest;
  if (honestLeft_ > 0) {
    --honestLeft_;
    return honest;
  }
  // The request's first bytes stir the stream, so two requests in a row of
  // different commands see different damage even at the same position.
  random_.discard(request[0] ^ request[1] ^ request[4]);
  Reply reply = honest;
  const auto byte = [this] { return static_cast<std::uint8_t>(random_()); };
  const auto below = [this](std::size_t n) { return static_cast<std::size_t>(random_() % n); };
  // Register replies stay true half the time, so that operations get past
  // their first reads to the pages and counts behind them.
  constexpr std::uint8_t kRegisterCommand = 0xF0;
  if (request[0] == kRegisterCommand && below(2) == 0) return reply;
  switch (below(6)) {
    case 0:  // all noise
      for (auto& b : reply) b = byte();
      break;
    case 1: {  // the true reply with a run of noise somewhere in it
      const std::size_t start = below(kReplyBytes);
      const std::size_t length = 1 + below(kReplyBytes - start);
      for (std::size_t i = start; i < start + length; ++i) reply[i] = byte();
      break;
    }
    case 2:  // a plausible head over a noise payload
      for (std::size_t i = 1 + below(16); i < kReplyBytes; ++i) reply[i] = byte();
      break;
    case 3: {  // one repeated byte: zero counts, largest counts, NaN doubles
      static constexpr std::array<std::uint8_t, 5> kFills{0x00, 0xFF, 0x7F, 0x80, 0x01};
      std::fill(reply.begin(), reply.end(), kFills[below(kFills.size())]);
      break;
    }
    case 4: {  // a few single bytes set to their extremes
      for (std::size_t n = 1 + below(8); n > 0; --n) reply[below(kReplyBytes)] = below(2) != 0 ? 0xFF : 0x00;
      break;
    }
    default:  // true
      break;
  }
  return reply;
}

}  // namespace kxsim
