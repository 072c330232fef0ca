// A measured jitter tolerance point beside its template, and whether a run
// passes.
#pragma once

#include <vector>

namespace kxbert::jtol {

struct JtolPoint {
  double frequencyHz = 0;
  int code = 0;             // the largest code tolerated (the largest code when beyond)
  bool beyondRange = false; // the link tolerated the stressor's largest amplitude
  double tolerancePs = 0;   // peak-to-peak, at `code`
  double toleranceUi = 0;
  double templateUi = 0;
};

enum class PointVerdict {
  Pass,      // at or above the template
  Fail,      // below it
  NotJudged  // beyond the stressor's range, whose top lies below the template: no figure to compare
};

// measured / template; for a point beyond the range, the stressor's top over
// the template (the margin is at least that).
double marginOf(const JtolPoint& point);

PointVerdict verdictOf(const JtolPoint& point);

// Every judged point at or above the template (and at least one point).
bool runPasses(const std::vector<JtolPoint>& points);

}  // namespace kxbert::jtol
