/*
 * Fits a vertical bathtub by maximum likelihood. `axisOf` checks the scan's spacing.
 * `startingModel` places the levels where the walls cross a quarter of the bits and picks sigma
 * from a grid. `fitWith` then runs the binomial Levenberg-Marquardt optimiser twice: first with
 * one shared sigma (logRatio held), then, from that optimum, with logRatio free. A one-degree
 * chi-square test on the deviance the second fit saves picks which fit's model and covariance give
 * the figures. `fittedVerticalErrorProbability` rebuilds a Model from a finished fit's figures to
 * draw its curve.
 */
#include "analysis/vertical_bathtub_likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "analysis/binomial_fit.h"
#include "analysis/normal_distribution.h"

namespace kxbert::analysis {
namespace {

using binomial::chiSquareTail;
using binomial::counted;
using binomial::covarianceOf;
using binomial::degreesOf;
using binomial::devianceOf;
using binomial::doesNotFit;
using binomial::kLargestProbability;
using binomial::kSmallestProbability;
using binomial::levenbergMarquardt;
using binomial::middleIndex;
using binomial::quadraticForm;
using binomial::tooFewPointsOn;
using binomial::wallPoints;

// The levels, log of the walls' geometric-mean sigma, log of the upper
// sigma over the lower (held at 0 when shared) and the level density.
enum Parameter : std::size_t { lowerLevel, upperLevel, logSigma, logRatio, density };
namespace vertical {
constexpr std::size_t kParameters = 5;
}
using vertical::kParameters;
using Vector = binomial::Vector<kParameters>;
using Matrix = binomial::Matrix<kParameters>;
using Free = binomial::Free<kParameters>;

// kShared holds logRatio where the start left it (0), so both walls share exp(logSigma). kPerWall
// frees all five parameters.
constexpr Free kShared{true, true, true, false, true};
constexpr Free kPerWall{true, true, true, true, true};

double normalDensity(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi); }

struct Model {
  static constexpr std::size_t kParameters = vertical::kParameters;
  Vector theta{};

  // sL and sH are exp(logSigma ∓ logRatio/2). So logSigma is the log of their geometric mean,
  // logRatio is log(sH/sL), and logRatio 0 makes them equal.
  double lowerSigma() const { return std::exp(theta[logSigma] - theta[logRatio] / 2); }
  double upperSigma() const { return std::exp(theta[logSigma] + theta[logRatio] / 2); }

  double probability(double v) const {
    const double p = theta[density] * (gaussianTail((v - theta[lowerLevel]) / lowerSigma()) +
                                       gaussianTail((theta[upperLevel] - v) / upperSigma()));
    return std::clamp(p, kSmallestProbability, kLargestProbability);
  }

