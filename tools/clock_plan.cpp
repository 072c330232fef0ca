#include "clock_plan.h"

#include "clock/si5346_planner.h"

namespace kxbert::tools {

std::optional<PatternClockPlan> planPatternClock(double lineRateGbps, bool revisionOne, double pllBMHz) {
  const auto divider = clockfile::patternClockDivider(lineRateGbps, revisionOne);
  if (!divider) return std::nullopt;
  double pllAIn = kSi5346ReferenceMHz;
  double pllAOut = lineRateGbps * 1000.0 / *divider;
  double pllBIn = kSi5346ReferenceMHz;
  double pllBOut = pllBMHz;
  SI5346_API planner;
  if (!planner.PlanFrequencies(&pllAIn, &pllAOut, &pllBIn, &pllBOut, 0)) return std::nullopt;

  PatternClockPlan plan{*divider, pllAOut, pllBOut, {}};
  const auto& numbers = planner.registerNumbers();
  const auto& values = planner.registerValues();
  plan.pairs.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size() && i < values.size(); ++i) plan.pairs.push_back({numbers[i], values[i]});
  return plan;
}

}  // namespace kxbert::tools
