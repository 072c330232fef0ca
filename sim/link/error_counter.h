// What one channel's detector has counted: bits, bit errors and, behind it,
// the codewords its FEC decoder corrected or could not correct.
//
// An instant measurement counts one gate's worth of bits at once. Real-time
// counting starts from zero and grows with the time that passed at the line
// rate; the counts are brought up to date when someone looks (no thread
// runs), each stretch at the ratio in force at that moment.
#pragma once

#include <cstdint>
#include <optional>

#include "link/counting_noise.h"
#include "link/link_clock.h"

namespace kxsim {

struct DetectorCounts {
  std::uint64_t bits = 0;
  std::uint64_t errors = 0;
  std::uint64_t correctedCodewords = 0;
  std::uint64_t uncorrectableCodewords = 0;
};

class ErrorCounter {
 public:
  explicit ErrorCounter(CountingNoise noise) : noise_(noise) {}

  void reseed(CountingNoise noise) { noise_ = noise; }

  void measureInstant(std::uint64_t bits, double ber);
  void startRealTime(LinkClock::TimePoint now);
  // Does nothing outside real-time counting; a channel without a rate
  // counts no bits.
  void advance(LinkClock::TimePoint now, std::optional<double> lineRateGbps, double ber);

  bool realTime() const { return realTime_; }
  const DetectorCounts& counts() const { return counts_; }

 private:
  void count(std::uint64_t newBits, double ber);

  CountingNoise noise_;
  bool realTime_ = false;
  DetectorCounts counts_;
  LinkClock::TimePoint lastUpdate_{};
  double fractionalBits_ = 0;  // carried to the next update
};

}  // namespace kxsim
