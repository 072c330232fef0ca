#include "analysis/bathtub_likelihood.h"

#include <algorithm>
#include <array>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/normal_distribution.h"

namespace kxbert::analysis {
namespace {

// Parameters on the scan's axis: the left crossing, log RJ, DJ and the
// transition density. The right crossing is the scan's span further on.
constexpr std::size_t kParameters = 4;
enum Parameter : std::size_t { leftCrossing, logRj, dj, transitionDensity };
using Vector = std::array<double, kParameters>;
using Matrix = std::array<Vector, kParameters>;
using Free = std::array<bool, kParameters>;

constexpr double kSmallestProbability = 1e-300;
constexpr double kLargestProbability = 1 - 1e-12;
// Above this share of its bits a point sits on the crossing's plateau and
// does not place its wall.
constexpr double kInformativeCeiling = 0.1;
constexpr int kMostIterations = 300;

double normalDensity(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi); }

struct Model {
  Vector theta{};
  double spanPs = 0;

  double rightCrossingPs() const { return theta[leftCrossing] + spanPs; }

  double sigma() const { return std::exp(theta[logRj]); }

  // S(y) and its derivatives by y, by log sigma and by DJ.
  struct Tail {
    double value, byY, byLogSigma, byDj;
  };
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
    gradient[leftCrossing] = t * (right.byY - left.byY);
    gradient[logRj] = t * (left.byLogSigma + right.byLogSigma);
    gradient[dj] = t * (left.byDj + right.byDj);
    gradient[transitionDensity] = left.value + right.value;
    return std::clamp(t * (left.value + right.value), kSmallestProbability, kLargestProbability);
  }
};

// x ln(x / y) with 0 ln 0 = 0.
double xLogRatio(double x, double y) { return x > 0 ? x * std::log(x / y) : 0.0; }

// The binomial deviance of one point at probability p; a saturated counter
// only bounds the count from below.
double pointDeviance(const CountedPoint& point, double p) {
  const double n = point.bits;
  const double k = point.errors;
  if (point.saturated && n * p >= k) return 0;
  const double missed = n - k;
  const double noErrors = missed > 0 ? missed * (std::log1p(-k / n) - std::log1p(-p)) : 0.0;
  return 2 * (xLogRatio(k, n * p) + noErrors);
}

bool counted(const CountedPoint& point) { return point.bits > 0 && point.errors <= point.bits; }

struct Evaluation {
  double deviance = 0;
  Vector gradient{};  // of the log-likelihood
  Matrix information{};
};

double devianceOf(const Model& model, std::span<const CountedPoint> points) {
  double total = 0;
  for (const auto& point : points) {
    if (counted(point)) total += pointDeviance(point, model.probability(point.positionPs));
  }
  return total;
}

Evaluation evaluate(const Model& model, std::span<const CountedPoint> points) {
  Evaluation e;
  for (const auto& point : points) {
    if (!counted(point)) continue;
    Vector dp{};
    const double p = model.probability(point.positionPs, dp);
    e.deviance += pointDeviance(point, p);
    // Where the model's tail has underflowed its derivatives have too; the
    // point still weighs in the deviance, which keeps the steps honest.
    if (p <= kSmallestProbability) continue;
    const double n = point.bits;
    // A saturated counter the model already reaches says nothing more.
    if (point.saturated && n * p >= point.errors) continue;
    // Through the relative derivatives dp / p, which stay finite far down a
    // tail where p x (1 - p) alone would overflow the weights.
    Vector relative{};
    for (std::size_t i = 0; i < kParameters; ++i) relative[i] = dp[i] / p;
    const double weight = n * p / (1 - p);
    const double residual = (point.errors - n * p) / (1 - p);
    for (std::size_t i = 0; i < kParameters; ++i) {
      e.gradient[i] += residual * relative[i];
      for (std::size_t j = 0; j < kParameters; ++j) e.information[i][j] += weight * relative[i] * relative[j];
    }
  }
  return e;
}

