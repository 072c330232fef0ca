// The time the detectors count in: the steady clock, plus whatever a test
// or a user has let pass without waiting for it.
#pragma once

#include <chrono>

namespace kxsim {

class LinkClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  TimePoint now() const { return std::chrono::steady_clock::now() + skipped_; }
  void skip(std::chrono::nanoseconds duration) { skipped_ += duration; }

 private:
  std::chrono::nanoseconds skipped_{0};
};

}  // namespace kxsim
