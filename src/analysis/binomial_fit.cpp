/*
 * Holds the binomial fit's non-template parts: each point's deviance, the chi-square p-value, the
 * split of points at the eye's middle, and the refusal texts.
 */
#include "analysis/binomial_fit.h"

#include <boost/math/special_functions/gamma.hpp>
#include <cstdio>

namespace kxbert::analysis::binomial {
namespace {

// x ln(x / y) with 0 ln 0 = 0.
double xLogRatio(double x, double y) { return x > 0 ? x * std::log(x / y) : 0.0; }

}  // namespace

// Computes 2[k ln(k/np) + (n-k) ln((1-k/n)/(1-p))], which is zero where p = k/n. For example, k =
// 0 in 1e6 bits at p = 1e-6 gives about 2. log1p keeps small ratios precise.
double pointDeviance(const CountedPoint& point, double p) {
  const double n = point.bits;
  const double k = point.errors;
  if (point.saturated && n * p >= k) return 0;
  const double missed = n - k;
  const double noErrors = missed > 0 ? missed * (std::log1p(-k / n) - std::log1p(-p)) : 0.0;
  return 2 * (xLogRatio(k, n * p) + noErrors);
}

double chiSquareTail(double deviance, int degrees) {
  if (degrees <= 0) return 1.0;
  if (!(deviance > 0)) return 1.0;
  // The regularised upper incomplete gamma Q(d/2, x/2) is the chi-square survival function.
  return boost::math::gamma_q(degrees / 2.0, deviance / 2.0);
}

std::size_t middleIndex(std::span<const CountedPoint> points) {
  // Only points that counted bits without errors extend a run. A later run must be strictly longer
  // to win, so ties keep the first. For example, a run over indices 10..17 gives a middle of 14.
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
    // Points without bits get a ratio of 2, so a counted point always beats them. An empty span
    // gives 0.
    const double ratio = points[i].bits > 0 ? points[i].errors / points[i].bits : 2;
    if (ratio < lowestRatio) {
      lowestRatio = ratio;
      lowest = i;
    }
  }
  return lowest;
}

WallPoints wallPoints(std::span<const CountedPoint> points) {
  WallPoints result;
  const std::size_t middle = middleIndex(points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& point = points[i];
    if (!counted(point) || point.saturated || point.errors <= 0) continue;
    if (point.errors > kInformativeCeiling * point.bits) continue;
    (i < middle ? result.first : result.second) += 1;
  }
  return result;
}

std::string tooFewPointsOn(const std::string& wall) {
  return "fewer than " + std::to_string(kLeastInformativePointsPerWall) + " informative points on the " + wall +
         " wall";
}

std::string doesNotFit(double leastPValue) {
  char text[64];
  std::snprintf(text, sizeof text, "the model does not fit: p < %g", leastPValue);
  return text;
}

}  // namespace kxbert::analysis::binomial