// Solves A x = b over the free parameters by Gaussian elimination with
// partial pivoting; nothing when A is singular there.
std::optional<Vector> solve(Matrix a, Vector b, const Free& free) {
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < kParameters; ++i)
    if (free[i]) index.push_back(i);
  const std::size_t m = index.size();
  std::vector<std::vector<double>> rows(m, std::vector<double>(m + 1));
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < m; ++c) rows[r][c] = a[index[r]][index[c]];
    rows[r][m] = b[index[r]];
  }
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::abs(rows[r][c]) > std::abs(rows[pivot][c])) pivot = r;
    if (!(std::abs(rows[pivot][c]) > 0) || !std::isfinite(rows[pivot][c])) return std::nullopt;
    std::swap(rows[c], rows[pivot]);
    for (std::size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double factor = rows[r][c] / rows[c][c];
      for (std::size_t k = c; k <= m; ++k) rows[r][k] -= factor * rows[c][k];
    }
  }
  Vector x{};
  for (std::size_t r = 0; r < m; ++r) x[index[r]] = rows[r][m] / rows[r][r];
  return x;
}

// The inverse of the information over the free parameters (zero elsewhere).
std::optional<Matrix> covarianceOf(const Matrix& information, const Free& free) {
  Matrix covariance{};
  for (std::size_t column = 0; column < kParameters; ++column) {
    if (!free[column]) continue;
    Vector unit{};
    unit[column] = 1;
    const auto solved = solve(information, unit, free);
    if (!solved) return std::nullopt;
    for (std::size_t row = 0; row < kParameters; ++row) covariance[row][column] = (*solved)[row];
  }
  for (std::size_t i = 0; i < kParameters; ++i) {
    if (free[i] && !(covariance[i][i] > 0 && std::isfinite(covariance[i][i]))) return std::nullopt;
  }
  return covariance;
}

// The likelihood is even in DJ, so DJ = 0 is a stationary point a step
// could never leave: DJ stays a hair above it.
struct Bounds {
  double lowestLogRj, highestLogRj, lowestDj, highestDj;
};

void keepInBounds(Vector& theta, const Bounds& bounds) {
  theta[logRj] = std::clamp(theta[logRj], bounds.lowestLogRj, bounds.highestLogRj);
  theta[dj] = std::clamp(theta[dj], bounds.lowestDj, bounds.highestDj);
  theta[transitionDensity] = std::clamp(theta[transitionDensity], 1e-6, 1.0);
}

struct Optimum {
  Model model;
  Evaluation at;
  bool converged = false;
  int iterations = 0;
};

Optimum levenbergMarquardt(Model model, std::span<const CountedPoint> points, const Free& free,
                           const Bounds& bounds) {
  Optimum result;
  Evaluation e = evaluate(model, points);
  double damping = 1e-3;
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    result.iterations = iteration + 1;
    bool improved = false;
    double before = e.deviance;
    // Marquardt's scaling by the information's diagonal, with a floor so
    // that a direction the counts hardly see (DJ near 0) still damps.
    double largestDiagonal = 0;
    for (std::size_t i = 0; i < kParameters; ++i)
      if (free[i]) largestDiagonal = std::max(largestDiagonal, e.information[i][i]);
    const double floor = std::max(largestDiagonal * 1e-10, 1e-300);
    while (damping < 1e16) {
      Matrix a = e.information;
      for (std::size_t i = 0; i < kParameters; ++i) a[i][i] += damping * std::max(a[i][i], floor);
      const auto step = solve(a, e.gradient, free);
      if (!step) {
        damping *= 10;
        continue;
      }
      Model trial = model;
      for (std::size_t i = 0; i < kParameters; ++i)
        if (free[i]) trial.theta[i] += (*step)[i];
      keepInBounds(trial.theta, bounds);
      const double deviance = devianceOf(trial, points);
      if (std::isfinite(deviance) && deviance <= e.deviance) {
        model = trial;
        damping = std::max(damping / 10, 1e-12);
        improved = true;
        break;
      }
      damping *= 10;
    }
    if (!improved) {
      result.converged = true;  // no step lowers the deviance: at the optimum within precision
      break;
    }
    e = evaluate(model, points);
    if (before - e.deviance <= 1e-9 * (1 + e.deviance)) {
      result.converged = true;
      break;
    }
  }
  result.model = model;
  result.at = evaluate(model, points);
  return result;
}

