#include "clock_plan.h"

#include <fmt/format.h>

#include <fstream>

#include "clock/si5346_planner.h"
#include "kxbert/instance_view.h"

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

namespace {

// The loaders that read a fixed number of pairs after a header: the
// output-select files (379 pairs, 381 on the 7126), whose header selects the
// clock output, and the 8475's dual-rate files (378 pairs).
constexpr std::size_t kOutputSelectPairs = 379;
constexpr std::size_t kLongOutputSelectPairs = 381;
// Header 0: the clock output the board selects by default.
constexpr const char* kOutputSelectHeader = "0";
// A plan shorter than the loader's count is led by writes of the chip's page
// register (0x0001) to page 0, which change no divider.
constexpr clockfile::ClockPair kPagePadding{0x0001, 0};

std::string pairLine(const clockfile::ClockPair& pair) { return fmt::format("{},{}", pair.reg, pair.value); }

}  // namespace

std::optional<BoardClockFile> planBoardClockFile(std::int32_t boardId, double lineRateGbps,
                                                 const std::string& directory, double pllBMHz, bool revisionOne,
                                                 std::string& refusal) {
  const BoardModelView model = boardModel(boardId);
  const RateConfiguration configuration = model.rateConfiguration;
  const bool si5346 = configuration != RateConfiguration::pairedClocks &&
                      (configuration != RateConfiguration::general || model.outputSelectClockFile);
  if (!si5346) {
    const std::string name = configuration == RateConfiguration::pairedClocks
                                 ? clockfile::fileName(directory, lineRateGbps, lineRateGbps)
                                 : clockfile::fileName(directory, lineRateGbps);
    refusal = fmt::format(
        "board {} loads a Si5326 clock file, {}: {} lines of register,value without a header; kxbert plans only "
        "the Si5346, so that file must come with the board's clock files",
        boardId, name, clockfile::kSi5326Pairs);
    return std::nullopt;
  }
  auto plan = planPatternClock(lineRateGbps, revisionOne, pllBMHz);
  if (!plan) {
    refusal =
        clockfile::patternClockDivider(lineRateGbps, revisionOne)
            ? fmt::format("no Si5346 plan for {} Gb/s: the chip cannot make that pattern clock with PLL B at {} MHz",
                          lineRateGbps, pllBMHz)
            : fmt::format(
                  "no Si5346 plan for {} Gb/s: no pattern-clock divider band covers it "
                  "(there is none at exactly 3 Gb/s, nor from 32 Gb/s up)",
                  lineRateGbps);
    return std::nullopt;
  }

  BoardClockFile file;
  std::optional<std::string> header;
  std::size_t pairCount = plan->pairs.size();
  switch (configuration) {
    case RateConfiguration::generatedPlan:
      file.path = clockfile::fileName(directory, lineRateGbps);
      file.format = "Si5346 plan, \"BertOnly\" header, every pair";
      header = clockfile::kGeneratedHeader;
      break;
    case RateConfiguration::dualRateGroups:
      file.path = clockfile::fileName(directory, lineRateGbps, lineRateGbps);
      file.format = fmt::format("Si5346 plan, dual-rate: a header, then {} pairs", clockfile::kSi5346PlanPairs);
      header = clockfile::kGeneratedHeader;
      pairCount = clockfile::kSi5346PlanPairs;
      break;
    case RateConfiguration::auxiliaryClock:
      file.path = clockfile::fileName(directory, lineRateGbps, lineRateGbps);
      file.format = fmt::format("Si5346 plan, dual-rate for clock sources 0 and 1: {} pairs, no header",
                                clockfile::kSi5346PlanPairs);
      pairCount = clockfile::kSi5346PlanPairs;
      break;
    default:
      file.path = clockfile::fileName(directory, lineRateGbps);
      pairCount = model.longOutputSelectClockFile ? kLongOutputSelectPairs : kOutputSelectPairs;
      file.format = fmt::format("Si5346 plan, output select: header {}, then {} pairs", kOutputSelectHeader, pairCount);
      header = kOutputSelectHeader;
      break;
  }
  if (plan->pairs.size() > pairCount) {
    refusal = fmt::format("the Si5346 plan for {} Gb/s has {} pairs, more than the {} board {} loads", lineRateGbps,
                          plan->pairs.size(), pairCount, boardId);
    return std::nullopt;
  }
  if (header) file.lines.push_back(*header);
  for (std::size_t i = plan->pairs.size(); i < pairCount; ++i) file.lines.push_back(pairLine(kPagePadding));
  for (const auto& pair : plan->pairs) file.lines.push_back(pairLine(pair));
  file.pairs = pairCount;
  file.plan = std::move(*plan);
  return file;
}

bool writeBoardClockFile(const BoardClockFile& file) {
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : file.lines) out << line << '\n';
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace kxbert::tools
