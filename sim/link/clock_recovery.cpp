/*
 * Checks a clock-recovery loop and computes how much sinusoidal phase movement it leaves
 * untracked, using the first-order or type-2 second-order error transfer. The -3 dB bandwidth is
 * the line rate over the divider; for example, 10.3125 Gb/s / 1667 ≈ 6.19 MHz. The second-order
 * form first converts that bandwidth to a natural frequency.
 */
#include "link/clock_recovery.h"

#include <cmath>

namespace kxsim {
namespace {

bool isFinitePositive(double value) { return std::isfinite(value) && value > 0; }

// The natural frequency of a type-2 loop whose jitter transfer falls 3 dB at
// f3: f3 = fn sqrt(a + sqrt(a^2 + 1)), a = 1 + 2 zeta^2.
double naturalFrequencyHz(double bandwidthHz, double damping) {
  const double a = 1 + 2 * damping * damping;
  // With damping 0.707: a ≈ 2, sqrt(a² + 1) ≈ 2.236, and the root ≈ 2.058, so a 6.19 MHz bandwidth
  // gives fn ≈ 3.0 MHz.
  return bandwidthHz / std::sqrt(a + std::sqrt(a * a + 1));
}

}  // namespace

std::optional<std::string> clockRecoveryLoopProblem(const ClockRecoveryLoop& loop) {
  if (loop.order != 1 && loop.order != 2) return "link cdr order must be 1 or 2";
  // Written as a negated test so that a NaN divider is refused too.
  if (!(std::isfinite(loop.bandwidthDivider) && loop.bandwidthDivider >= 1)) {
    return "link cdr bandwidthDivider must be a finite number, 1 or more (bandwidth = line rate / divider)";
  }
  if (!isFinitePositive(loop.damping)) return "link cdr damping must be a finite number above 0";
  return std::nullopt;
}

double loopBandwidthHz(const ClockRecoveryLoop& loop, double lineRateGbps) {
  return lineRateGbps * 1e9 / loop.bandwidthDivider;
}

double untrackedFraction(const ClockRecoveryLoop& loop, double frequencyHz, double lineRateGbps) {
  // The negated comparisons also send NaN to 0, the answer for no movement.
  if (!(frequencyHz > 0) || !(lineRateGbps > 0)) return 0;
  const double bandwidth = loopBandwidthHz(loop, lineRateGbps);
  // At f equal to the bandwidth this gives 1/√2 ≈ 0.707.
  if (loop.order == 1) return frequencyHz / std::hypot(frequencyHz, bandwidth);
  const double fn = naturalFrequencyHz(bandwidth, loop.damping);
  const double f2 = frequencyHz * frequencyHz;
  // At f = fn the first term vanishes, leaving 1/(2ζ), about 0.707 for ζ = 0.707.
  return f2 / std::hypot(fn * fn - f2, 2 * loop.damping * fn * frequencyHz);
}

}  // namespace kxsim
