#include "link/jitter_tolerance.h"

#include "link/jitter_truth.h"

namespace kxsim {
namespace {

// Halving [0, 2 UI] this often leaves an interval far below a femtosecond.
constexpr int kBisections = 80;
// SJ of two unit intervals peak-to-peak seen at the sample sweeps both
// crossings across every phase: no sampling point survives it.
constexpr double kClosingSjUi = 2.0;

}  // namespace

double exactJitterTolerancePs(const EyeModel& eye, const ClockRecoveryLoop& loop, double lineRateGbps,
                              double targetBer, double frequencyHz, const SamplingPoint& point) {
  const auto berWithSeenSj = [&](double seenPs) {
    EyeModel stressed = eye;
    stressed.sjPpPs = seenPs;
    return stressed.ber(point.phaseUi, point.thresholdMv);
  };
  if (!(berWithSeenSj(0) <= targetBer)) return 0;
  const double fraction = untrackedFraction(loop, frequencyHz, lineRateGbps);
  double passes = 0;
  double fails = kClosingSjUi * eye.unitIntervalPs;
  for (int i = 0; i < kBisections; ++i) {
    const double middle = (passes + fails) / 2;
    if (berWithSeenSj(middle) <= targetBer) {
      passes = middle;
    } else {
      fails = middle;
    }
  }
  return passes / fraction;
}

double exactJitterTolerancePs(const LinkParameters& link, double lineRateGbps, double targetBer,
                              double frequencyHz, const SamplingPoint& point) {
  return exactJitterTolerancePs(eyeOfLink(link, lineRateGbps), link.cdr, lineRateGbps, targetBer, frequencyHz,
                                point);
}

}  // namespace kxsim
