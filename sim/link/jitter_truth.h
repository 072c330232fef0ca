// The exact jitter figures of a link under the emulator's own eye model, for
// judging what an analysis of its scans reports.
//
// RJ and DJ are the model's inputs: the Gaussian sigma and the dual-Dirac
// pair's separation. The eye width at a target BER is found by solving the
// continuous timing model BER(phase) = target on each wall by bisection (not
// on the scan's phase grid), and TJ is the unit interval minus that width.
// A closed eye (the centre already at or above the target) has width 0 and
// TJ of a whole unit interval. The eye height is solved the same way along
// the threshold at mid unit interval.
#pragma once

#include "link/eye_model.h"
#include "link/link_parameters.h"

namespace kxsim {

struct JitterTruth {
  double rjPs = 0;
  double djPs = 0;
  double tjPs = 0;
  double eyeWidthPs = 0;
  // The vertical opening at mid unit interval (the eye's best phase): the
  // thresholds above and below the centre where the BER reaches the target,
  // solved on the continuous level model. 0 for a closed eye.
  double eyeHeightMv = 0;
};

// The link as a looped-back channel sees it without stressors or emphasis,
// sampled on the eye's centre threshold (where the horizontal scans sample).
JitterTruth jitterTruth(const LinkParameters& link, double lineRateGbps, double targetBer);

// Any eye, stressors included, sampled thresholdMv above its centre. DJ is
// the eye's dual-Dirac separation alone: the sinusoids are not part of it.
JitterTruth jitterTruth(const EyeModel& eye, double targetBer, double thresholdMv = 0);

// The eye a looped-back channel sees from bare link parameters.
EyeModel eyeOfLink(const LinkParameters& link, double lineRateGbps);

}  // namespace kxsim
