// The eye a detector samples: the jitter on each crossing and the noise on
// each level, and the bit-error ratio they give at a sampling point.
//
// Timing. Every crossing moves by J = Gaussian (rjRmsPs) + a dual-Dirac pair
// (+-djPpPs/2) + two sinusoids (sjPpPs, fmPpPs: arcsine distributions). A
// sample at t ps from the left crossing of a unit interval T takes the
// neighbour bit when the left crossing comes after t or the right one
// before it, which matters only where the bit changes (transition density
// rho = 1/2):
//   Pt(t) = rho x [P(J > t) + P(J > T - t)],
//   P(J > x) = 1/2 x sum over d = +-DJ/2 of E[Q((x - d - s) / sigma)],
// Q(z) = erfc(z / sqrt 2) / 2, s the sinusoids' displacement. So Pt is near 0
// mid-UI of a clean eye and rho / 2 = 0.25 on a mean crossing.
//
// Level. The two levels sit at +-A/2 around the eye's centre with Gaussian
// noise (noiseRmsMv); a threshold v mV above the centre misreads a one with
// Q((A/2 - v) / sigma) and a zero with Q((A/2 + v) / sigma):
//   Pv(v) = 1/2 x [Q((A/2 - v) / sigma) + Q((A/2 + v) / sigma)].
//
// A bit is wrong when exactly one of the two happens, and inserted errors
// flip bits on top: P = Pt(1 - Pv) + (1 - Pt)Pv, then P(1 - e) + e(1 - P).
//
// Timing depends on the phase only and level on the threshold only, so a
// whole eye or a bathtub costs one evaluation per column and one per row.
#pragma once

namespace kxsim {

inline constexpr double kTransitionDensity = 0.5;

struct EyeModel {
  double unitIntervalPs = 0;
  double rjRmsPs = 0;
  double djPpPs = 0;
  double sjPpPs = 0;
  double fmPpPs = 0;
  double eyeAmplitudeMv = 0;  // between the two levels at the sampling instant
  double noiseRmsMv = 0;
  double insertedErrorRatio = 0;

  // phaseUi: 0 at the left crossing, 1 at the right one.
  double timingErrorRatio(double phaseUi) const;
  double levelErrorRatio(double thresholdMv) const;
  double ber(double phaseUi, double thresholdMv) const;
  // The same from the two parts, for callers that tabulate them.
  double berFromParts(double timingErrorRatio, double levelErrorRatio) const;
};

// Q(x / sigma), the Gaussian tail, with sigma 0 giving a step.
double gaussianTail(double x, double sigma);

}  // namespace kxsim
