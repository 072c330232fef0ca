// kxbert restore ADDRESS: replays the configuration the board keeps in its
// memory (after a power cycle) and shows every setting it replayed.
#include <KXBert_API.h>
#include <fmt/format.h>
#include <kxbert/offline.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "board_facts.h"
#include "common.h"
#include "exports.h"
#include "output.h"
#include "stored_settings.h"

namespace kxbert::tools {
namespace {

constexpr std::uint8_t kClockSourceSetting = 0;
constexpr std::uint8_t kLineRateSetting = 1;
// Pair lines of the general configuration's clock files.
constexpr std::size_t kSi5326Pairs = 45;
constexpr std::size_t kOutputSelectPairs = 379;
constexpr std::size_t kLongOutputSelectPairs = 381;

struct RestoreOptions {
  std::string address;
  std::string clockDirectory = kDefaultClockDirectory;
};

// The restore brings the line rate back with the general configuration,
// whatever the model's own: the file it opens is named by the rate alone,
// in the general configuration's form. Nothing when the file is there and
// has that form's number of pair lines.
std::optional<std::string> clockFileProblem(const ModelFacts& model, const std::string& directory, double rate) {
  const std::string path = offline::clockFileName(directory, rate);
  const std::size_t pairs = model.outputSelectClockFile
                                ? (model.longOutputSelectClockFile ? kLongOutputSelectPairs : kOutputSelectPairs)
                                : kSi5326Pairs;
  const std::string form =
      model.outputSelectClockFile
          ? fmt::format("a Si5346 output-select plan: a header, then {} lines of register,value", pairs)
          : fmt::format("a Si5326 file: {} lines of register,value without a header", pairs);
  if (!std::filesystem::exists(path)) {
    return fmt::format("the restore loads the line rate from the clock file {} ({}), which does not exist", path,
                       form);
  }
  std::ifstream file(path);
  std::string line;
  std::size_t lines = 0;
  bool generatedPlan = false;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines == 0 && line == "BertOnly") generatedPlan = true;
    if (!line.empty()) ++lines;
  }
  const std::size_t expected = pairs + (model.outputSelectClockFile ? 1 : 0);
  if (!generatedPlan && lines == expected) return std::nullopt;
  return fmt::format("the restore loads the line rate from the clock file {}, which is not {}{}", path, form,
                     generatedPlan ? " (it holds the generated Si5346 plan kxbert rate writes for this board)" : "");
}

int runRestore(const RestoreOptions& options) {
  const std::string directory = directoryPrefix(options.clockDirectory);
  exports::APIConfigureApplication(kInstance, directory.c_str(), "", "", 0, 0);
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  const ModelFacts model = modelFacts(static_cast<std::int32_t>(boardId));

  // What the restore replays, read before it runs (the replay stores the
  // same values again).
  struct Shown {
    StoredSettingRow row;
    std::optional<double> value;
  };
  std::vector<Shown> boardWide;
  for (const auto& row : restoredBoardSettings()) boardWide.push_back({row, storedSetting(0, row.number)});
  std::vector<std::vector<Shown>> channels;
  for (int c = 0; c < model.restoredChannels; ++c) {
    const bool user = isUserPattern(storedSetting(c, 5));
    std::vector<Shown> shown;
    for (const auto& row : restoredChannelSettings(model, user)) shown.push_back({row, storedSetting(c, row.number)});
    channels.push_back(std::move(shown));
  }

  const auto lineRate = storedSetting(0, kLineRateSetting);
  const auto clockSource = storedSetting(0, kClockSourceSetting);
  const bool restored = exports::APIRestoreAllConfig(kInstance) != 0;
  // The restore sets the rate with the general configuration, which cannot
  // set it on a model that takes another (a generated plan, an auxiliary
  // clock, dual-rate files): there the rate is replayed as kxbert rate sets
  // it, and the restore counts as done when that and every stored setting
  // came back.
  std::string modelVariant;
  if (model.rateConfiguration != RateConfiguration::general && !connectionLost() && lineRate && *lineRate > 0) {
    std::string failure;
    const auto source = static_cast<std::uint32_t>(clockSource && *clockSource > 0 ? *clockSource : 0);
    if (!configureModelLineRate(boardId, *lineRate, source, directory, modelVariant, failure)) {
      fmt::print(stderr, "kxbert: board {} did not restore its stored configuration: its line rate {:g} Gb/s did "
                 "not come back through {}: {}\n",
                 boardId, *lineRate, modelVariant.empty() ? std::string("its rate configuration") : modelVariant,
                 failure);
      return 1;
    }
    bool everyRead = lineRate && clockSource;
    for (const auto& shown : boardWide) everyRead = everyRead && shown.value.has_value();
    for (const auto& channel : channels) {
      for (const auto& shown : channel) everyRead = everyRead && shown.value.has_value();
    }
    if (!everyRead) {
      fmt::print(stderr, "kxbert: board {} did not restore its stored configuration: a stored setting could not "
                 "be read\n", boardId);
      return 1;
    }
  } else if (!restored) {
    // The other settings are replayed even so; the line rate is what a
    // channel cannot work without.
    std::string why;
    if (connectionLost()) {
      why = "connection lost";
    } else if (!lineRate || *lineRate <= 0) {
      why = "the board stored no line rate";
    } else if (const auto problem = clockFileProblem(model, directory, *lineRate)) {
      why = *problem;
    } else {
      why = fmt::format("the line rate {:g} Gb/s (clock source {}) did not come back, or a stored setting could not "
                        "be read",
                        *lineRate, clockSource ? fmt::format("{:g}", *clockSource) : std::string("-"));
    }
    fmt::print(stderr, "kxbert: board {} did not restore its stored configuration: {}\n", boardId, why);
    return 1;
  }
  reportBoard(boardId);
  for (const auto& [row, value] : boardWide) report(row.label, storedText(value, row), row.key, storedJson(value, row));
  if (!modelVariant.empty()) report("rate configuration", modelVariant, "rate_configuration", modelVariant);
  nlohmann::json channelDocuments = nlohmann::json::array();
  for (std::size_t c = 0; c < channels.size(); ++c) {
    if (jsonOutput()) {
      nlohmann::json document{{"channel", c}};
      for (const auto& [row, value] : channels[c]) document[row.key] = storedJson(value, row);
      channelDocuments.push_back(document);
      continue;
    }
    std::string text;
    for (const auto& [row, value] : channels[c]) {
      text += fmt::format("{}{} {}", text.empty() ? "" : ", ", row.label, storedText(value, row));
    }
    printField(fmt::format("channel {}", c), text);
  }
  if (jsonOutput()) jsonDocument()["channels"] = channelDocuments;
  return 0;
}

}  // namespace

void addRestoreCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "restore", "Replay the configuration the board stored (after a power cycle) and show every setting replayed");
  auto options = std::make_shared<RestoreOptions>();
  addBoardAddressArgument(*command, options->address);
  command->add_option("--clock-dir", options->clockDirectory, "Directory of the clock files")->capture_default_str();
  addExample(*command, "kxbert restore 192.168.1.10 --clock-dir ./clk");
  command->callback([options] { finishCommand(runRestore(*options)); });
}

}  // namespace kxbert::tools