  // Uses dQ(z)/dz = -phi(z). Since d zL/d logSigma = -zL, each tail contributes w·phi·z. logRatio
  // shifts log sL by -1/2 and log sH by +1/2, which gives the half-weighted difference. The
  // gradient is that of the unclamped p.
  double probability(double v, Vector& gradient) const {
    const double sL = lowerSigma();
    const double sH = upperSigma();
    const double zL = (v - theta[lowerLevel]) / sL;
    const double zH = (theta[upperLevel] - v) / sH;
    const double fL = normalDensity(zL);
    const double fH = normalDensity(zH);
    const double w = theta[density];
    const double tails = gaussianTail(zL) + gaussianTail(zH);
    gradient[lowerLevel] = w * fL / sL;
    gradient[upperLevel] = -w * fH / sH;
    gradient[logSigma] = w * (fL * zL + fH * zH);
    gradient[logRatio] = w * 0.5 * (fH * zH - fL * zL);
    gradient[density] = tails;
    return std::clamp(w * tails, kSmallestProbability, kLargestProbability);
  }
};

struct Axis {
  double firstMv = 0;
  double lastMv = 0;
  double stepMv = 0;
  double spanMv() const { return lastMv - firstMv; }
};

// Needs at least four points. The step comes from the first two thresholds, which are carried in
// positionPs, and the scan must rise from end to end.
std::optional<Axis> axisOf(std::span<const CountedPoint> points) {
  if (points.size() < 4) return std::nullopt;
  const double step = points[1].positionPs - points[0].positionPs;
  if (!(step > 0) || !(points.back().positionPs > points.front().positionPs)) return std::nullopt;
  return Axis{points.front().positionPs, points.back().positionPs, step};
}

void keepInBounds(Vector& theta, const Axis& axis) {
  const double span = axis.spanMv();
  // Levels may reach one span past either end of the axis, and sigma runs from a thousandth of a
  // step to the span. For example, an axis of 0..100 mV with a 2 mV step allows levels in [-100,
  // 200] and sigma in [0.002, 100] mV.
  theta[lowerLevel] = std::clamp(theta[lowerLevel], axis.firstMv - span, axis.lastMv + span);
  theta[upperLevel] = std::clamp(theta[upperLevel], axis.firstMv - span, axis.lastMv + span);
  theta[logSigma] = std::clamp(theta[logSigma], std::log(axis.stepMv * 1e-3), std::log(span));
  // Allows a sigma ratio of up to e^8 either way.
  theta[logRatio] = std::clamp(theta[logRatio], -8.0, 8.0);
  theta[density] = std::clamp(theta[density], 1e-6, 1.0);
}

// Where a wall crosses a quarter of the bits, walking out from the eye's
// middle; the scan's end when it never does.
double crossingFrom(std::span<const CountedPoint> points, std::size_t middle, int direction) {
  // Walking downwards, the i == 0 break ends the loop before the unsigned index would wrap.
  for (std::size_t i = middle; i < points.size(); i += direction) {
    const auto& point = points[i];
    // Only counted points can cross. A quarter of the bits is w/2 for the starting density w =
    // 1/2.
    if (counted(point) && point.errors >= 0.25 * point.bits) return point.positionPs;
    if (i == 0) break;
  }
  return direction < 0 ? points.front().positionPs : points.back().positionPs;
}

// The levels where the walls cross a quarter, and the best of a grid of sigma.
Model startingModel(std::span<const CountedPoint> points, const Axis& axis) {
  const std::size_t middle = middleIndex(points);
  Model best;
  best.theta[lowerLevel] = crossingFrom(points, middle, -1);
  best.theta[upperLevel] = crossingFrom(points, middle, +1);
  best.theta[density] = 0.5;
  double bestDeviance = std::numeric_limits<double>::infinity();
  Model m = best;
  // The sigma grid runs over 0.1 step × 1.35^r for r = 0..31, from a tenth of a step to about 1100
  // steps. Density stays at 0.5 and logRatio at 0, and on equal deviances the smaller sigma is
  // kept.
  for (int r = 0; r < 32; ++r) {
    m.theta[logSigma] = std::log(axis.stepMv * 0.1 * std::pow(1.35, r));
    const double deviance = devianceOf(m, points);
    if (deviance < bestDeviance) {
      bestDeviance = deviance;
      best = m;
    }
  }
  return best;
}

struct Fitted {
  binomial::Optimum<Model> optimum;
  std::optional<Matrix> covariance;
};

Fitted fitWith(const Model& start, std::span<const CountedPoint> points, const Axis& axis, const Free& free) {
  // The lambda holds `axis` by reference and is handed to the optimiser with the parameters to
  // keep in range.
  Fitted f{levenbergMarquardt(start, points, free, [&](Vector& theta) { keepInBounds(theta, axis); }), {}};
  f.covariance = covarianceOf(f.optimum.at.information, free);
  return f;
}

// A sigma exp(g . theta) and its interval on the log scale.
FittedFigure logNormalFigure(double logValue, const Vector& g, const std::optional<Matrix>& covariance, double z) {
  FittedFigure figure{std::exp(logValue), 0, 0};
  if (!covariance) return figure;
  // The max with 0 keeps rounding from taking the square root of a negative number.
  const double error = std::sqrt(std::max(0.0, quadraticForm(g, *covariance)));
  figure.low = figure.value * std::exp(-z * error);
  figure.high = figure.value * std::exp(z * error);
  return figure;
}

FittedFigure linearFigure(double value, Parameter parameter, const std::optional<Matrix>& covariance, double z) {
  FittedFigure figure{value, 0, 0};
  if (!covariance) return figure;
  const double error = std::sqrt((*covariance)[parameter][parameter]);
  figure.low = value - z * error;
  figure.high = value + z * error;
  return figure;
}

}  // namespace

