/*
 * Fits the dual-Dirac bathtub to counted points and turns the optimum into figures in the line's
 * unit interval. axisOf reads the step and span from the positions, startingModel picks the best
 * point of an RJ-DJ grid, and the shared Levenberg-Marquardt refines it, with keepInBounds applied
 * to every trial step. The RJ and DJ intervals come from the covariance, and the eye width comes
 * from bisected edges with a numeric gradient. fitBathtub fills the figures before its refusal
 * checks, so a refused fit still carries them; testDecomposition reuses the same machinery with RJ
 * and DJ held.
 */
#include "analysis/bathtub_likelihood.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "analysis/binomial_fit.h"
#include "analysis/normal_distribution.h"

namespace kxbert::analysis {
namespace {

// Parameters on the scan's axis: the left crossing, log RJ, DJ and the
// transition density. The right crossing is the scan's span further on.
using binomial::chiSquareTail;
using binomial::covarianceOf;
using binomial::degreesOf;
using binomial::devianceOf;
using binomial::doesNotFit;
using binomial::kLargestProbability;
using binomial::kSmallestProbability;
using binomial::levenbergMarquardt;
using binomial::quadraticForm;
using binomial::tooFewPointsOn;
using binomial::wallPoints;
// The enum's order is theta's order and the order of every Free array, so {true, false, false,
// true} frees the left crossing and the transition density.
constexpr std::size_t kParameters = 4;
enum Parameter : std::size_t { leftCrossing, logRj, dj, transitionDensity };
using Vector = binomial::Vector<kParameters>;
using Matrix = binomial::Matrix<kParameters>;
using Free = binomial::Free<kParameters>;

// The standard normal density phi; Q's derivative is -phi, which gives the closed-form derivatives
// in tail().
double normalDensity(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi); }

// Fits the binomial fit's model interface. spanPs is not a parameter, so moving the left crossing
// moves the right one with it.
struct Model {
  static constexpr std::size_t kParameters = 4;
  Vector theta{};
  double spanPs = 0;

  double rightCrossingPs() const { return theta[leftCrossing] + spanPs; }

  double sigma() const { return std::exp(theta[logRj]); }

  // S(y) and its derivatives by y, by log sigma and by DJ.
  struct Tail {
    double value, byY, byLogSigma, byDj;
  };
  // S(y) is the mean of Q at the two Dirac offsets. byLogSigma uses dz/dlog(sigma) = -z, and byDj
  // uses dz1/dDJ = -1/(2 sigma) and dz2/dDJ = +1/(2 sigma). For example, with y = 0 and DJ = 0, S
  // = Q(0) = 0.5, so with T = 0.5 a crossing far from the other one gives p of about 1/4.
  Tail tail(double y) const {
    const double s = sigma();
    const double h = theta[dj] / 2;
    const double z1 = (y - h) / s;
    const double z2 = (y + h) / s;
    const double f1 = normalDensity(z1);
    const double f2 = normalDensity(z2);
    return {0.5 * (gaussianTail(z1) + gaussianTail(z2)), -0.5 * (f1 + f2) / s, 0.5 * (f1 * z1 + f2 * z2),
            0.25 * (f1 - f2) / s};
  }

  // The clamp keeps the deviance's logarithms finite: 1e-300 at the floor and 1 - 1e-12 at the
  // ceiling.
  double probability(double x) const {
    const double p =
        theta[transitionDensity] * (tail(x - theta[leftCrossing]).value + tail(rightCrossingPs() - x).value);
    return std::clamp(p, kSmallestProbability, kLargestProbability);
  }

