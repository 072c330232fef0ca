// The base of every channel's link before the host adds anything: what the
// board's own transmitter and receiver add to the signal, and the seed of
// the counting noise. The config's "link" object sets them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/clock_recovery.h"

namespace kxsim {

struct LinkParameters {
  double rjPs = 0.5;          // random jitter of every edge, rms, ps
  double djPs = 4.0;          // deterministic jitter, dual-Dirac peak-to-peak, ps
  double noiseMv = 2.0;       // amplitude noise at the decision point, rms, mV
  double amplitudeMv = 400;   // output swing, peak-to-peak, until the host writes an amplitude step
  double transitionPs = 15;   // an edge's full swing between the levels, ps: the eye closes towards the crossings
  std::uint64_t seed = 1;     // of the counting noise: the same seed and host gives the same counts
  ClockRecoveryLoop cdr{};    // the detector's clock recovery: what SJ and FM it tracks
};

// What is wrong with a set of parameters, or nothing when the link can use
// them: jitter, noise and the edges' transition time must be finite and not
// negative, the swing above 0, and the clock-recovery loop one it can run.
std::optional<std::string> linkParametersProblem(const LinkParameters& parameters);

}  // namespace kxsim
