// kxbert rate ADDRESS RATE: sets a board's line rate with the configuration
// its model takes, then shows each channel's rate and phase step.
#include <KXBert_API.h>
#include <fmt/format.h>
#include <kxbert/offline.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board_facts.h"
#include "clock_plan.h"
#include "common.h"
#include "exports.h"
#include "output.h"

namespace kxbert::tools {
namespace {

// The 9775's own synthesizer; its clock sources 0 and 1 name the clock chip
// whose dual-rate file a pair of channels is programmed from.
constexpr std::uint32_t kAuxiliaryClockSource = 2;
// The auxiliary synthesizer offers several divider settings for a rate; the
// first suits any board.
constexpr std::uint32_t kFirstAuxiliaryCandidate = 0;
// The pair indices that `configurePairs` visits in this order. A failure on pair 0 stops before
// pair 1 is touched.
constexpr std::int32_t kChannelPairs[] = {0, 1};

// `clockSource` stays optional so that the 9775 can default to its auxiliary source 2 while every
// other model defaults to 0.
struct RateOptions {
  std::string address;
  double lineRateGbps = 0;
  std::optional<std::uint32_t> clockSource;
  std::string clockDirectory = kDefaultClockDirectory;
  bool writeClockFile = false;
  Si5326BoardFacts si5326;
};

// What a configuration did, for the user.
struct Outcome {
  // Stays false on every early return. Each configure function sets it only after its exports
  // succeeded.
  bool configured = false;
  std::string variant;                                      // the export and its clock source
  std::vector<std::pair<std::string, std::string>> fields;  // clock file, frequencies
  std::string failure;                                      // why, when not configured
  // The same for --json: configuration, clock_source, clock_file, and the
  // PLL frequencies of a generated plan.
  nlohmann::json json = nlohmann::json::object();
};

// Every configuration starts from these keys, with both PLL frequencies null. Only the generated
// plan fills them. "existing" is overwritten by the generated-plan path and by `runRate` after it
// writes a file.
nlohmann::json describedConfiguration(const char* exportName, std::uint32_t clockSource,
                                      std::optional<std::string> clockFile) {
  return {{"configuration", exportName},
          {"clock_source", clockSource},
          {"clock_file", clockFile ? nlohmann::json(*clockFile) : nlohmann::json()},
          {"clock_file_origin", clockFile ? nlohmann::json("existing") : nlohmann::json()},
          {"pll_a_mhz", nullptr},
          {"pll_b_mhz", nullptr}};
}

// Called only after an export returned 0. It tells a missing file apart from one that exists but
// was not taken.
std::string describeClockFileFailure(const std::string& path) {
  if (!std::filesystem::exists(path)) return fmt::format("no clock file {}", path);
  return fmt::format("clock file {} could not be used (wrong number of pairs or a malformed line)", path);
}

// The four frequencies are passed by pointer. `foutBert` starts at 0 and `foutDso` at the default
// PLL B, and the figures the export leaves in them are reported on success.
Outcome configureGeneratedPlan(double rate, std::uint32_t clockSource, const std::string& directory) {
  Outcome outcome;
  outcome.variant = fmt::format("APITDALineRateConfigurationBert1B, clock source {}", clockSource);
  // Fout_BERT 0: the library derives the pattern clock from the rate.
  double finBert = kSi5346ReferenceMHz, foutBert = 0, finDso = kSi5346ReferenceMHz, foutDso = kDefaultPllBMHz;
  // Named by the single rate, the form of a single-rate file.
  const std::string path = offline::clockFileName(directory, rate);
  if (exports::APITDALineRateConfigurationBert1B(kInstance, rate, clockSource, &finBert, &foutBert, &finDso,
                                                 &foutDso) == 0) {
    // The failure is narrowed down in order: a missing directory; then a rate the host itself
    // cannot plan, found by calling `planPatternClock` with the same PLL B; and otherwise a plan
    // the board refused.
    if (!offline::isDirectory(directory)) {
      outcome.failure =
          fmt::format("cannot create the clock directory {} (only its last level is created)", directory);
    } else if (!planPatternClock(rate, false, foutDso)) {
      outcome.failure = fmt::format("no Si5346 plan for {} Gb/s; nothing written to {}", rate, path);
    } else {
      outcome.failure = fmt::format("the board did not take the Si5346 plan in {}", path);
    }
    return outcome;
  }
  outcome.configured = true;
  outcome.fields = {{"clock file", fmt::format("{} (generated)", path)},
                    {"PLL A", fmt::format("{} MHz", foutBert)},
                    {"PLL B", fmt::format("{} MHz", foutDso)}};
  outcome.json = describedConfiguration("APITDALineRateConfigurationBert1B", clockSource, path);
  outcome.json["clock_file_origin"] = "generated";
  outcome.json["pll_a_mhz"] = foutBert;
  outcome.json["pll_b_mhz"] = foutDso;
  return outcome;
}

// Always sends pair 0, the same rate for both halves, source 2 and the first divider candidate. No
// clock file is involved, so none is named in the failure or the result.
Outcome configureAuxiliaryClock(double rate) {
  Outcome outcome;
  outcome.variant = fmt::format("APILineRateConfigurationBert79Brv2, clock source {} (auxiliary)", kAuxiliaryClockSource);
  if (exports::APILineRateConfigurationBert79Brv2(kInstance, 0, rate, rate, kAuxiliaryClockSource,
                                                  kFirstAuxiliaryCandidate) == 0) {
    outcome.failure = fmt::format("the auxiliary clock source has no divider for {} Gb/s", rate);
    return outcome;
  }
  outcome.configured = true;
  outcome.fields = {{"clock file", "none (auxiliary clock source)"}};
  outcome.json = describedConfiguration("APILineRateConfigurationBert79Brv2", kAuxiliaryClockSource, std::nullopt);
  return outcome;
}

// Both pairs of channels run at the rate, each pair from its own clock chip.
template <typename ConfigurePair>
Outcome configurePairs(const char* exportName, std::uint32_t clockSource, double rate, const std::string& directory,
                       ConfigurePair configurePair) {
  Outcome outcome;
  outcome.variant = fmt::format("{}, clock source {}", exportName, clockSource);
  // Named by the rate twice, the dual-rate file form, since both halves run at one rate.
  const std::string path = offline::clockFileName(directory, rate, rate);
  for (std::int32_t pair : kChannelPairs) {
    // An export result of 0 is failure. A failure on pair 1 leaves pair 0 already configured at
    // the rate.
    if (configurePair(pair) == 0) {
      outcome.failure = describeClockFileFailure(path);
      return outcome;
    }
  }
  outcome.configured = true;
  outcome.fields = {{"clock file", path}};
  outcome.json = describedConfiguration(exportName, clockSource, path);
  return outcome;
}

// Without `--clock-source` this means source 2. Sources 0 and 1 program both pairs from their
// dual-rate file, and anything above 2 is refused before the board is touched.
Outcome configure9775(double rate, std::optional<std::uint32_t> clockSource, const std::string& directory) {
  const std::uint32_t source = clockSource.value_or(kAuxiliaryClockSource);
  if (source == kAuxiliaryClockSource) return configureAuxiliaryClock(rate);
  if (source > kAuxiliaryClockSource) {
    Outcome refused;
    refused.failure = fmt::format(
        "clock source {}: this board takes 0 or 1 (a clock chip and its dual-rate file) or 2 (its auxiliary clock)",
        source);
    return refused;
  }
  // The lambda captures by reference and is called only within `configurePairs`, while `source`
  // and `rate` are still in scope.
  return configurePairs("APILineRateConfigurationBert79Brv2", source, rate, directory, [&](std::int32_t pair) {
    return exports::APILineRateConfigurationBert79Brv2(kInstance, pair, rate, rate, source, 0);
  });
}

Outcome configure7883(double rate, std::uint32_t clockSource, const std::string& directory) {
  // Its rate registers take the rate in Mb/s, as every Si5326 board's do.
  const std::uint16_t rateValue = offline::rateMbps(rate);
  return configurePairs("APILineRateConfigurationBert79B", clockSource, rate, directory, [&](std::int32_t pair) {
    return exports::APILineRateConfigurationBert79B(kInstance, pair, rate, rate, clockSource, rateValue, rateValue);
  });
}

// Takes no clock source. The JSON records source 1 whatever `--clock-source` was.
Outcome configure8475(double rate, const std::string& directory) {
  Outcome outcome;
  // The board's two groups of four channels could run at two rates; the tool sets one.
  outcome.variant = "APILineRateConfiguration_8475";
  const std::string path = offline::clockFileName(directory, rate, rate);
  if (exports::APILineRateConfiguration_8475(kInstance, rate, rate) == 0) {
    outcome.failure = describeClockFileFailure(path);
    return outcome;
  }
  outcome.configured = true;
  outcome.fields = {{"clock file", path}};
  outcome.json = describedConfiguration("APILineRateConfiguration_8475", 1, path);
  return outcome;
}

Outcome configureGeneral(double rate, std::uint32_t clockSource, const std::string& directory) {
  Outcome outcome;
  outcome.variant = fmt::format("APILineRateConfiguration, clock source {}", clockSource);
  const std::string path = offline::clockFileName(directory, rate);
  if (exports::APILineRateConfiguration(kInstance, rate, clockSource) == 0) {
    outcome.failure = describeClockFileFailure(path);
    return outcome;
  }
  outcome.configured = true;
  outcome.fields = {{"clock file", path}};
  outcome.json = describedConfiguration("APILineRateConfiguration", clockSource, path);
  return outcome;
}

// Only the 9775 receives the raw optional, so it can apply its own default of 2. Every other model
// gets 0 when no source was given. The general model falls out of the switch to the shared call
// below, as would any value not listed.
Outcome configureLineRate(std::uint32_t boardId, double rate, std::optional<std::uint32_t> requestedSource,
                          const std::string& directory) {
  const std::uint32_t clockSource = requestedSource.value_or(0);
  // The library knows which configuration each model takes.
  switch (modelFacts(static_cast<std::int32_t>(boardId)).rateConfiguration) {
    case RateConfiguration::generatedPlan:
      return configureGeneratedPlan(rate, clockSource, directory);
    case RateConfiguration::auxiliaryClock:
      return configure9775(rate, requestedSource, directory);
    case RateConfiguration::dualRateGroups:
      return configure8475(rate, directory);
    case RateConfiguration::pairedClocks:
      return configure7883(rate, clockSource, directory);
    case RateConfiguration::general:
      break;
  }
  return configureGeneral(rate, clockSource, directory);
}

// The rates and steps come from the instance the exports just configured
// (KXBert_ChannelSummary): the library's own figures, not a second
// computation of them.
void printChannels() {
  // In JSON mode only the array is written and nothing is printed, because of the early return.
  const int channelCount = instanceChannelCount();
  if (jsonOutput()) {
    nlohmann::json channels = nlohmann::json::array();
    for (int c = 0; c < channelCount; ++c) {
      const ChannelFacts facts = channelFacts(c);
      channels.push_back({{"channel", c}, {"line_rate_gbps", facts.lineRateGbps}, {"phase_step_ps", facts.phaseStepPs}});
    }
    jsonDocument()["channels"] = channels;
    return;
  }
  for (int c = 0; c < channelCount; ++c) {
    const ChannelFacts facts = channelFacts(c);
    printField(fmt::format("channel {}", c),
               fmt::format("{} Gb/s, phase step {} ps", facts.lineRateGbps, facts.phaseStepPs));
  }
}

// The order matters: the library is given the clock directory before connecting, the clock file is
// planned (and perhaps written) before the configuration that loads it, and results are reported
// only after success.
int runRate(const RateOptions& options) {
  const std::string directory = directoryPrefix(options.clockDirectory);
  // The same directory string is used for planning and writing the file, so the library looks for
  // it where it was written.
  exports::APIConfigureApplication(kInstance, directory.c_str(), "", "", 0, 0);
  const BoardConnection board(options.address);
  if (!board.connected()) {
    reportNoBoard(options.address);
    return kExitNoBoard;
  }
  // Zero from the board-ID read counts as no board, just like a failed connection.
  const std::uint32_t boardId = exports::APIReadBoardID(kInstance);
  if (boardId == 0) {
    reportNoBoard(options.address);
    return kExitNoBoard;
  }

  // The file this configuration loads, planned on the host as `kxbert
  // clockfile --board` plans it; the 1B boards and the 9775's auxiliary
  // clock need none from here.
  const RateConfiguration configuration = modelFacts(static_cast<std::int32_t>(boardId)).rateConfiguration;
  // False for generated plans and for a 9775 on its auxiliary source. For example, a 9775 given
  // `--clock-source 1` loads a file, and one given no source does not.
  const bool loadsAFile = configuration != RateConfiguration::generatedPlan &&
                          !(configuration == RateConfiguration::auxiliaryClock &&
                            options.clockSource.value_or(kAuxiliaryClockSource) == kAuxiliaryClockSource);
  std::string refusal;
  // On refusal, `planBoardClockFile` returns nothing and puts the reason in `refusal`.
  const auto plannedFile = loadsAFile ? planBoardClockFile(static_cast<std::int32_t>(boardId), options.lineRateGbps,
                                                           directory, kDefaultPllBMHz, false, options.si5326, refusal)
                                      : std::nullopt;
  // True only when a plan exists and its file is absent.
  const bool fileMissing = plannedFile && !std::filesystem::exists(plannedFile->path);
  bool fileWritten = false;
  // An existing file is never overwritten: writing happens only when the flag is set, a file is
  // loaded, and that file is missing.
  if (options.writeClockFile && loadsAFile) {
    if (!plannedFile) {
      fmt::print(stderr, "kxbert: board {}: no clock file written: {}\n", boardId, refusal);
      return 1;
    }
    if (fileMissing) {
      // `createDirectory` runs only when the directory does not already exist.
      if (!offline::isDirectory(directory) && !offline::createDirectory(directory)) {
        fmt::print(stderr, "kxbert: cannot create the clock directory {} (only its last level is created)\n",
                   directory);
        return 1;
      }
      if (!writeBoardClockFile(*plannedFile)) {
        fmt::print(stderr, "kxbert: cannot write the clock file {}\n", plannedFile->path);
        return 1;
      }
      fileWritten = true;
    }
  }

  // The configuration runs whether or not a file was written. A file that is still missing then
  // fails inside the export.
  Outcome outcome = configureLineRate(boardId, options.lineRateGbps, options.clockSource, directory);
  if (fileWritten) {
    // Only the clock-file field gets the note and the format written.
    for (auto& [label, value] : outcome.fields) {
      if (label == "clock file") value += " (written by kxbert, " + plannedFile->format + ")";
    }
    outcome.json["clock_file_origin"] = "written by kxbert";
  }
  // A Si5326 plan shows what the chip now makes, which the channels below
  // (the library's figures of the asked rate) cannot.
  const bool showSi5326Plan = fileWritten && plannedFile->si5326;
  if (!outcome.configured) {
    // Suggests `--write-clock-file` only when it would have helped: the file is missing and was
    // not written.
    if (fileMissing && !fileWritten) outcome.failure += "; --write-clock-file writes it";
    // Any configuration also fails when the board stops answering half-way;
    // that says more than a guess at the variant's own reasons.
    const bool stillAnswers = exports::APIReadBoardID(kInstance) == boardId;
    fmt::print(stderr, "kxbert: board {} did not take {} Gb/s: {}\n", boardId, options.lineRateGbps,
               stillAnswers ? outcome.failure : "the board stopped answering");
    return 1;
  }

  reportBoard(boardId);
  report("line rate", fmt::format("{} Gb/s", options.lineRateGbps), "line_rate_gbps", options.lineRateGbps);
  if (jsonOutput()) {
    // Merges the configuration keys into the top-level JSON document beside the board and line
    // rate.
    jsonDocument().update(outcome.json);
  } else {
    printField("variant", outcome.variant);
    for (const auto& [label, value] : outcome.fields) printField(label, value);
  }
  // `fileWritten` implies that `plannedFile` holds a value, so this dereference follows from
  // `showSi5326Plan`.
  if (showSi5326Plan) reportSi5326Plan(*plannedFile->si5326);
  printChannels();
  return 0;
}

}  // namespace

// Wraps the same dispatch for callers outside this file. The clock source is always present here,
// so a 9775 uses exactly the source passed, with no default of 2.
bool configureModelLineRate(std::uint32_t boardId, double lineRateGbps, std::uint32_t clockSource,
                            const std::string& directory, std::string& variant, std::string& failure) {
  const Outcome outcome = configureLineRate(boardId, lineRateGbps, clockSource, directory);
  variant = outcome.variant;
  failure = outcome.failure;
  return outcome.configured;
}

void addRateCommand(CLI::App& app) {
  auto* command = app.add_subcommand("rate", "Set a board's line rate and show each channel's rate and phase step");
  auto options = std::make_shared<RateOptions>();
  addBoardAddressArgument(*command, options->address);
  addLineRateArgument(*command, options->lineRateGbps);
  // Only negative values are refused here. The 9775 refuses values above 2 later, and the other
  // models pass the value on to their exports.
  command->add_option("--clock-source", options->clockSource,
                      "Clock source: 0 by default; on a 9775 2 (its auxiliary clock) by default, 0 or 1 for a "
                      "clock chip's dual-rate file; not used by the 8475")
      ->check(CLI::NonNegativeNumber);
  // The default directory is shown in the help text.
  command->add_option("--clock-dir", options->clockDirectory, "Directory of the clock files")->capture_default_str();
  // Has an effect only for configurations that load a file. It is refused when the host cannot
  // plan the file, for example when a Si5326 board lacks its facts.
  command->add_flag("--write-clock-file", options->writeClockFile,
                    "When the clock file the board loads is missing, plan it on the host and write it first (as "
                    "kxbert clockfile --board does; a Si5326 board also needs --reference-mhz and --ratio)");
  addSi5326FactOptions(*command, options->si5326);
  addExample(*command, "kxbert rate 192.168.1.10 10.3125 --clock-dir ./clk");
  command->callback([options] { finishCommand(runRate(*options)); });
}

}  // namespace kxbert::tools
