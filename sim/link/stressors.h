// The impairments a channel's stressors add to its output, in physical
// units, and the scales of the board's stressor codes (0 to 4095).
#pragma once

#include <cstdint>

#include "link/clock_recovery.h"

namespace kxsim {

// Scales of the stressor codes: one code step is this much.
inline constexpr double kSjPsPerCode = 0.025;     // SJ, peak-to-peak ps: 4095 gives 102.4 ps
inline constexpr double kPmRjPsPerCode = 0.001;   // PM random jitter, rms ps: 4095 gives 4.1 ps
inline constexpr double kAmRjMvPerCode = 0.01;    // AM random noise, rms mV: 4095 gives 41 mV
inline constexpr double kBujPsPerCode = 0.01;     // BUJ, peak-to-peak ps: 4095 gives 41 ps
inline constexpr double kFmPpmPerCode = 0.1;      // FM deviation, ppm of the clock: 4095 gives 409.5 ppm

struct Stressors {
  double sjPpPs = 0;          // sinusoidal jitter from the phase modulator
  double sjFrequencyHz = 0;   // the phase modulator's frequency
  double pmRjRmsPs = 0;       // random jitter through the phase modulator
  double amRjRmsMv = 0;       // random noise through amplitude modulation
  double bujPpPs = 0;         // bounded uncorrelated jitter
};

// Frequency modulation of the board's clock, shared by every transmitter.
struct ClockModulation {
  double deviationPpm = 0;
  double frequencyHz = 0;
};

// The time-interval error of frequency modulation, peak-to-peak in ps, as
// the detector behind `loop` sees it.
double seenModulationPpPs(const ClockModulation& modulation, double lineRateGbps, const ClockRecoveryLoop& loop);

}  // namespace kxsim
