// The base of every channel's link before the host adds anything: what the
// board's own transmitter and receiver add to the signal, and the seed of
// the counting noise. The config's "link" object sets them.
//
// Left unset, the random and deterministic jitter are those of an ordinary
// serial link: a share of the unit interval at the channel's line rate (2 ps
// rms and 5 ps at 10 Gb/s, 0.78 ps and 1.9 ps at 25.78125 Gb/s), so every
// model's walls fall over several phase steps and a first bathtub has
// points to fit whatever the rate. A value set in ps holds at every rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/clock_recovery.h"

namespace kxsim {

// The unset jitter, as shares of the unit interval.
inline constexpr double kDefaultRjUi = 0.02;  // rms
inline constexpr double kDefaultDjUi = 0.05;  // dual-Dirac peak-to-peak

struct LinkParameters {
  std::optional<double> rjPs = std::nullopt;  // random jitter of every edge, rms, ps; nothing: kDefaultRjUi of the UI
  std::optional<double> djPs =
      std::nullopt;          // deterministic jitter, dual-Dirac peak-to-peak, ps; nothing: kDefaultDjUi
  double noiseMv = 2.0;      // amplitude noise at the decision point, rms, mV
  double amplitudeMv = 400;  // output swing, peak-to-peak, until the host writes an amplitude step
  double transitionPs = 15;  // an edge's full swing between the levels, ps: the eye closes towards the crossings
  std::uint64_t seed = 1;    // of the counting noise: the same seed and host gives the same counts
  ClockRecoveryLoop cdr{};   // the detector's clock recovery: what SJ and FM it tracks

  // The jitter a channel whose unit interval is unitIntervalPs sees.
  double rjPsAt(double unitIntervalPs) const { return rjPs.value_or(kDefaultRjUi * unitIntervalPs); }
  double djPsAt(double unitIntervalPs) const { return djPs.value_or(kDefaultDjUi * unitIntervalPs); }
};

// What is wrong with a set of parameters, or nothing when the link can use
// them: jitter, noise and the edges' transition time must be finite and not
// negative, the swing above 0, and the clock-recovery loop one it can run.
std::optional<std::string> linkParametersProblem(const LinkParameters& parameters);

}  // namespace kxsim