  // p and its gradient by the parameters.
  double probability(double x, Vector& gradient) const {
    const Tail left = tail(x - theta[leftCrossing]);
    const Tail right = tail(rightCrossingPs() - x);
    const double t = theta[transitionDensity];
    // The left tail's argument x - cL falls as cL rises, and the right tail's cL + span - x rises,
    // hence the difference.
    gradient[leftCrossing] = t * (right.byY - left.byY);
    gradient[logRj] = t * (left.byLogSigma + right.byLogSigma);
    gradient[dj] = t * (left.byDj + right.byDj);
    // p is linear in T, so its derivative is the sum of the two tails.
    gradient[transitionDensity] = left.value + right.value;
    return std::clamp(t * (left.value + right.value), kSmallestProbability, kLargestProbability);
  }
};

// The likelihood is even in DJ, so DJ = 0 is a stationary point a step
// could never leave: DJ stays a hair above it.
struct Bounds {
  double lowestLogRj, highestLogRj, lowestDj, highestDj;
};

// The left crossing is never clamped, and T stays within [1e-6, 1].
void keepInBounds(Vector& theta, const Bounds& bounds) {
  theta[logRj] = std::clamp(theta[logRj], bounds.lowestLogRj, bounds.highestLogRj);
  theta[dj] = std::clamp(theta[dj], bounds.lowestDj, bounds.highestDj);
  theta[transitionDensity] = std::clamp(theta[transitionDensity], 1e-6, 1.0);
}

struct Axis {
  double firstPs = 0;
  double stepPs = 0;
  double spanPs = 0;  // the crossings' distance the points' count implies
};

// The step comes from the first two points alone. For example, 64 points 1.5625 ps apart give a
// span of 100 ps, one step past the last point.
std::optional<Axis> axisOf(std::span<const CountedPoint> points) {
  if (points.size() < 4) return std::nullopt;
  const double step = points[1].positionPs - points[0].positionPs;
  if (!(step > 0)) return std::nullopt;
  return Axis{points.front().positionPs, step, step * static_cast<double>(points.size())};
}

// The best of a grid of RJ and DJ with the crossings at the scan's ends.
Model startingModel(std::span<const CountedPoint> points, const Axis& axis, const Free& free, const Vector& held) {
  Model best;
  double bestDeviance = std::numeric_limits<double>::infinity();
  // RJ rows run from 0.03 step, growing by a factor of 1.35 per row, to about 30 steps. DJ columns
  // run from 1/64 to 61/64 of half the span. The crossings stay at the scan's ends.
  constexpr int kRjSteps = 24;
  constexpr int kDjSteps = 16;
  for (int r = 0; r < kRjSteps; ++r) {
    for (int d = 0; d < kDjSteps; ++d) {
      Model m;
      m.theta = held;
      m.spanPs = axis.spanPs;
      m.theta[leftCrossing] = axis.firstPs;
      m.theta[transitionDensity] = 0.5;
      if (free[logRj]) m.theta[logRj] = std::log(axis.stepPs * 0.03 * std::pow(1.35, r));
      if (free[dj]) m.theta[dj] = axis.spanPs * 0.5 * (d + 0.25) / kDjSteps;
      const double deviance = devianceOf(m, points);
      if (deviance < bestDeviance) {
        bestDeviance = deviance;
        best = m;
      }
      // A held parameter keeps its value from `held`, and each break leaves its loop after one
      // pass.
      if (!free[dj]) break;
    }
    if (!free[logRj]) break;
  }
  return best;
}

Bounds boundsOf(const Axis& axis) {
  // The DJ floor of a millionth of a step keeps DJ off the stationary point at zero.
  return {std::log(axis.stepPs * 1e-3), std::log(axis.spanPs), axis.stepPs * 1e-6, axis.spanPs};
}

// The eye's edge on one wall at the target: where p falls to it, between a
// crossing and the eye's middle. Nothing when the middle is at or above it.
std::optional<double> edgeAt(const Model& model, double from, double middle, double target) {
  // Bisection from a crossing toward the middle. A half whose p is at or above the target becomes
  // the outer bound, so the two bounds close in on the edge.
  if (model.probability(middle) >= target) return std::nullopt;
  double outer = from;
  double inner = middle;
  for (int i = 0; i < 200 && std::abs(inner - outer) > 1e-13 * (1 + std::abs(middle)); ++i) {
    const double mid = 0.5 * (outer + inner);
    (model.probability(mid) >= target ? outer : inner) = mid;
  }
  return 0.5 * (outer + inner);
}

// The eye width at the target in the line's unit interval, 0 when closed.
double eyeWidthOf(const Vector& theta, double spanPs, double unitIntervalPs, double target) {
  Model model;
  model.theta = theta;
  model.spanPs = spanPs;
  // The eye's middle is halfway between the crossings.
  const double middle = theta[leftCrossing] + spanPs / 2;
  const auto left = edgeAt(model, theta[leftCrossing], middle, target);
  const auto right = edgeAt(model, model.rightCrossingPs(), middle, target);
  if (!left || !right) return 0;
  // Scan ps become unit-interval ps. For example, edges at 30 and 70 on a 100 ps span with a 97 ps
  // UI give a width of 38.8 ps.
  return (*right - *left) * unitIntervalPs / spanPs;
}

Vector eyeWidthGradient(const Vector& theta, double spanPs, double unitIntervalPs, double target, double stepPs) {
  Vector gradient{};
  // Central differences whose steps are 1e-4 of a scan step for the crossing and DJ, 1e-5 in log
  // RJ and 1e-6 in T.
  const Vector h{1e-4 * stepPs, 1e-5, 1e-4 * stepPs, 1e-6};
  for (std::size_t i = 0; i < kParameters; ++i) {
    Vector up = theta;
    Vector down = theta;
    up[i] += h[i];
    down[i] -= h[i];
    gradient[i] = (eyeWidthOf(up, spanPs, unitIntervalPs, target) - eyeWidthOf(down, spanPs, unitIntervalPs, target)) /
                  (2 * h[i]);
  }
  return gradient;
}

}  // namespace

