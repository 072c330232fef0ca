// A maximum-likelihood fit of a vertical (threshold) bathtub on its counts.
//
// Every row is a number of errors k in a known number of bits n at one
// decision threshold v (mV on the scan's axis); k is binomial with
//   p(v) = w x [Q((v - L0) / sL) + Q((L1 - v) / sH)],
// L0 and L1 the two levels (where each wall crosses w / 2), sL and sH the
// Gaussian amplitude noise on each, and w the share of the bits each level
// carries (1/2 for a balanced pattern, so p = 1/4 on a level and 1/2 beyond
// it): the threshold's counterpart of the transition density. Unlike the
// phase scan's crossings, the levels are not a known span apart, so both
// are free.
//
// One noise or two. The fit first takes one sigma for both levels (the
// receiver's noise is usually the same on both, and a shared sigma is what
// the thin walls of a short vertical scan can carry), then lets the two
// differ; when the deviance the second sigma saves rejects the shared one
// (a likelihood-ratio test, chi-square with one degree of freedom, p below
// the least p-value) the walls' own sigmas are the figures, otherwise the
// shared one. `noiseMv` is the shared sigma, or the walls' geometric mean
// when they differ.
//
// The optimiser, deviance, intervals (Fisher information at the optimum,
// sigma's on the log scale) and refusals are the horizontal fit's
// (binomial_fit.h).
#pragma once

#include <span>
#include <string>

#include "analysis/bathtub_counts.h"
#include "analysis/bathtub_likelihood.h"

namespace kxbert::analysis {

struct VerticalBathtubFitOptions {
  double confidence = 0.95;   // of the intervals
  double leastPValue = 1e-3;  // a goodness of fit below this refuses the figures;
                              // a shared sigma below it gives way to two
};

struct VerticalBathtubFit {
  bool accepted = false;  // otherwise `refusal` says why; a converged fit's figures are filled either way
  bool converged = false;
  std::string refusal;
  bool separateWalls = false;  // the counts reject one sigma for both levels
  FittedFigure noiseMv;        // the shared sigma, or the walls' geometric mean
  FittedFigure lowerNoiseMv, upperNoiseMv;
  FittedFigure lowerLevelMv, upperLevelMv;  // on the scan's axis
  double levelDensity = 0;
  double deviance = 0;
  int degreesOfFreedom = 0;
  double pValue = 1;
  double wallsPValue = 1;  // of the shared sigma against one per wall
  int lowerInformative = 0;
  int upperInformative = 0;
  int iterations = 0;
};

// Rows in scan order, thresholds rising.
VerticalBathtubFit fitVerticalBathtub(std::span<const CountedPoint> points, const VerticalBathtubFitOptions& options);

// The model's error probability at a threshold (mV), for drawing the fitted curve.
double fittedVerticalErrorProbability(const VerticalBathtubFit& fit, double thresholdMv);

}  // namespace kxbert::analysis
