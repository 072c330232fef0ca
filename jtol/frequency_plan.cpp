/*
 * Builds the rising frequency list from the clipped range's two ends, the template breakpoints
 * inside it, and a log grid of pointsPerDecade points a decade, dropping grid points within 1 % of
 * any breakpoint.
 */
#include "frequency_plan.h"

#include <algorithm>
#include <cmath>

namespace kxbert::jtol {
namespace {

// Points this close (relative) to a breakpoint or to each other are one.
constexpr double kMergeRatio = 1.01;

}  // namespace

std::vector<double> frequencyPlan(const JtolTemplate& jtolTemplate, unsigned pointsPerDecade,
                                  FrequencyRange range) {
  const double low =
      std::max({range.lowestHz, jtolTemplate.points.empty() ? 0.0 : jtolTemplate.points.front().frequencyHz, 1.0});
  const double high = std::floor(range.highestHz);
  if (pointsPerDecade == 0 || !(high >= low)) return {};

  std::vector<double> breakpoints{std::round(low), high};
  for (const auto& point : jtolTemplate.points) {
    if (point.frequencyHz >= low && point.frequencyHz <= high) breakpoints.push_back(std::round(point.frequencyHz));
  }
  std::vector<double> grid;
  // The 1e-9 slack keeps rounding noise at an exact grid value, such as log10(1000) * 10 = 30,
  // from moving the first or last index past it.
  const auto first = static_cast<long>(std::ceil(std::log10(low) * pointsPerDecade - 1e-9));
  const auto last = static_cast<long>(std::floor(std::log10(high) * pointsPerDecade + 1e-9));
  for (long i = first; i <= last; ++i) grid.push_back(std::round(std::pow(10.0, static_cast<double>(i) / pointsPerDecade)));

  // Only grid points are tested against breakpoints: with K = 10 and a breakpoint at 1000 Hz, the
  // grid's 1000 is dropped (ratio 1 < 1.01) while 1259 stays.
  const auto nearBreakpoint = [&](double f) {
    return std::any_of(breakpoints.begin(), breakpoints.end(),
                       [&](double b) { return std::max(f, b) < kMergeRatio * std::min(f, b); });
  };
  std::vector<double> plan = breakpoints;
  for (const double f : grid) {
    if (f >= low && f <= high && !nearBreakpoint(f)) plan.push_back(f);
  }
  std::sort(plan.begin(), plan.end());
  plan.erase(std::unique(plan.begin(), plan.end()), plan.end());
  return plan;
}

}  // namespace kxbert::jtol
