// kxbert restore ADDRESS: replays the configuration the board keeps in its
// memory (after a power cycle) and shows what it re-applied.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common.h"
#include "output.h"

namespace kxbert::tools {
namespace {

// The board memory's numbers of the settings shown.
constexpr std::uint8_t kClockSourceSetting = 0;
constexpr std::uint8_t kLineRateSetting = 1;
constexpr std::uint8_t kPatternSetting = 5;
constexpr std::uint8_t kOutputLevelSetting = 9;
constexpr std::uint8_t kPreEmphasisSetting = 14;
constexpr std::uint8_t kPostEmphasisSetting = 15;

struct RestoreOptions {
  std::string address;
  std::string clockDirectory = kDefaultClockDirectory;
};

std::optional<double> stored(int channel, std::uint8_t setting) {
  double value = 0;
  if (APIMonitor(kInstance, static_cast<std::uint8_t>(channel), setting, &value) == 0 || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

nlohmann::json jsonOf(std::optional<double> value) { return value ? nlohmann::json(*value) : nlohmann::json(); }

// A code or a count the board memory keeps as a double: an integer for a
// script, unless the memory holds something that is not whole.
nlohmann::json wholeJsonOf(std::optional<double> value) {
  if (!value) return nullptr;
  if (std::trunc(*value) == *value && std::abs(*value) < 9.0e15) return static_cast<std::int64_t>(*value);
  return *value;
}

std::string textOf(std::optional<double> value, std::string_view unit) {
  return value ? fmt::format("{:g}{}", *value, unit) : std::string("-");
}

int runRestore(const RestoreOptions& options) {
  const std::string directory = directoryPrefix(options.clockDirectory);
  APIConfigureApplication(kInstance, directory.c_str(), "", "", 0, 0);
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;

  const auto lineRate = stored(0, kLineRateSetting);
  const auto clockSource = stored(0, kClockSourceSetting);
  if (APIRestoreAllConfig(kInstance) == 0) {
    // The other settings are replayed even so; the line rate is what a
    // channel cannot work without.
    reportFailure(
        boardId,
        fmt::format("did not restore its stored configuration (line rate {}, clock source {}, clock files "
                    "in {})",
                    textOf(lineRate, " Gb/s"), textOf(clockSource, ""), directory),
        connectionLost() ? "connection lost" : "the line rate did not come back or a stored setting could not be read");
    return 1;
  }
  reportBoard(boardId);
  report("line rate", textOf(lineRate, " Gb/s"), "line_rate_gbps", jsonOf(lineRate));
  report("clock source", textOf(clockSource, ""), "clock_source", wholeJsonOf(clockSource));
  nlohmann::json channels = nlohmann::json::array();
  for (int c = 0; c < connectedChannelCount(); ++c) {
    const auto pattern = stored(c, kPatternSetting);
    const auto level = stored(c, kOutputLevelSetting);
    const auto pre = stored(c, kPreEmphasisSetting);
    const auto post = stored(c, kPostEmphasisSetting);
    if (jsonOutput()) {
      channels.push_back({{"channel", c},
                          {"pattern", wholeJsonOf(pattern)},
                          {"output_level_mv", jsonOf(level)},
                          {"pre_emphasis_percent", wholeJsonOf(pre)},
                          {"post_emphasis_percent", wholeJsonOf(post)}});
      continue;
    }
    printField(fmt::format("channel {}", c), fmt::format("pattern {}, level {}, emphasis {} / {}", textOf(pattern, ""),
                                                         textOf(level, " mV"), textOf(pre, " %"), textOf(post, " %")));
  }
  if (jsonOutput()) jsonDocument()["channels"] = channels;
  return 0;
}

}  // namespace

void addRestoreCommand(CLI::App& app) {
  auto* command =
      app.add_subcommand("restore", "Replay the configuration the board stored (after a power cycle) and show it");
  auto options = std::make_shared<RestoreOptions>();
  addBoardAddressArgument(*command, options->address);
  command->add_option("--clock-dir", options->clockDirectory, "Directory of the clock files")->capture_default_str();
  addExample(*command, "kxbert restore 192.168.1.10 --clock-dir ./clk");
  command->callback([options] { finishCommand(runRestore(*options)); });
}

}  // namespace kxbert::tools
