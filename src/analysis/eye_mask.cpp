/*
 * Samples each of the mask's eight edges as a straight line at 201 evenly spaced positions, then
 * tests points against the keep-out limits and the polygon. A point's level is compared with the
 * stored sample of the edge covering it rather than with the line itself. sampleEdges must run
 * with the same parameters before test, since insidePolygon reads edgeSamples. lineSlope and
 * lineIntercept keep the line of the edge sampled last.
 */
#include "analysis/eye_mask.h"

#include <algorithm>
#include <cmath>

namespace kxbert::analysis {
namespace {

constexpr double kSampleIntervals = EyeMask::kEdgeSamples - 1;

}  // namespace

void EyeMask::sampleEdge(Edge edge, double x0, double y0, double x1, double y1) {
  SampledEdge& sampled = edgeSamples[edge];
  const double span = x1 - x0;
  sampled.step = span / kSampleIntervals;
  // An edge of no width (a tip drawn straight up) covers no position and is
  // never looked up; its samples stay finite all the same.
  if (span == 0.0) {
    lineSlope = 0.0;
    lineIntercept = y0;
  } else {
    lineSlope = (y1 - y0) / span;
    lineIntercept = y0 - lineSlope * x0;
  }
  for (std::size_t i = 0; i < kEdgeSamples; ++i) {
    // Sample i sits at x0 + i x step, so sample 200 lands on x1.
    const double x = x0 + static_cast<double>(i) * sampled.step;
    sampled.level[i] = lineSlope * x + lineIntercept;
  }
}

void EyeMask::sampleEdges(const MaskParameters& m) {
  sampleEdge(upperFromP1, m(1), m(7), m(5), m(13));
  sampleEdge(upperFromP5, m(5), m(13), m(2), m(9));
  sampleEdge(upperFromP3, m(3), m(9), m(6), m(13));
  sampleEdge(upperFromP6, m(6), m(13), m(4), m(7));
  sampleEdge(lowerFromP6, m(6), m(12), m(4), m(7));
  sampleEdge(lowerFromP3, m(3), m(8), m(6), m(12));
  sampleEdge(lowerFromP5, m(5), m(12), m(2), m(8));
  sampleEdge(lowerFromP1, m(1), m(7), m(5), m(12));
}

bool EyeMask::insidePolygon(const MaskParameters& m, double x, double y) const {
  const bool inBox = m(1) <= x && x <= m(4) && m(8) <= y && y <= m(9);
  if (!inBox) return false;
  if (m(2) < x && x < m(3)) return true;
  // The corners of the flat top and bottom belong to the outside.
  if (x == m(2) || x == m(3)) return false;

  // The pair of edges that covers x, and where they start.
  struct Covering {
    Edge upper;
    Edge lower;
    double x0;
  };
  const Covering c = x < m(5)   ? Covering{upperFromP1, lowerFromP1, m(1)}
                     : x < m(2) ? Covering{upperFromP5, lowerFromP5, m(5)}
                     : x > m(6) ? Covering{upperFromP6, lowerFromP6, m(6)}
                                : Covering{upperFromP3, lowerFromP3, m(3)};
  const double step = edgeSamples[c.upper].step;
  // A zero or NaN step leaves no sample to compare with, so the point counts as outside.
  if (!(step > 0.0)) return false;
  // Truncation picks the sample at or left of x: with x0 = 0, step 0.05 and x = 3.27, the index is
  // 65.4, giving sample 65 at 3.25.
  const double index = std::trunc((x - c.x0) / step);
  const auto i = static_cast<std::size_t>(std::clamp(index, 0.0, kSampleIntervals));
  // Each pair's upper and lower edges share x0 and step, so one index serves both. Above the tip
  // level p7 the upper edge bounds the point, otherwise the lower.
  if (y > m(7)) return y < edgeSamples[c.upper].level[i];
  return y > edgeSamples[c.lower].level[i];
}

void EyeMask::recordHit(double x, double y) {
  hitPosition.push_back(x);
  hitLevel.push_back(y);
}

std::size_t EyeMask::test(const MaskParameters& m, std::span<const double> position, std::span<const double> level,
                          double unitIntervalPs) {
  hitPosition.clear();
  hitLevel.clear();
  const std::size_t points = std::min(position.size(), level.size());
  for (std::size_t k = 0; k < points; ++k) {
    const double x = position[k];
    const double y = level[k];
    // The negated test also skips NaN positions.
    if (!(x >= 0.0 && x <= unitIntervalPs)) continue;
    if (y > m(11) || y < m(10)) recordHit(x, y);
    if (insidePolygon(m, x, y)) recordHit(x, y);
  }
  return hitPosition.size();
}

}  // namespace kxbert::analysis
