// The Si5346 plan the 1B boards are given for a line rate, computed on the
// host as the library computes it when it generates a clock file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

namespace kxbert::tools {

// The clock file a model's loader reads for a line rate, made from the plan
// above: its name, its lines and what it is.
struct BoardClockFile {
  std::string path;
  std::string format;              // for the user: what the board's loader takes
  std::vector<std::string> lines;  // header (if any) and pair lines, each without its "\n"
  std::size_t pairs = 0;
  PatternClockPlan plan;
};

// The file board `boardId` loads for the rate from `directory` (a prefix
// ending in a separator). Nothing, with the reason in `refusal`, when no
// plan can be made for the rate or the board's clock chip is one the
// planner does not plan (the Si5326 boards).
std::optional<BoardClockFile> planBoardClockFile(std::int32_t boardId, double lineRateGbps,
                                                 const std::string& directory, double pllBMHz, bool revisionOne,
                                                 std::string& refusal);

// Writes the file whole; false when it cannot be written.
bool writeBoardClockFile(const BoardClockFile& file);

}  // namespace kxbert::tools