struct Axis {
  double firstPs = 0;
  double stepPs = 0;
  double spanPs = 0;  // the crossings' distance the points' count implies
};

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
      if (!free[dj]) break;
    }
    if (!free[logRj]) break;
  }
  return best;
}

Bounds boundsOf(const Axis& axis) {
  return {std::log(axis.stepPs * 1e-3), std::log(axis.spanPs), axis.stepPs * 1e-6, axis.spanPs};
}

double chiSquareTail(double deviance, int degrees) {
  if (degrees <= 0) return 1.0;
  if (!(deviance > 0)) return 1.0;
  return boost::math::gamma_q(degrees / 2.0, deviance / 2.0);
}

// Points that carry a degree of freedom: errors seen, or at least one expected.
int degreesOf(const Model& model, std::span<const CountedPoint> points, const Free& free) {
  int count = 0;
  for (const auto& point : points) {
    if (!counted(point)) continue;
    if (point.errors > 0 || point.bits * model.probability(point.positionPs) >= 1) ++count;
  }
  return count - static_cast<int>(std::count(free.begin(), free.end(), true));
}

// The eye's edge on one wall at the target: where p falls to it, between a
// crossing and the eye's middle. Nothing when the middle is at or above it.
std::optional<double> edgeAt(const Model& model, double from, double middle, double target) {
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
  const double middle = theta[leftCrossing] + spanPs / 2;
  const auto left = edgeAt(model, theta[leftCrossing], middle, target);
  const auto right = edgeAt(model, model.rightCrossingPs(), middle, target);
  if (!left || !right) return 0;
  return (*right - *left) * unitIntervalPs / spanPs;
}

double quadraticForm(const Vector& g, const Matrix& c) {
  double total = 0;
  for (std::size_t i = 0; i < kParameters; ++i)
    for (std::size_t j = 0; j < kParameters; ++j) total += g[i] * c[i][j] * g[j];
  return total;
}

Vector eyeWidthGradient(const Vector& theta, double spanPs, double unitIntervalPs, double target, double stepPs) {
  Vector gradient{};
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

std::size_t middleIndex(std::span<const CountedPoint> points) {
  // The middle of the longest run without errors, else the point of the
  // lowest error ratio.
  std::size_t bestStart = 0, bestLength = 0, start = 0, length = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].bits > 0 && points[i].errors == 0) {
      if (length == 0) start = i;
      ++length;
      if (length > bestLength) {
        bestLength = length;
        bestStart = start;
      }
    } else {
      length = 0;
    }
  }
  if (bestLength > 0) return bestStart + bestLength / 2;
  std::size_t lowest = 0;
  double lowestRatio = 2;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double ratio = points[i].bits > 0 ? points[i].errors / points[i].bits : 2;
    if (ratio < lowestRatio) {
      lowestRatio = ratio;
      lowest = i;
    }
  }
  return lowest;
}

}  // namespace

InformativePoints informativePoints(std::span<const CountedPoint> points) {
  InformativePoints result;
  const std::size_t middle = middleIndex(points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& point = points[i];
    if (!counted(point) || point.saturated || point.errors <= 0) continue;
    if (point.errors > kInformativeCeiling * point.bits) continue;
    (i < middle ? result.left : result.right) += 1;
  }
  return result;
}

