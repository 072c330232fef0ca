// The detector's clock recovery: a loop that follows the phase of the data,
// so slow phase movement (SJ or FM far below the loop's bandwidth) is tracked
// and only the part the loop cannot follow closes the eye.
//
// First order: the jitter transfer H(s) = w3 / (s + w3), the error the
// sample sees 1 - H = s / (s + w3), |1 - H| = f / sqrt(f^2 + f3^2).
// Second order, type 2 (a proportional and an integral path, damping zeta,
// natural frequency wn): H(s) = (2 zeta wn s + wn^2) / (s^2 + 2 zeta wn s + wn^2),
// 1 - H = s^2 / (s^2 + 2 zeta wn s + wn^2), |1 - H| = f^2 / sqrt((fn^2 - f^2)^2 + (2 zeta fn f)^2):
// it tracks slow movement with 40 dB a decade instead of 20, and peaks a
// little above 1 around fn when lightly damped.
//
// The bandwidth is that of the jitter transfer, -3 dB of |H|, and is given as
// a divisor of the line rate (the default line rate / 1667, first order), so
// the two orders with one divisor pass the same jitter.
#pragma once

#include <optional>
#include <string>

namespace kxsim {

struct ClockRecoveryLoop {
  int order = 1;                     // 1, or 2 (type 2)
  double bandwidthDivider = 1667.0;  // -3 dB bandwidth = line rate / this
  double damping = 0.707;            // second order only
};

// What is wrong with a loop, or nothing: order 1 or 2, a divider of at least
// 1, a damping above 0, all finite.
std::optional<std::string> clockRecoveryLoopProblem(const ClockRecoveryLoop& loop);

// The loop's -3 dB bandwidth in Hz at a line rate.
double loopBandwidthHz(const ClockRecoveryLoop& loop, double lineRateGbps);

// |1 - H| at frequencyHz: the part of a sinusoidal phase movement the loop
// does not track. 0 for a static offset or a channel without a rate.
double untrackedFraction(const ClockRecoveryLoop& loop, double frequencyHz, double lineRateGbps);

}  // namespace kxsim
