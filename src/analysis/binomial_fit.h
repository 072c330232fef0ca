// The machinery a maximum-likelihood fit of counted points shares, whatever
// curve it fits: every point is k errors in n bits, k binomial with the
// model's error probability p(x) at the point; a point without errors
// bounds the tail and a saturated counter says only that p >= k / n.
//
// A model is a small struct with
//   static constexpr std::size_t kParameters;
//   std::array<double, kParameters> theta;
//   double probability(double x) const;                       // clamped to
//   double probability(double x, std::array<...>& dp) const;  // (0, 1)
// and the fit is Levenberg-Marquardt on the deviance with the binomial's
// expected (Fisher) information, over the parameters marked free; the
// covariance is that information's inverse at the optimum and the goodness
// of fit the deviance's chi-square tail.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/bathtub_counts.h"

namespace kxbert::analysis::binomial {

template <std::size_t N>
using Vector = std::array<double, N>;
template <std::size_t N>
using Matrix = std::array<Vector<N>, N>;
template <std::size_t N>
using Free = std::array<bool, N>;

inline constexpr double kSmallestProbability = 1e-300;
inline constexpr double kLargestProbability = 1 - 1e-12;
inline constexpr int kMostIterations = 300;
// Above this share of its bits a point sits on the plateau past its wall's
// crossing and does not place the wall.
inline constexpr double kInformativeCeiling = 0.1;
// Each wall needs this many informative points for a fit to stand.
inline constexpr int kLeastInformativePointsPerWall = 2;

// The binomial deviance of one point at probability p; a saturated counter
// only bounds the count from below.
double pointDeviance(const CountedPoint& point, double p);

// A point the board counted anything at.
inline bool counted(const CountedPoint& point) { return point.bits > 0 && point.errors <= point.bits; }

// The chi-square tail of a deviance: the fit's p-value.
double chiSquareTail(double deviance, int degrees);

// Index of the eye's middle: the middle of the longest run without errors,
// else the point of the lowest error ratio.
std::size_t middleIndex(std::span<const CountedPoint> points);

// The points of each wall that place it: errors counted, below a tenth of
// the bits, counter not saturated. The walls part at the eye's middle.
struct WallPoints {
  int first = 0;   // before the middle
  int second = 0;  // after it
};
WallPoints wallPoints(std::span<const CountedPoint> points);

// "fewer than 2 informative points on the <wall> wall"
std::string tooFewPointsOn(const std::string& wall);
// "the model does not fit: p < 0.001"
std::string doesNotFit(double leastPValue);

template <std::size_t N>
struct Evaluation {
  double deviance = 0;
  Vector<N> gradient{};  // of the log-likelihood
  Matrix<N> information{};
};

template <class Model>
double devianceOf(const Model& model, std::span<const CountedPoint> points) {
  double total = 0;
  for (const auto& point : points) {
    if (counted(point)) total += pointDeviance(point, model.probability(point.positionPs));
  }
  return total;
}

template <class Model>
Evaluation<Model::kParameters> evaluate(const Model& model, std::span<const CountedPoint> points) {
  constexpr std::size_t n = Model::kParameters;
  Evaluation<n> e;
  for (const auto& point : points) {
    if (!counted(point)) continue;
    Vector<n> dp{};
    const double p = model.probability(point.positionPs, dp);
    e.deviance += pointDeviance(point, p);
    // Where the model's tail has underflowed its derivatives have too; the
    // point still weighs in the deviance, which keeps the steps honest.
    if (p <= kSmallestProbability) continue;
    const double bits = point.bits;
    // A saturated counter the model already reaches says nothing more.
    if (point.saturated && bits * p >= point.errors) continue;
    // Through the relative derivatives dp / p, which stay finite far down a
    // tail where p x (1 - p) alone would overflow the weights.
    Vector<n> relative{};
    for (std::size_t i = 0; i < n; ++i) relative[i] = dp[i] / p;
    const double weight = bits * p / (1 - p);
    const double residual = (point.errors - bits * p) / (1 - p);
    for (std::size_t i = 0; i < n; ++i) {
      e.gradient[i] += residual * relative[i];
      for (std::size_t j = 0; j < n; ++j) e.information[i][j] += weight * relative[i] * relative[j];
    }
  }
  return e;
}

// Solves A x = b over the free parameters by Gaussian elimination with
// partial pivoting; nothing when A is singular there.
template <std::size_t N>
std::optional<Vector<N>> solve(const Matrix<N>& a, const Vector<N>& b, const Free<N>& free) {
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < N; ++i)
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
  Vector<N> x{};
  for (std::size_t r = 0; r < m; ++r) x[index[r]] = rows[r][m] / rows[r][r];
  return x;
}

// The inverse of the information over the free parameters (zero elsewhere).
template <std::size_t N>
std::optional<Matrix<N>> covarianceOf(const Matrix<N>& information, const Free<N>& free) {
  Matrix<N> covariance{};
  for (std::size_t column = 0; column < N; ++column) {
    if (!free[column]) continue;
    Vector<N> unit{};
    unit[column] = 1;
    const auto solved = solve(information, unit, free);
    if (!solved) return std::nullopt;
    for (std::size_t row = 0; row < N; ++row) covariance[row][column] = (*solved)[row];
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (free[i] && !(covariance[i][i] > 0 && std::isfinite(covariance[i][i]))) return std::nullopt;
  }
  return covariance;
}

template <std::size_t N>
double quadraticForm(const Vector<N>& g, const Matrix<N>& c) {
  double total = 0;
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) total += g[i] * c[i][j] * g[j];
  return total;
}

template <class Model>
struct Optimum {
  Model model;
  Evaluation<Model::kParameters> at;
  bool converged = false;
  int iterations = 0;
};

// keepInBounds(theta) pulls a trial step back into the model's domain.
template <class Model, class Bound>
Optimum<Model> levenbergMarquardt(Model model, std::span<const CountedPoint> points,
                                  const Free<Model::kParameters>& free, const Bound& keepInBounds) {
  constexpr std::size_t n = Model::kParameters;
  Optimum<Model> result;
  auto e = evaluate(model, points);
  double damping = 1e-3;
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    result.iterations = iteration + 1;
    bool improved = false;
    double before = e.deviance;
    // Marquardt's scaling by the information's diagonal, with a floor so
    // that a direction the counts hardly see still damps.
    double largestDiagonal = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (free[i]) largestDiagonal = std::max(largestDiagonal, e.information[i][i]);
    const double floor = std::max(largestDiagonal * 1e-10, 1e-300);
    while (damping < 1e16) {
      Matrix<n> a = e.information;
      for (std::size_t i = 0; i < n; ++i) a[i][i] += damping * std::max(a[i][i], floor);
      const auto step = solve(a, e.gradient, free);
      if (!step) {
        damping *= 10;
        continue;
      }
      Model trial = model;
      for (std::size_t i = 0; i < n; ++i)
        if (free[i]) trial.theta[i] += (*step)[i];
      keepInBounds(trial.theta);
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

// Points that carry a degree of freedom (errors seen, or at least one
// expected), less the free parameters.
template <class Model>
int degreesOf(const Model& model, std::span<const CountedPoint> points, const Free<Model::kParameters>& free) {
  int count = 0;
  for (const auto& point : points) {
    if (!counted(point)) continue;
    if (point.errors > 0 || point.bits * model.probability(point.positionPs) >= 1) ++count;
  }
  return count - static_cast<int>(std::count(free.begin(), free.end(), true));
}

}  // namespace kxbert::analysis::binomial
