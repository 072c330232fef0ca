// The exact jitter tolerance of a link under the emulator's own model: at an
// SJ frequency, the largest SJ the transmitter can add (peak-to-peak, before
// the detector's clock recovery) while the detector's BER at its sampling
// point stays at or below a target.
//
// The loop leaves untrackedFraction(f) of the SJ on the eye, and the eye's
// BER at a fixed sampling point only grows with the SJ it sees, so the
// tolerance is the SJ seen at the target divided by that fraction; the seen
// SJ is solved by bisection on the continuous model, not on any code grid.
#pragma once

#include "link/eye_model.h"
#include "link/link_model.h"
#include "link/link_parameters.h"

namespace kxsim {

// Tolerance in ps peak-to-peak at frequencyHz (above 0) for a looped-back
// channel of `link` at lineRateGbps sampled at `point`. 0 when the link
// misses the target without any SJ.
double exactJitterTolerancePs(const LinkParameters& link, double lineRateGbps, double targetBer,
                              double frequencyHz, const SamplingPoint& point = {});

// The same for any eye (its sjPpPs is replaced), behind `loop`.
double exactJitterTolerancePs(const EyeModel& eye, const ClockRecoveryLoop& loop, double lineRateGbps,
                              double targetBer, double frequencyHz, const SamplingPoint& point = {});

}  // namespace kxsim
