/*
 * Turns measured points into margins and verdicts; a run fails only through a judged point below
 * its template.
 */
#include "margins.h"

#include <algorithm>

namespace kxbert::jtol {

double marginOf(const JtolPoint& point) {
  // A template of 0 UI gives a margin of 0 rather than a division by zero.
  return point.templateUi > 0 ? point.toleranceUi / point.templateUi : 0;
}

PointVerdict verdictOf(const JtolPoint& point) {
  if (point.toleranceUi >= point.templateUi) return PointVerdict::Pass;
  return point.beyondRange ? PointVerdict::NotJudged : PointVerdict::Fail;
}

bool runPasses(const std::vector<JtolPoint>& points) {
  return !points.empty() &&
         std::none_of(points.begin(), points.end(), [](const JtolPoint& p) { return verdictOf(p) == PointVerdict::Fail; });
}

}  // namespace kxbert::jtol
