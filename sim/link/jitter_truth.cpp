#include "link/jitter_truth.h"

#include <cmath>

namespace kxsim {
namespace {

// Halving [0, 0.5] UI this often leaves an interval far below a femtosecond.
constexpr int kBisections = 80;

// The phase in [inside, outside) where the wall's BER reaches the target,
// given BER(inside) < target <= BER(outside) on a wall that rises outwards.
double wallCrossing(const EyeModel& eye, double thresholdMv, double targetBer, double inside, double outside) {
  for (int i = 0; i < kBisections; ++i) {
    const double middle = (inside + outside) / 2;
    if (eye.ber(middle, thresholdMv) < targetBer) {
      inside = middle;
    } else {
      outside = middle;
    }
  }
  return (inside + outside) / 2;
}

// The threshold in [inside, outside) mV where the BER at mid unit interval
// reaches the target, given BER(inside) < target <= BER(outside).
double levelCrossing(const EyeModel& eye, double targetBer, double inside, double outside) {
  constexpr double kCentrePhase = 0.5;
  for (int i = 0; i < kBisections; ++i) {
    const double middle = (inside + outside) / 2;
    if (eye.ber(kCentrePhase, middle) < targetBer) {
      inside = middle;
    } else {
      outside = middle;
    }
  }
  return (inside + outside) / 2;
}

}  // namespace

EyeModel eyeOfLink(const LinkParameters& link, double lineRateGbps) {
  EyeModel eye;
  eye.unitIntervalPs = 1000.0 / lineRateGbps;
  eye.rjRmsPs = link.rjPsAt(eye.unitIntervalPs);
  eye.djPpPs = link.djPsAt(eye.unitIntervalPs);
  eye.eyeAmplitudeMv = link.amplitudeMv;
  eye.noiseRmsMv = link.noiseMv;
  eye.transitionPs = link.transitionPs;
  return eye;
}

JitterTruth jitterTruth(const EyeModel& eye, double targetBer, double thresholdMv) {
  JitterTruth truth{.rjPs = eye.rjRmsPs, .djPs = eye.djPpPs, .tjPs = eye.unitIntervalPs, .eyeWidthPs = 0};
  // Both walls are mirror images about the centre, so the centre is the
  // eye's best point: when it misses the target the eye is closed there.
  constexpr double kCentre = 0.5;
  if (!(eye.ber(kCentre, thresholdMv) < targetBer)) return truth;
  const double left = wallCrossing(eye, thresholdMv, targetBer, kCentre, 0.0);
  const double right = wallCrossing(eye, thresholdMv, targetBer, kCentre, 1.0);
  truth.eyeWidthPs = (right - left) * eye.unitIntervalPs;
  truth.tjPs = eye.unitIntervalPs - truth.eyeWidthPs;
  // Beyond the levels the detector reads every bit of the far level wrong:
  // half the swing plus far more than any noise bounds the search.
  if (thresholdMv == 0.0) {
    const double beyond = eye.eyeAmplitudeMv / 2 + 40 * eye.noiseRmsMv + 1;
    truth.eyeHeightMv = levelCrossing(eye, targetBer, 0.0, beyond) - levelCrossing(eye, targetBer, 0.0, -beyond);
  }
  return truth;
}

JitterTruth jitterTruth(const LinkParameters& link, double lineRateGbps, double targetBer) {
  return jitterTruth(eyeOfLink(link, lineRateGbps), targetBer);
}

}  // namespace kxsim
