// The Si5346 plan the 1B boards are given for a line rate, computed on the
// host as the library computes it when it generates a clock file.
#pragma once

#include <optional>
#include <vector>

#include "clock/clock_file.h"

namespace kxbert::tools {

// Both PLLs of the 1B boards' Si5346 run from the board's 50 MHz reference.
inline constexpr double kSi5346ReferenceMHz = 50.0;
// PLL B feeds the sampling path at 100 MHz unless a caller asks otherwise.
inline constexpr double kDefaultPllBMHz = 100.0;

struct PatternClockPlan {
  double patternClockDivider;  // D: PLL A runs at line rate x 1000 / D MHz
  double pllAMHz;              // achieved, as the chip makes it
  double pllBMHz;              // achieved
  std::vector<clockfile::ClockPair> pairs;
};

// Nothing when no divider band covers the rate or the chip cannot make the
// frequencies.
std::optional<PatternClockPlan> planPatternClock(double lineRateGbps, bool revisionOne, double pllBMHz);

}  // namespace kxbert::tools
