/*
 * Fits the two walls of a horizontal bathtub on the Q scale. `fit` checks its inputs and finds a
 * split index with `eyeCentreIndex`. It passes the points on each side of that index to `fitWall`,
 * which maps every in-window BER to q = Q^-1(BER / 0.25) and fits a least-squares line of q on
 * position. Each line gives a wall's RJ as 1/|slope| and its edge where q reaches 0. `fit`
 * averages the two RJs and takes DJ from the edges. `eyeWidthPs` and `totalJitterPs` read only the
 * stored walls, so they need a decomposition that `fit` returned.
 */
#include "analysis/q_scale_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/normal_distribution.h"

namespace kxbert::analysis {
namespace {

struct Line {
  double slope;
  double intercept;
};

// Least squares of y on x; nothing without two distinct x.
std::optional<Line> leastSquares(const std::vector<double>& x, const std::vector<double>& y) {
  // Fewer than two points cannot place a line. Points whose x are all equal are caught by the sxx
  // test below.
  if (x.size() < 2) return std::nullopt;
  const double n = double(x.size());
  double meanX = 0, meanY = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    meanX += x[i] / n;
    meanY += y[i] / n;
  }
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - meanX) * (x[i] - meanX);
    sxy += (x[i] - meanX) * (y[i] - meanY);
  }
  // sxx is 0 when every x is the same, and the negated comparison refuses that too.
  if (!(sxx > 0)) return std::nullopt;
  const double slope = sxy / sxx;
  // The line passes through the means. For example, points (0, 1) and (2, 5) give means (1, 3),
  // slope 4/2 = 2 and intercept 3 - 2·1 = 1.
  return Line{slope, meanY - slope * meanX};
}

// The index the walls are split at.
std::size_t eyeCentreIndex(std::span<const double> ber, double lowestBer) {
  // Walks runs of consecutive points below lowestBer. A run replaces the best only when it is
  // strictly longer, so among equal runs the first one wins.
  std::size_t bestStart = 0, bestLength = 0;
  for (std::size_t i = 0; i < ber.size();) {
    if (!(ber[i] < lowestBer)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < ber.size() && ber[end] < lowestBer) ++end;
    if (end - i > bestLength) {
      bestStart = i;
      bestLength = end - i;
    }
    i = end;
  }
  // The middle of the run, rounding down for even lengths. A run over indices 4..7 has length 4
  // and gives 4 + 3/2 = 5.
  if (bestLength > 0) return bestStart + (bestLength - 1) / 2;
  // With no point below the window, the split falls at the first smallest BER.
  return std::size_t(std::min_element(ber.begin(), ber.end()) - ber.begin());
}

// One wall's line. `rising` is the sign q takes with position: up on the
// left wall (BER falls inwards), down on the right.
std::optional<QScaleWall> fitWall(std::span<const double> position, std::span<const double> ber,
                                  const QScaleFit::Window& window, bool rising) {
  std::vector<double> x, q;
  for (std::size_t i = 0; i < ber.size(); ++i) {
    // Skips points outside [lowestBer, highestBer]. It also skips any BER whose ratio to the
    // amplitude is 1 or more, because the inverse gives no q there.
    if (!(ber[i] >= window.lowestBer && ber[i] <= window.highestBer)) continue;
    const auto z = gaussianTailInverse(ber[i] / kQScaleWallAmplitude);
    if (!z) continue;
    x.push_back(position[i]);
    q.push_back(*z);
  }
  const auto line = leastSquares(x, q);
  if (!line) return std::nullopt;
  // A flat line, or one sloping the wrong way for its wall, gives no wall.
  if (rising ? !(line->slope > 0) : !(line->slope < 0)) return std::nullopt;
  // For example, slope 0.5 per ps and intercept -10 give an RJ of 2 ps and an edge at 20 ps.
  QScaleWall wall{.rjPs = 1 / std::abs(line->slope), .edgePs = -line->intercept / line->slope, .points = x.size()};
  if (!std::isfinite(wall.rjPs) || !std::isfinite(wall.edgePs)) return std::nullopt;
  return wall;
}

}  // namespace

std::optional<double> QScaleDecomposition::eyeWidthPs(double targetBer) const {
  // A target at or above 0.25 makes the ratio 1 or more, so there is no z.
  const auto z = gaussianTailInverse(targetBer / kQScaleWallAmplitude);
  if (!z) return std::nullopt;
  // Each wall's line reaches q = z at edge ± RJ·z. A left edge of 10 ps with RJ 2 ps and z 7 puts
  // the left wall at 24 ps.
  const double leftWall = left.edgePs + left.rjPs * *z;
  const double rightWall = right.edgePs - right.rjPs * *z;
  // Walls that cross give a width of 0 rather than a negative one.
  const double width = std::max(0.0, rightWall - leftWall);
  if (!std::isfinite(width)) return std::nullopt;
  return width;
}

std::optional<double> QScaleDecomposition::totalJitterPs(double targetBer) const {
  const auto width = eyeWidthPs(targetBer);
  if (!width) return std::nullopt;
  return unitIntervalPs - *width;
}

std::optional<QScaleDecomposition> QScaleFit::fit(std::span<const double> position, std::span<const double> ber,
                                                  double unitIntervalPs) const {
  if (position.size() != ber.size() || ber.empty()) return std::nullopt;
  if (!std::isfinite(unitIntervalPs) || !(unitIntervalPs > 0)) return std::nullopt;
  for (std::size_t i = 0; i < ber.size(); ++i) {
    if (!std::isfinite(position[i]) || !std::isfinite(ber[i])) return std::nullopt;
  }
  // The centre point itself belongs to neither wall.
  const std::size_t centre = eyeCentreIndex(ber, window_.lowestBer);
  const auto left = fitWall(position.first(centre), ber.first(centre), window_, true);
  const auto right = fitWall(position.subspan(centre + 1), ber.subspan(centre + 1), window_, false);
  if (!left || !right) return std::nullopt;
  QScaleDecomposition result{.unitIntervalPs = unitIntervalPs, .left = *left, .right = *right};
  result.rjPs = (left->rjPs + right->rjPs) / 2;
  // For example, a 100 ps unit interval with edges at 20 ps and 90 ps gives a DJ of 30 ps.
  result.djPs = unitIntervalPs - (right->edgePs - left->edgePs);
  if (!std::isfinite(result.rjPs) || !std::isfinite(result.djPs)) return std::nullopt;
  return result;
}

}  // namespace kxbert::analysis
