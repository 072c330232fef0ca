// The eye a detector samples: the jitter on each crossing and the noise on
// each level, and the bit-error ratio they give at a sampling point.
//
// Timing. Every crossing moves by J = Gaussian (rjRmsPs) + a dual-Dirac pair
// (+-djPpPs/2) + two sinusoids (sjPpPs, fmPpPs: arcsine distributions). A
// sample at t ps from the left crossing of a unit interval T takes the
// neighbour bit when the left crossing comes after t or the right one
// before it, which matters only where the bit changes (transition density
// rho = 1/2):
//   Pt0(t) = rho x [P(J > t) + P(J > T - t)],
//   P(J > x) = 1/2 x sum over d = +-DJ/2 of E[Q((x - d - s) / sigma)],
// Q(z) = erfc(z / sqrt 2) / 2, s the sinusoids' displacement. So Pt0 is near
// 0 mid-UI of a clean eye and rho / 2 = 0.25 on a mean crossing.
//
// Level. The two levels sit at +-A/2 around the eye's centre with Gaussian
// noise (noiseRmsMv); a threshold v mV above the centre misreads a one with
// Q((A/2 - v) / sigma) and a zero with Q((A/2 + v) / sigma):
//   Pv(v) = 1/2 x [Q((A/2 - v) / sigma) + Q((A/2 + v) / sigma)].
//
// Edges. An edge takes transitionPs to swing linearly from one level to the
// other, so it passes a threshold v mV above the centre
//   Delta(v) = clamp(v / A, -1/2, 1/2) x transitionPs
// after its mean crossing when it rises and that much before when it falls.
// A one sampled at v > 0 opens with a rising edge and closes with a falling
// one, so its window is T - 2 Delta wide; a zero's is T + 2 Delta. With the
// two equally likely, the timing part at v is the centre's Pt0 at the
// sample moved either way:
//   Pt(t, v) = 1/2 x [Pt0(t - Delta(v)) + Pt0(t + Delta(v))],
// the same as Pt0 on the centre threshold, and the eye closes towards the
// crossings by 2 Delta(v) as the threshold nears a level.
//
// A bit is wrong when exactly one of the two happens, and inserted errors
// flip bits on top: P = Pt(1 - Pv) + (1 - Pt)Pv, then P(1 - e) + e(1 - P).
//
// Level and the edges' displacement depend on the threshold only, so a whole
// eye costs one level evaluation per row and at most two timing evaluations
// per cell; rows equally far from the centre share their timing, as do all
// rows beyond the levels.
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
  double transitionPs = 0;  // full swing of an edge; 0: edges cross every threshold at once

  // How far after its mean crossing a rising edge passes thresholdMv (a
  // falling one passes it as far before).
  double edgeDisplacementPs(double thresholdMv) const;

  // phaseUi: 0 at the left crossing, 1 at the right one.
  double timingErrorRatio(double phaseUi) const;  // on the centre threshold
  double timingErrorRatio(double phaseUi, double thresholdMv) const;
  double levelErrorRatio(double thresholdMv) const;
  double ber(double phaseUi, double thresholdMv) const;
  // The same from the two parts, for callers that tabulate them.
  double berFromParts(double timingErrorRatio, double levelErrorRatio) const;
};

// Q(x / sigma), the Gaussian tail, with sigma 0 giving a step.
double gaussianTail(double x, double sigma);

}  // namespace kxsim