VerticalBathtubFit fitVerticalBathtub(std::span<const CountedPoint> points, const VerticalBathtubFitOptions& options) {
  VerticalBathtubFit fit;
  const auto walls = wallPoints(points);
  fit.lowerInformative = walls.first;
  fit.upperInformative = walls.second;
  const auto axis = axisOf(points);
  if (!axis) {
    fit.refusal = "no bathtub to fit (too few points)";
    return fit;
  }
  const Model start = startingModel(points, *axis);
  const Fitted shared = fitWith(start, points, *axis, kShared);
  // The per-wall fit starts from the shared optimum, so freeing logRatio starts at 0.
  const Fitted perWall = fitWith(shared.optimum.model, points, *axis, kPerWall);
  // A negative saving, where the per-wall fit ended worse, is tested as 0.
  const double saved = shared.optimum.at.deviance - perWall.optimum.at.deviance;
  fit.wallsPValue = chiSquareTail(std::max(0.0, saved), 1);
  // Separate walls need the per-wall fit to have converged as well as a p-value below leastPValue.
  fit.separateWalls = perWall.optimum.converged && fit.wallsPValue < options.leastPValue;
  const Fitted& chosen = fit.separateWalls ? perWall : shared;
  const Free& free = fit.separateWalls ? kPerWall : kShared;
  const Model& model = chosen.optimum.model;
  const Vector& theta = model.theta;

  fit.converged = chosen.optimum.converged;
  fit.iterations = shared.optimum.iterations + perWall.optimum.iterations;
  fit.deviance = chosen.optimum.at.deviance;
  fit.degreesOfFreedom = degreesOf(model, points, free);
  fit.pValue = chiSquareTail(fit.deviance, fit.degreesOfFreedom);
  fit.levelDensity = theta[density];

  // z for a two-sided interval. A confidence of 0.95 gives Q^-1(0.025) ≈ 1.96.
  const double z = *gaussianTailInverse((1 - options.confidence) / 2);
  Vector byMean{}, byLower{}, byUpper{};
  byMean[logSigma] = 1;
  byLower[logSigma] = 1;
  // log sL = logSigma - logRatio/2, so its gradient weights logRatio by -1/2. log sH weights it by
  // +1/2.
  byLower[logRatio] = -0.5;
  byUpper[logSigma] = 1;
  byUpper[logRatio] = 0.5;
  fit.noiseMv = logNormalFigure(theta[logSigma], byMean, chosen.covariance, z);
  fit.lowerNoiseMv = logNormalFigure(theta[logSigma] - theta[logRatio] / 2, byLower, chosen.covariance, z);
  fit.upperNoiseMv = logNormalFigure(theta[logSigma] + theta[logRatio] / 2, byUpper, chosen.covariance, z);
  fit.lowerLevelMv = linearFigure(theta[lowerLevel], lowerLevel, chosen.covariance, z);
  fit.upperLevelMv = linearFigure(theta[upperLevel], upperLevel, chosen.covariance, z);

  // A refusal still returns the figures filled in above.
  const auto refuse = [&](std::string reason) {
    fit.refusal = std::move(reason);
    return fit;
  };
  // The checks run in order, so the first one that fails gives the reason.
  if (walls.first < binomial::kLeastInformativePointsPerWall) return refuse(tooFewPointsOn("lower"));
  if (walls.second < binomial::kLeastInformativePointsPerWall) return refuse(tooFewPointsOn("upper"));
  if (!fit.converged || !std::isfinite(fit.deviance)) return refuse("the fit did not converge");
  if (!chosen.covariance) return refuse("the counts do not determine the parameters apart");
  if (fit.pValue < options.leastPValue) return refuse(doesNotFit(options.leastPValue));
  fit.accepted = true;
  return fit;
}

double fittedVerticalErrorProbability(const VerticalBathtubFit& fit, double thresholdMv) {
  Model model;
  // The floors keep the logs finite when a figure is 0, as in a fit that was never filled.
  const double lower = std::max(fit.lowerNoiseMv.value, 1e-300);
  const double upper = std::max(fit.upperNoiseMv.value, 1e-300);
  // Inverts lowerSigma and upperSigma: logSigma is the mean of the two logs and logRatio their
  // difference.
  model.theta = {fit.lowerLevelMv.value, fit.upperLevelMv.value, 0.5 * (std::log(lower) + std::log(upper)),
                 std::log(upper) - std::log(lower), fit.levelDensity};
  return model.probability(thresholdMv);
}

}  // namespace kxbert::analysis
