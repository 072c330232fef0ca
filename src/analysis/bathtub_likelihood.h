// A maximum-likelihood fit of a horizontal bathtub on its counts.
//
// Every point of a scan is a number of errors k in a known number of bits n;
// k is binomial with the dual-Dirac link's error probability at the point:
//   p(x) = T x [S(x - cL) + S(cR - x)],
//   S(y) = 1/2 x [Q((y - DJ/2) / RJ) + Q((y + DJ/2) / RJ)],
// cL and cR the two crossings around the eye, RJ the Gaussian sigma, DJ the
// Dirac pair's separation and T the transition density (1/2 for a random
// pattern, so p = 1/4 on a crossing). The fit maximises the likelihood of
// all points at once: the points without errors bound the tails, and a
// point whose counter saturated says only that p was at least k / n.
//
// The scan's phase steps divide one unit interval, so cR = cL + the points'
// count x the step; the fit places cL and reports in the line's unit
// interval (1000 / rate), which rescales a scan axis that does not add up
// to it exactly.
//
// Optimiser: Levenberg-Marquardt on the deviance with the model's analytic
// derivatives and the binomial's expected (Fisher) information, started from
// the best of a grid of RJ and DJ. Intervals: from the Fisher information at
// the optimum, RJ's on the log scale (so it stays positive), TJ's and the eye
// width's through the derivatives of the solved edges. The Fisher
// information is closed-form and cheap (a 129-point fit stays within a few
// ms), and scales with the bits, which is what predicts how many bits an
// interval needs; where it is a poor guide (a wall with fewer than two
// points between the floor and the crossing, a flat likelihood), the fit
// refuses instead of giving an interval.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "analysis/bathtub_counts.h"
#include "analysis/binomial_fit.h"

namespace kxbert::analysis {

struct BathtubFitOptions {
  double unitIntervalPs = 0;   // 1000 / line rate in Gb/s
  double targetBer = 1e-12;    // TJ and the eye width are taken here
  double confidence = 0.95;    // of the intervals
  double leastPValue = 1e-3;   // a goodness of fit below this refuses the figures
};

struct FittedFigure {
  double value = 0;
  double low = 0;
  double high = 0;
};

struct BathtubFit {
  // True when the figures stand; otherwise `refusal` says why. Figures of a
  // fit that converged are filled either way, for inspection.
  bool accepted = false;
  bool converged = false;
  std::string refusal;
  FittedFigure rjPs, djPs, tjPs, eyeWidthPs;
  double transitionDensity = 0;
  double leftCrossingPs = 0;   // on the scan's axis
  double rightCrossingPs = 0;
  double rjScanPs = 0;  // RJ and DJ on the scan's axis
  double djScanPs = 0;
  double deviance = 0;
  int degreesOfFreedom = 0;
  double pValue = 1;
  int leftInformative = 0;
  int rightInformative = 0;
  int iterations = 0;
};

// Points in scan order, positions rising.
BathtubFit fitBathtub(std::span<const CountedPoint> points, const BathtubFitOptions& options);

// Whether the counts admit a link with this RJ and DJ (ps, in the unit
// interval of the options): the crossings and the transition density are
// fitted with RJ and DJ held, and the deviance judged like the fit's own.
struct DecompositionTest {
  double deviance = 0;
  int degreesOfFreedom = 0;
  double pValue = 1;
};
std::optional<DecompositionTest> testDecomposition(std::span<const CountedPoint> points, double rjPs, double djPs,
                                                   const BathtubFitOptions& options);

// The points of each wall that place it: errors counted, below a tenth of
// the bits, counter not saturated. The walls part at the eye's middle.
struct InformativePoints {
  int left = 0;
  int right = 0;
};
InformativePoints informativePoints(std::span<const CountedPoint> points);

// The model's error probability at x (scan ps), for drawing the fitted curve.
double fittedErrorProbability(const BathtubFit& fit, double positionPs);

// Each wall needs this many informative points for the fit to stand.
inline constexpr int kLeastInformativePointsPerWall = binomial::kLeastInformativePointsPerWall;

}  // namespace kxbert::analysis
