// kxbert clockfile RATE: a clock file for a line rate, computed on the host
// without a board, in the form and under the name a board's clock file
// loader looks for: a Si5346 plan for the 1B boards (and, with --board, the
// other Si5346 boards), a Si5326 plan for the boards with that chip.
#include <fmt/format.h>
#include <kxbert/offline.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "clock_plan.h"
#include "common.h"
#include "output.h"

namespace kxbert::tools {
namespace {

struct ClockFileOptions {
  double lineRateGbps = 0;
  std::string directory = kDefaultClockDirectory;
  double pllBMHz = kDefaultPllBMHz;
  bool revisionOne = false;
  std::optional<std::int32_t> boardId;
  Si5326BoardFacts si5326;
};

// The file a named board's loader reads, planned and written as that board takes it.
// The plan's frequencies. Shortest form that reads back as the same double:
// a board's chip makes exactly this frequency, and a user comparing it needs
// every digit.
template <typename Divider>
void reportPlan(double pllAMHz, double pllBMHz, Divider patternClockDivider, double lineRateGbps) {
  report("PLL A", fmt::format("{} MHz (pattern clock, {} Gb/s / {})", pllAMHz, lineRateGbps, patternClockDivider),
         "pll_a_mhz", pllAMHz);
  if (jsonOutput()) jsonDocument()["pattern_clock_divider"] = patternClockDivider;
  report("PLL B", fmt::format("{} MHz", pllBMHz), "pll_b_mhz", pllBMHz);
}

int runBoardClockFile(const ClockFileOptions& options) {
  const std::string directory = directoryPrefix(options.directory);
  std::string refusal;
  const auto file = planBoardClockFile(*options.boardId, options.lineRateGbps, directory, options.pllBMHz,
                                       options.revisionOne, options.si5326, refusal);
  if (!file) {
    fmt::print(stderr, "kxbert: {}\n", refusal);
    return 1;
  }
  if (!offline::isDirectory(directory) && !offline::createDirectory(directory)) {
    fmt::print(stderr, "kxbert: cannot create the clock directory {} (only its last level is created)\n", directory);
    return 1;
  }
  if (!writeBoardClockFile(*file)) {
    fmt::print(stderr, "kxbert: cannot write the clock file {}\n", file->path);
    return 1;
  }
  report("clock file", file->path, "clock_file", file->path);
  report("board id", fmt::format("{}", *options.boardId), "board_id", *options.boardId);
  report("format", file->format, "format", file->format);
  report("pairs", fmt::format("{}", file->pairs), "pairs", file->pairs);
  if (file->si5326) {
    reportSi5326Plan(*file->si5326);
    return 0;
  }
  reportPlan(file->plan.pllAMHz, file->plan.pllBMHz, file->plan.patternClockDivider, options.lineRateGbps);
  return 0;
}

int runClockFile(const ClockFileOptions& options) {
  if (options.boardId) return runBoardClockFile(options);
  // Planned before anything touches the disk: a rate with no plan leaves no trace.
  const auto plan = planPatternClock(options.lineRateGbps, options.revisionOne, options.pllBMHz);
  if (!plan) {
    if (!offline::patternClockDivider(options.lineRateGbps, options.revisionOne)) {
      fmt::print(stderr, "kxbert: no Si5346 plan for {} Gb/s: no pattern-clock divider band covers it "
                         "(there is none at exactly 3 Gb/s, nor from 32 Gb/s up)\n", options.lineRateGbps);
    } else {
      fmt::print(stderr, "kxbert: no Si5346 plan for {} Gb/s: the chip cannot make that pattern clock with PLL B "
                         "at {} MHz\n", options.lineRateGbps, options.pllBMHz);
    }
    return 1;
  }

  const std::string directory = directoryPrefix(options.directory);
  // Like the library, only the last level of the directory is created.
  if (!offline::isDirectory(directory) && !offline::createDirectory(directory)) {
    fmt::print(stderr, "kxbert: cannot create the clock directory {} (only its last level is created)\n", directory);
    return 1;
  }
  const std::string path = offline::clockFileName(directory, options.lineRateGbps);
  if (!offline::writeGeneratedClockFile(path, plan->pairs)) {
    fmt::print(stderr, "kxbert: cannot write the clock file {}\n", path);
    return 1;
  }

  report("clock file", path, "clock_file", path);
  report("pairs", fmt::format("{}", plan->pairs.size()), "pairs", plan->pairs.size());
  reportPlan(plan->pllAMHz, plan->pllBMHz, plan->patternClockDivider, options.lineRateGbps);
  return 0;
}

}  // namespace

void addClockFileCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "clockfile", "Write the clock file of a board for a line rate, offline (a 1B board's without --board)");
  auto options = std::make_shared<ClockFileOptions>();
  addLineRateArgument(*command, options->lineRateGbps);
  command->add_option("--dir", options->directory, "Directory of the clock file; one missing level is created")
      ->capture_default_str();
  command->add_option("--dso-mhz", options->pllBMHz, "Output of PLL B in MHz")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  command->add_flag("--revision-one", options->revisionOne,
                    "Plan for a 1B board of revision 1, whose pattern clock divides by 64 up to 16 Gb/s");
  command
      ->add_option("--board", options->boardId,
                   "Board id: write the file that model's loader reads (output-select and dual-rate Si5346 "
                   "files, Si5326 files); without it, a 1B board's file")
      ->check(CLI::Range(1, 65535));
  addSi5326FactOptions(*command, options->si5326);
  command->callback([options] { finishCommand(runClockFile(*options)); });
}

}  // namespace kxbert::tools