BathtubFit fitBathtub(std::span<const CountedPoint> points, const BathtubFitOptions& options) {
  BathtubFit fit;
  const auto informative = informativePoints(points);
  fit.leftInformative = informative.left;
  fit.rightInformative = informative.right;
  const auto axis = axisOf(points);
  if (!axis || !(options.unitIntervalPs > 0) || !(options.targetBer > 0 && options.targetBer < 0.25)) {
    fit.refusal = "no bathtub to fit (too few points, or no line rate)";
    return fit;
  }
  const Free free{true, true, true, true};
  const Bounds bounds = boundsOf(*axis);
  const Model start = startingModel(points, *axis, free, Vector{});
  const Optimum optimum = levenbergMarquardt(start, points, free, bounds);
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
  const double scale = ui / span;
  const double z = *gaussianTailInverse((1 - options.confidence) / 2);
  const auto covariance = covarianceOf(optimum.at.information, free);

  fit.rjPs.value = fit.rjScanPs * scale;
  fit.djPs.value = fit.djScanPs * scale;
  const double width = eyeWidthOf(theta, span, ui, options.targetBer);
  fit.eyeWidthPs.value = width;
  fit.tjPs.value = ui - width;
  if (covariance) {
    const double logRjError = std::sqrt((*covariance)[logRj][logRj]);
    fit.rjPs.low = fit.rjPs.value * std::exp(-z * logRjError);
    fit.rjPs.high = fit.rjPs.value * std::exp(z * logRjError);
    const double djError = scale * std::sqrt((*covariance)[dj][dj]);
    fit.djPs.low = std::max(0.0, fit.djPs.value - z * djError);
    fit.djPs.high = fit.djPs.value + z * djError;
    const double widthError =
        std::sqrt(quadraticForm(eyeWidthGradient(theta, span, ui, options.targetBer, axis->stepPs), *covariance));
    fit.eyeWidthPs.low = std::max(0.0, width - z * widthError);
    fit.eyeWidthPs.high = std::min(ui, width + z * widthError);
    fit.tjPs.low = ui - fit.eyeWidthPs.high;
    fit.tjPs.high = ui - fit.eyeWidthPs.low;
  }

  const auto refuse = [&](std::string reason) {
    fit.refusal = std::move(reason);
    return fit;
  };
  if (informative.left < kLeastInformativePointsPerWall) {
    return refuse("fewer than " + std::to_string(kLeastInformativePointsPerWall) +
                  " informative points on the left wall");
  }
  if (informative.right < kLeastInformativePointsPerWall) {
    return refuse("fewer than " + std::to_string(kLeastInformativePointsPerWall) +
                  " informative points on the right wall");
  }
  if (!optimum.converged || !std::isfinite(fit.deviance)) return refuse("the fit did not converge");
  if (!covariance) return refuse("the counts do not determine the parameters apart");
  if (fit.pValue < options.leastPValue) {
    char text[64];
    std::snprintf(text, sizeof text, "the model does not fit: p < %g", options.leastPValue);
    return refuse(text);
  }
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
  const Free freeParameters{true, false, false, true};
  Bounds bounds = boundsOf(*axis);
  bounds.lowestLogRj = std::min(bounds.lowestLogRj, held[logRj]);
  bounds.highestLogRj = std::max(bounds.highestLogRj, held[logRj]);
  bounds.lowestDj = std::min(bounds.lowestDj, held[dj]);
  bounds.highestDj = std::max(bounds.highestDj, held[dj]);
  const Model start = startingModel(points, *axis, freeParameters, held);
  const Optimum optimum = levenbergMarquardt(start, points, freeParameters, bounds);
  DecompositionTest test;
  test.deviance = optimum.at.deviance;
  test.degreesOfFreedom = degreesOf(optimum.model, points, freeParameters);
  test.pValue = chiSquareTail(test.deviance, test.degreesOfFreedom);
  return test;
}

double fittedErrorProbability(const BathtubFit& fit, double positionPs) {
  Model model;
  model.theta = {fit.leftCrossingPs, std::log(std::max(fit.rjScanPs, 1e-300)), fit.djScanPs, fit.transitionDensity};
  model.spanPs = fit.rightCrossingPs - fit.leftCrossingPs;
  return model.probability(positionPs);
}

}  // namespace kxbert::analysis
