#include "link/stressors.h"

#include <cmath>
#include <numbers>

namespace kxsim {

double seenModulationPpPs(const ClockModulation& modulation, double lineRateGbps, const ClockRecoveryLoop& loop) {
  if (!(modulation.deviationPpm > 0) || !(modulation.frequencyHz > 0)) return 0;
  // A frequency deviation D at f moves the phase by D / (2 pi f) seconds peak.
  const double peakPs = modulation.deviationPpm * 1e-6 / (2 * std::numbers::pi * modulation.frequencyHz) * 1e12;
  return 2 * peakPs * untrackedFraction(loop, modulation.frequencyHz, lineRateGbps);
}

}  // namespace kxsim
