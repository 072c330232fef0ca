#include "link/stressors.h"

#include <cmath>
#include <numbers>

namespace kxsim {

double untrackedFraction(double frequencyHz, double lineRateGbps) {
  if (!(frequencyHz > 0) || !(lineRateGbps > 0)) return 0;
  const double cornerHz = lineRateGbps * 1e9 / kClockRecoveryCornerDivider;
  return frequencyHz / std::hypot(frequencyHz, cornerHz);
}

double seenModulationPpPs(const ClockModulation& modulation, double lineRateGbps) {
  if (!(modulation.deviationPpm > 0) || !(modulation.frequencyHz > 0)) return 0;
  // A frequency deviation D at f moves the phase by D / (2 pi f) seconds peak.
  const double peakPs = modulation.deviationPpm * 1e-6 / (2 * std::numbers::pi * modulation.frequencyHz) * 1e12;
  return 2 * peakPs * untrackedFraction(modulation.frequencyHz, lineRateGbps);
}

}  // namespace kxsim