InformativePoints informativePoints(std::span<const CountedPoint> points) {
  const auto walls = wallPoints(points);
  return {walls.first, walls.second};
}

BathtubFit fitBathtub(std::span<const CountedPoint> points, const BathtubFitOptions& options) {
  BathtubFit fit;
  // The wall counts are filled first, so even the earliest refusal reports them.
  const auto informative = informativePoints(points);
  fit.leftInformative = informative.left;
  fit.rightInformative = informative.right;
  const auto axis = axisOf(points);
  // This refusal returns before any figure is set.
  if (!axis || !(options.unitIntervalPs > 0) || !(options.targetBer > 0 && options.targetBer < 0.25)) {
    fit.refusal = "no bathtub to fit (too few points, or no line rate)";
    return fit;
  }
  const Free free{true, true, true, true};
  const Bounds bounds = boundsOf(*axis);
  // With every parameter free, the zero `held` vector goes unused.
  const Model start = startingModel(points, *axis, free, Vector{});
  const auto optimum = levenbergMarquardt(start, points, free, [&](Vector& theta) { keepInBounds(theta, bounds); });
  const Vector& theta = optimum.model.theta;
  fit.converged = optimum.converged;
  fit.iterations = optimum.iterations;
  fit.deviance = optimum.at.deviance;
  fit.degreesOfFreedom = degreesOf(optimum.model, points, free);
  fit.pValue = chiSquareTail(fit.deviance, fit.degreesOfFreedom);
  fit.transitionDensity = theta[transitionDensity];
  fit.leftCrossingPs = theta[leftCrossing];
  fit.rightCrossingPs = optimum.model.rightCrossingPs();
  fit.rjScanPs = optimum.model.sigma();
  fit.djScanPs = theta[dj];

  const double span = axis->spanPs;
  const double ui = options.unitIntervalPs;
  // The scale converts scan ps to unit-interval ps.
  const double scale = ui / span;
  // This is a two-sided quantile: a confidence of 0.95 asks for the tail at 0.025, which gives z
  // of about 1.96.
  const double z = *gaussianTailInverse((1 - options.confidence) / 2);
  const auto covariance = covarianceOf(optimum.at.information, free);

  fit.rjPs.value = fit.rjScanPs * scale;
  fit.djPs.value = fit.djScanPs * scale;
  const double width = eyeWidthOf(theta, span, ui, options.targetBer);
  fit.eyeWidthPs.value = width;
  // A closed eye has width 0, so TJ is the whole UI.
  fit.tjPs.value = ui - width;
  if (covariance) {
    const double logRjError = std::sqrt((*covariance)[logRj][logRj]);
    // The interval is symmetric in log RJ, so it is multiplicative. For example, an error of 0.1
    // with z = 1.96 spans 0.82 to 1.22 times the value.
    fit.rjPs.low = fit.rjPs.value * std::exp(-z * logRjError);
    fit.rjPs.high = fit.rjPs.value * std::exp(z * logRjError);
    const double djError = scale * std::sqrt((*covariance)[dj][dj]);
    fit.djPs.low = std::max(0.0, fit.djPs.value - z * djError);
    fit.djPs.high = fit.djPs.value + z * djError;
    // The delta method gives var(width) = g^T C g, taken over the free parameters.
    const double widthError =
        std::sqrt(quadraticForm(eyeWidthGradient(theta, span, ui, options.targetBer, axis->stepPs), *covariance));
    fit.eyeWidthPs.low = std::max(0.0, width - z * widthError);
    fit.eyeWidthPs.high = std::min(ui, width + z * widthError);
    // TJ mirrors the width: its low end comes from the width's high end.
    fit.tjPs.low = ui - fit.eyeWidthPs.high;
    fit.tjPs.high = ui - fit.eyeWidthPs.low;
  }

  // The reason is set, but the filled figures are kept.
  const auto refuse = [&](std::string reason) {
    fit.refusal = std::move(reason);
    return fit;
  };
  // The checks run in order, and the first one that fails names the refusal.
  if (informative.left < kLeastInformativePointsPerWall) {
    return refuse(tooFewPointsOn("left"));
  }
  if (informative.right < kLeastInformativePointsPerWall) {
    return refuse(tooFewPointsOn("right"));
  }
  if (!optimum.converged || !std::isfinite(fit.deviance)) return refuse("the fit did not converge");
  if (!covariance) return refuse("the counts do not determine the parameters apart");
  if (fit.pValue < options.leastPValue) return refuse(doesNotFit(options.leastPValue));
  // A closed eye is a figure too: no width, TJ the whole unit interval.
  fit.accepted = true;
  return fit;
}

