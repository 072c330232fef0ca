// The Si5346 plan the 1B boards are given for a line rate, computed on the
// host as the library computes it when it generates a clock file.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kxbert/offline.h>

namespace kxbert::tools {

// Both PLLs of the 1B boards' Si5346 run from the board's 50 MHz reference.
inline constexpr double kSi5346ReferenceMHz = 50.0;
// PLL B feeds the sampling path at 100 MHz unless a caller asks otherwise.
inline constexpr double kDefaultPllBMHz = 100.0;

struct PatternClockPlan {
  double patternClockDivider;  // D: PLL A runs at line rate x 1000 / D MHz
  double pllAMHz;              // achieved, as the chip makes it
  double pllBMHz;              // achieved
  std::vector<offline::ClockPair> pairs;
};

// Nothing when no divider band covers the rate or the chip cannot make the
// frequencies.
std::optional<PatternClockPlan> planPatternClock(double lineRateGbps, bool revisionOne, double pllBMHz);

}  // namespace kxbert::tools

namespace kxbert::tools {

// What a Si5326 board does with its chip, which the chip cannot tell: the
// reference it feeds the chip (MHz) and the ratio of line rate to the chip's
// output. Both come from the user; nothing is assumed for a real board.
struct Si5326BoardFacts {
  std::optional<double> referenceMHz;
  std::optional<double> ratio;
};

// A Si5326 plan for a line rate (CKOUT1) and, on the paired boards, a second
// one (CKOUT2); the asked outputs are the rates over the ratio.
struct Si5326ClockPlan {
  offline::Si5326Plan plan;
  double ratio = 0;
};

// Nothing, with the reason in `refusal`, when a fact is missing or out of
// range or the chip cannot make the outputs.
std::optional<Si5326ClockPlan> planSi5326Clock(double rateAGbps, std::optional<double> rateBGbps,
                                               const Si5326BoardFacts& facts, std::string& refusal);

// The clock file a model's loader reads for a line rate, made from the plan
// above (a Si5346 board) or from a Si5326 plan: its name, its lines and what
// it is.
struct BoardClockFile {
  std::string path;
  std::string format;              // for the user: what the board's loader takes
  std::vector<std::string> lines;  // header (if any) and pair lines, each without its "\n"
  std::size_t pairs = 0;
  PatternClockPlan plan;                   // a Si5346 board's
  std::optional<Si5326ClockPlan> si5326;  // a Si5326 board's
};

// The file board `boardId` loads for the rate from `directory` (a prefix
// ending in a separator); a paired board's file runs both channels of a pair
// at the rate. Nothing, with the reason in `refusal`, when no plan can be
// made for the rate, or a Si5326 board's facts are not given.
std::optional<BoardClockFile> planBoardClockFile(std::int32_t boardId, double lineRateGbps,
                                                 const std::string& directory, double pllBMHz, bool revisionOne,
                                                 const Si5326BoardFacts& facts, std::string& refusal);

// --reference-mhz and --ratio, the facts of a Si5326 board.
void addSi5326FactOptions(CLI::App& command, Si5326BoardFacts& facts);

// Prints a Si5326 plan: the reference, the dividers, f3, f_osc and both
// outputs with the line rates they give and their error from the asked ones.
void reportSi5326Plan(const Si5326ClockPlan& plan);

// Writes the file whole; false when it cannot be written.
bool writeBoardClockFile(const BoardClockFile& file);

}  // namespace kxbert::tools
