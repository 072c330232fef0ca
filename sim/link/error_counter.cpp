/*
 * Turns a bit-error ratio into what a detector counts. measureInstant clears the counts and counts
 * a fixed number of bits at once. startRealTime clears them, and each later advance counts the
 * bits the line rate carried since the previous update. Both pass through count, which draws bit
 * errors and FEC codeword outcomes from the shared noise.
 */
#include "link/error_counter.h"

#include <cmath>

#include "link/fec.h"

namespace kxsim {

void ErrorCounter::measureInstant(std::uint64_t bits, double ber) {
  realTime_ = false;
  counts_ = {};
  count(bits, ber);
}

void ErrorCounter::startRealTime(LinkClock::TimePoint now) {
  realTime_ = true;
  counts_ = {};
  lastUpdate_ = now;
  fractionalBits_ = 0;
}

void ErrorCounter::advance(LinkClock::TimePoint now, std::optional<double> lineRateGbps, double ber) {
  if (!realTime_ || now <= lastUpdate_) return;
  const double elapsedNs = std::chrono::duration<double, std::nano>(now - lastUpdate_).count();
  // The time stamp moves even when there is no rate, so a stretch without a rate is dropped rather
  // than counted later.
  lastUpdate_ = now;
  if (!lineRateGbps || !(*lineRateGbps > 0)) return;
  // Gb/s times ns is bits.
  const double bits = elapsedNs * *lineRateGbps + fractionalBits_;
  const double whole = std::floor(bits);
  // For example, 0.25 ns at 25.78125 Gb/s is about 6.445 bits: 6 are counted and about 0.445
  // carries to the next update.
  fractionalBits_ = bits - whole;
  count(static_cast<std::uint64_t>(whole), ber);
}

void ErrorCounter::count(std::uint64_t newBits, double ber) {
  const std::uint64_t codewordsBefore = counts_.bits / kFecCodewordBits;
  counts_.bits += newBits;
  counts_.errors += noise_.binomial(newBits, ber);
  // Only codewords completed by the running total count. With 5000 bits already counted and 1000
  // new, 6000/5440 - 5000/5440 = 1 - 0 = 1.
  const std::uint64_t newCodewords = counts_.bits / kFecCodewordBits - codewordsBefore;
  if (newCodewords == 0) return;
  const FecCodewordRatios fec = fecCodewordRatios(ber);
  counts_.correctedCodewords += noise_.binomial(newCodewords, fec.corrected);
  counts_.uncorrectableCodewords += noise_.binomial(newCodewords, fec.uncorrectable);
}

}  // namespace kxsim