std::optional<DecompositionTest> testDecomposition(std::span<const CountedPoint> points, double rjPs, double djPs,
                                                   const BathtubFitOptions& options) {
  const auto axis = axisOf(points);
  if (!axis || !(options.unitIntervalPs > 0) || !(rjPs > 0) || !std::isfinite(djPs)) return std::nullopt;
  // The figures are in the line's unit interval; on the scan's axis they
  // stretch with the scan's span.
  const double stretch = axis->spanPs / options.unitIntervalPs;
  Vector held{};
  held[logRj] = std::log(rjPs * stretch);
  held[dj] = std::max(0.0, djPs * stretch);
  // Only the left crossing and the transition density are fitted, which leaves two fewer degrees
  // of freedom than points.
  const Free freeParameters{true, false, false, true};
  Bounds bounds = boundsOf(*axis);
  // keepInBounds clamps RJ and DJ even while they are held, so the bounds widen to leave the held
  // values untouched.
  bounds.lowestLogRj = std::min(bounds.lowestLogRj, held[logRj]);
  bounds.highestLogRj = std::max(bounds.highestLogRj, held[logRj]);
  bounds.lowestDj = std::min(bounds.lowestDj, held[dj]);
  bounds.highestDj = std::max(bounds.highestDj, held[dj]);
  const Model start = startingModel(points, *axis, freeParameters, held);
  const auto optimum =
      levenbergMarquardt(start, points, freeParameters, [&](Vector& theta) { keepInBounds(theta, bounds); });
  DecompositionTest test;
  test.deviance = optimum.at.deviance;
  test.degreesOfFreedom = degreesOf(optimum.model, points, freeParameters);
  test.pValue = chiSquareTail(test.deviance, test.degreesOfFreedom);
  return test;
}

double fittedErrorProbability(const BathtubFit& fit, double positionPs) {
  Model model;
  // The floor keeps the logarithm finite when rjScanPs is 0, as after an early refusal. The span
  // is read back from the fitted crossings.
  model.theta = {fit.leftCrossingPs, std::log(std::max(fit.rjScanPs, 1e-300)), fit.djScanPs, fit.transitionDensity};
  model.spanPs = fit.rightCrossingPs - fit.leftCrossingPs;
  return model.probability(positionPs);
}

}  // namespace kxbert::analysis
