/*
 * Turns a line rate into the clock file that a board's loader reads. The model's facts decide
 * between a Si5326 plan and a Si5346 plan, the offline planner computes it, and the plan's pairs
 * are laid out with the header and pair count that model's loader expects. Each refusal comes back
 * as text through a string reference, together with an empty optional. A built BoardClockFile goes
 * to writeBoardClockFile, which writes its lines in order; reportSi5326Plan prints a Si5326 plan
 * field by field.
 */
#include "clock_plan.h"

#include <fmt/format.h>

#include <fstream>
#include <string_view>

#include "board_facts.h"
#include "common.h"
#include "output.h"

namespace kxbert::tools {

// PLL A is asked for the rate in MHz over the band's divider D: with D = 4, 25 Gb/s asks for 25000
// / 4 = 6250 MHz. Both PLL inputs take the 50 MHz reference.
std::optional<PatternClockPlan> planPatternClock(double lineRateGbps, bool revisionOne, double pllBMHz) {
  const auto divider = offline::patternClockDivider(lineRateGbps, revisionOne);
  if (!divider) return std::nullopt;
  auto plan = offline::planSi5346(kSi5346ReferenceMHz, lineRateGbps * 1000.0 / *divider, kSi5346ReferenceMHz, pllBMHz);
  if (!plan) return std::nullopt;
  return PatternClockPlan{*divider, plan->pllAMHz, plan->pllBMHz, std::move(plan->pairs)};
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
constexpr offline::ClockPair kPagePadding{0x0001, 0};

// Register and value are written in decimal: register 11 with value 192 gives "11,192".
std::string pairLine(const offline::ClockPair& pair) { return fmt::format("{},{}", pair.reg, pair.value); }

}  // namespace

std::optional<Si5326ClockPlan> planSi5326Clock(double rateAGbps, std::optional<double> rateBGbps,
                                               const Si5326BoardFacts& facts, std::string& refusal) {
  // If either fact is missing, the call refuses before any planning, and the message names both
  // options.
  if (!facts.referenceMHz || !facts.ratio) {
    refusal =
        "the reference the board feeds its Si5326 and the ratio of line rate to the chip's output are facts of the "
        "board: give them with --reference-mhz F and --ratio K (an emulated board states its own, see sim/README.md)";
    return std::nullopt;
  }
  // The planner's plan is used only when its refusal is none. Every other case gets a message
  // naming the figure at fault.
  auto outcome = offline::planSi5326(*facts.referenceMHz, *facts.ratio, rateAGbps, rateBGbps);
  switch (outcome.refusal) {
    case offline::Si5326Refusal::none:
      break;
    case offline::Si5326Refusal::reference:
      refusal = fmt::format("reference {} MHz: the Si5326 takes 0.002 to 710 MHz", *facts.referenceMHz);
      return std::nullopt;
    case offline::Si5326Refusal::ratio:
      refusal = fmt::format("ratio {}: the line rate is K times the chip's output, K above 0 and at most 1000",
                            *facts.ratio);
      return std::nullopt;
    case offline::Si5326Refusal::notARate:
      refusal = fmt::format("no Si5326 plan for {} Gb/s: not a line rate", rateAGbps);
      return std::nullopt;
    case offline::Si5326Refusal::noDividers:
      refusal = fmt::format(
          "no Si5326 plan for {} Gb/s: the chip cannot make {} MHz from {} MHz (its oscillator runs at 4.85 to "
          "5.67 GHz, divided by 4 to 11 and then 1 or an even number)",
          rateAGbps, outcome.askedOutput1MHz, *facts.referenceMHz);
      return std::nullopt;
  }
  // No refusal but no plan still gives nothing, and refusal is left as it was.
  if (!outcome.plan) return std::nullopt;
  return Si5326ClockPlan{std::move(*outcome.plan), *facts.ratio};
}

std::optional<BoardClockFile> planBoardClockFile(std::int32_t boardId, double lineRateGbps,
                                                 const std::string& directory, double pllBMHz, bool revisionOne,
                                                 const Si5326BoardFacts& facts, std::string& refusal) {
  const ModelFacts model = modelFacts(boardId);
  const RateConfiguration configuration = model.rateConfiguration;
  // A Si5346 plan serves every configuration except pairedClocks; general uses it only when the
  // model loads an output-select file. Those two remaining cases take the Si5326.
  const bool si5346 = configuration != RateConfiguration::pairedClocks &&
                      (configuration != RateConfiguration::general || model.outputSelectClockFile);
  if (!si5346) {
    // The paired boards' file runs both channels of a pair: CKOUT1 and
    // CKOUT2 at the rate.
    const bool paired = configuration == RateConfiguration::pairedClocks;
    // A paired board asks CKOUT2 for the same rate as CKOUT1; any other board asks only for
    // CKOUT1.
    auto plan = planSi5326Clock(lineRateGbps, paired ? std::optional(lineRateGbps) : std::nullopt, facts, refusal);
    if (!plan) {
      // The format reads the inner reason before the assignment replaces it, so the message wraps
      // that reason with the board id.
      refusal = fmt::format("board {} loads a Si5326 clock file: {}", boardId, refusal);
      return std::nullopt;
    }
    BoardClockFile file;
    file.path = paired ? offline::clockFileName(directory, lineRateGbps, lineRateGbps)
                       : offline::clockFileName(directory, lineRateGbps);
    file.format = fmt::format("Si5326 plan: {} pairs, no header", offline::kSi5326Pairs);
    for (const auto& pair : plan->plan.pairs) file.lines.push_back(pairLine(pair));
    // The Si5326 file has no header, so its pair count equals its line count.
    file.pairs = file.lines.size();
    file.si5326 = std::move(*plan);
    return file;
  }
  auto plan = planPatternClock(lineRateGbps, revisionOne, pllBMHz);
  if (!plan) {
    // The divider is asked again only to tell which step failed: no band covering the rate, or the
    // chip unable to make the frequencies.
    refusal =
        offline::patternClockDivider(lineRateGbps, revisionOne)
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
  // pairCount starts at the plan's own size, which generatedPlan keeps because it writes every
  // pair.
  std::size_t pairCount = plan->pairs.size();
  switch (configuration) {
    case RateConfiguration::generatedPlan:
      file.path = offline::clockFileName(directory, lineRateGbps);
      file.format = "Si5346 plan, \"BertOnly\" header, every pair";
      header = offline::kGeneratedHeader;
      break;
    case RateConfiguration::dualRateGroups:
      file.path = offline::clockFileName(directory, lineRateGbps, lineRateGbps);
      file.format = fmt::format("Si5346 plan, dual-rate: a header, then {} pairs", offline::kSi5346PlanPairs);
      header = offline::kGeneratedHeader;
      pairCount = offline::kSi5346PlanPairs;
      break;
    case RateConfiguration::auxiliaryClock:
      file.path = offline::clockFileName(directory, lineRateGbps, lineRateGbps);
      file.format = fmt::format("Si5346 plan, dual-rate for clock sources 0 and 1: {} pairs, no header",
                                offline::kSi5346PlanPairs);
      pairCount = offline::kSi5346PlanPairs;
      break;
    // Only a general model with an output-select file reaches this case, since the other general
    // and paired models left through the Si5326 branch.
    default:
      file.path = offline::clockFileName(directory, lineRateGbps);
      pairCount = model.longOutputSelectClockFile ? kLongOutputSelectPairs : kOutputSelectPairs;
      file.format = fmt::format("Si5346 plan, output select: header {}, then {} pairs", kOutputSelectHeader, pairCount);
      header = kOutputSelectHeader;
      break;
  }
  // A plan longer than the loader's count is refused, not cut short.
  if (plan->pairs.size() > pairCount) {
    refusal = fmt::format("the Si5346 plan for {} Gb/s has {} pairs, more than the {} board {} loads", lineRateGbps,
                          plan->pairs.size(), pairCount, boardId);
    return std::nullopt;
  }
  if (header) file.lines.push_back(*header);
  // Padding comes after the header and before the plan, so the plan's own writes come last: a
  // 370-pair plan in a 379-pair file gets 9 padding lines.
  for (std::size_t i = plan->pairs.size(); i < pairCount; ++i) file.lines.push_back(pairLine(kPagePadding));
  for (const auto& pair : plan->pairs) file.lines.push_back(pairLine(pair));
  // file.pairs counts pairs only, never the header.
  file.pairs = pairCount;
  file.plan = std::move(*plan);
  return file;
}

namespace {

// Every digit when the value is a terminating decimal (as the planner's
// exact plans are), otherwise 12 significant digits and a note.
std::string decimalText(const offline::ExactFigure& value, std::string_view unit) {
  // A '/' in the exact text marks a fraction: "1/3" prints as 0.333333333333 with the note.
  if (value.text.find('/') == std::string::npos) return fmt::format("{} {}", value.text, unit);
  return fmt::format("{:.12g} {} (rounded)", value.value, unit);
}

std::string megahertzText(const offline::ExactFigure& mhz) { return decimalText(mhz, "MHz"); }

// Exactly zero prints "exact"; anything else prints signed with three decimals, so 2.5e-7 gives
// "error +2.500e-07".
std::string errorText(double error) { return error == 0 ? "exact" : fmt::format("error {:+.3e}", error); }

}  // namespace

void addSi5326FactOptions(CLI::App& command, Si5326BoardFacts& facts) {
  command
      .add_option("--reference-mhz", facts.referenceMHz,
                  "A Si5326 board's reference at the chip's input in MHz (a fact of the board; no default)")
      ->check(CLI::PositiveNumber);
  command
      .add_option("--ratio", facts.ratio,
                  "A Si5326 board's line rate over its chip's output: the line rate is K times the output (a fact "
                  "of the board; no default)")
      ->check(CLI::PositiveNumber);
}

// Each report call gives a text for people and a keyed value for machines. The two outputs share
// one loop over a small table of references into the plan, which stays valid while c lives.
void reportSi5326Plan(const Si5326ClockPlan& c) {
  const offline::Si5326Dividers& d = c.plan.dividers;
  const offline::Si5326Plan& f = c.plan;
  report("reference", fmt::format("{} (CKIN1)", megahertzText(f.inputMHz)), "reference_mhz", f.inputMHz.value);
  report("ratio", fmt::format("line rate = {} x chip output", c.ratio), "ratio", c.ratio);
  // n32 appears only among the keyed values, not in the text line.
  report("dividers",
         fmt::format("N31 {}, N2_HS {}, N2_LS {}, N1_HS {}, NC1_LS {}, NC2_LS {}", d.n31, d.n2HighSpeed, d.n2LowSpeed,
                     d.n1HighSpeed, d.nc1LowSpeed, d.nc2LowSpeed),
         "dividers",
         {{"n31", d.n31}, {"n32", d.n32}, {"n2_hs", d.n2HighSpeed}, {"n2_ls", d.n2LowSpeed}, {"n1_hs", d.n1HighSpeed},
          {"nc1_ls", d.nc1LowSpeed}, {"nc2_ls", d.nc2LowSpeed}});
  report("f3", megahertzText(f.phaseDetectorMHz), "f3_mhz", f.phaseDetectorMHz.value);
  report("f_osc", megahertzText(f.oscillatorMHz), "f_osc_mhz", f.oscillatorMHz.value);
  const struct {
    const char* label;
    const char* key;
    const offline::ExactFigure& mhz;
    const offline::ExactFigure& rateGbps;
    double error;
  } outputs[] = {{"CKOUT1", "ckout1", f.output1MHz, f.output1RateGbps, f.output1Error},
                 {"CKOUT2", "ckout2", f.output2MHz, f.output2RateGbps, f.output2Error}};
  for (const auto& o : outputs) {
    report(o.label,
           fmt::format("{}, line rate {}, {}", megahertzText(o.mhz), decimalText(o.rateGbps, "Gb/s"),
                       errorText(o.error)),
           o.key,
           {{"frequency_mhz", o.mhz.value}, {"line_rate_gbps", o.rateGbps.value}, {"relative_error", o.error}});
  }
}

bool writeBoardClockFile(const BoardClockFile& file) {
  // trunc replaces any earlier file, and binary keeps each line end a bare "\n" on Windows.
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : file.lines) out << line << '\n';
  // Flushing before the state check makes a failed buffered write show in the stream; the file
  // closes when out leaves scope.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace kxbert::tools
