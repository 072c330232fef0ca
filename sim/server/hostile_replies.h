// A hostile or broken board: while armed with a seed, every reply the board
// would send is replaced or damaged by seeded arbitrary bytes. The board
// still executes each request, so multi-step operations move on; what comes
// back may be all noise, the true reply with a run of noise over it, a true
// first few bytes over a noise payload, or a reply of one repeated byte (all
// zeros, all ones, largest counts, NaN doubles). Some replies stay true.
//
// The same seed and the same requests give the same replies.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>

#include "packet.h"

namespace kxsim {

class HostileReplies {
 public:
  // A seed arms it, none disarms it; the next `honestFirst` requests
  // are still answered truly (a host can connect first).
  void arm(std::optional<std::uint64_t> seed, std::uint64_t honestFirst = 0);
  bool armed() const;
  // The reply to send for a request the board answered with `honest`.
  Reply damage(const Request& request, const Reply& honest);

 private:
  mutable std::mutex mutex_;
  bool armed_ = false;
  std::uint64_t honestLeft_ = 0;
  std::mt19937_64 random_;
};

}  // namespace kxsim
