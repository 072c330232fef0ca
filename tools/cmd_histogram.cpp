// kxbert histogram ADDRESS --channel N [--plot FILE]: a PAM4 channel's level
// histogram, the four levels found in it and the board's signal-to-noise
// figure, with a picture of the histogram.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "exports.h"
#include "output.h"
#include "plot.h"
#include "progress.h"

namespace kxbert::tools {
namespace {

constexpr std::size_t kHistogramBins = 160;
constexpr std::size_t kPam4Levels = 4;
// Enough rounds for the level centres to settle on four well separated peaks.
constexpr int kLevelRefinements = 32;
// The board answers 0xFFFF tenths of a dB when it measured no noise at all.
constexpr double kSnrSentinelDb = 6553.5;
// The outer levels sit at -3 and +3 histogram units: the swing spans six.
constexpr double kSwingUnits = 6.0;
constexpr std::uint8_t kOutputLevelSetting = 9;

struct HistogramOptions {
  std::string address;
  int channel = 0;
  std::string plotFile;
};

using Bins = std::array<double, kHistogramBins>;

// The four level centres: each bin goes to the nearest centre and each
// centre to the count-weighted mean of its bins, starting from the count's
// quantiles at 1/8, 3/8, 5/8 and 7/8.
std::array<double, kPam4Levels> levelCentres(const Bins& level, const Bins& count, double total) {
  std::array<double, kPam4Levels> centre{};
  double seen = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < kHistogramBins && next < kPam4Levels; ++i) {
    seen += std::max(count[i], 0.0);
    while (next < kPam4Levels && seen >= total * (2.0 * static_cast<double>(next) + 1.0) / 8.0) centre[next++] = level[i];
  }
  for (int round = 0; round < kLevelRefinements; ++round) {
    std::array<double, kPam4Levels> weighted{};
    std::array<double, kPam4Levels> weight{};
    for (std::size_t i = 0; i < kHistogramBins; ++i) {
      std::size_t nearest = 0;
      for (std::size_t k = 1; k < kPam4Levels; ++k) {
        if (std::abs(level[i] - centre[k]) < std::abs(level[i] - centre[nearest])) nearest = k;
      }
      weighted[nearest] += std::max(count[i], 0.0) * level[i];
      weight[nearest] += std::max(count[i], 0.0);
    }
    for (std::size_t k = 0; k < kPam4Levels; ++k) {
      if (weight[k] > 0) centre[k] = weighted[k] / weight[k];
    }
  }
  return centre;
}

// mV per histogram unit from the channel's output swing as the board stored
// it; nothing without one.
std::optional<double> mvPerUnit(int channel) {
  double swingMv = 0;
  if (exports::APIMonitor(kInstance, static_cast<std::uint8_t>(channel), kOutputLevelSetting, &swingMv) == 0 ||
      !std::isfinite(swingMv) || swingMv <= 0) {
    return std::nullopt;
  }
  return swingMv / kSwingUnits;
}

bool drawHistogram(const HistogramOptions& options, const Bins& level, const Bins& count, std::uint32_t boardId,
                   std::optional<double> unitMv) {
  const auto workspace = openPlotWorkspace(options.plotFile);
  if (!workspace) return false;
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < kHistogramBins; ++i) rows.push_back({level[i] * unitMv.value_or(1.0), count[i]});
  const auto counts = workspace->writeRows("histogram.dat", rows);
  if (!counts) return drawPlot(*workspace, std::nullopt, options.plotFile);
  const PlotFrame frame{options.plotFile, *plotFormatOf(options.plotFile),
                        plotTitle("PAM4 level histogram", boardId, options.channel,
                                  channelLineRateGbps(options.channel))};
  return drawPlot(*workspace, histogramPlotScript(frame, {*counts, unitMv}), options.plotFile);
}

int runHistogram(const HistogramOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;
  if (!patternLockedOrSay(options.channel, boardId)) return 1;

  const auto channel = static_cast<std::uint32_t>(options.channel);
  Bins level{};
  Bins count{};
  double snr = 0;
  const bool read = ProgressIndicator().run("PAM4 histogram", [&] {
    return exports::APIGetPam4Histogram(kInstance, channel, level.data(), count.data()) != 0 &&
           exports::APIGetPam4SignalToNoiseRatio(kInstance, channel, &snr) != 0;
  });
  if (!read) {
    reportFailure(boardId, fmt::format("channel {}: no histogram read", options.channel),
                  "the board stopped answering");
    return 1;
  }
  double total = 0;
  for (const double c : count) total += std::max(c, 0.0);
  // An NRZ receiver answers the same page with its bathtub counts, which
  // read as a histogram of nonsense; what tells the two apart is that it
  // has no PAM4 signal-to-noise figure to give.
  if (!(snr > 0) || total <= 0) {
    fmt::print(stderr, "kxbert: board {} channel {} {}: is it signalling PAM4?\n", boardId, options.channel,
               snr > 0 ? "counted no symbol" : "reports no PAM4 signal-to-noise figure");
    return 1;
  }

  reportBoard(boardId, options.channel);
  // Beyond what the register holds, the figure is only a bound.
  const bool snrAboveRange = snr >= kSnrSentinelDb;
  report("SNR",
         snrAboveRange ? fmt::format("above {:.1f} dB (no noise measured)", kSnrSentinelDb - 0.1)
                       : fmt::format("{:.1f} dB", snr),
         "snr_db", snrAboveRange ? nlohmann::json() : nlohmann::json(snr));
  if (jsonOutput()) jsonDocument()["snr_above_range"] = snrAboveRange;
  report("symbols", fmt::format("{:.0f}", total), "symbols", static_cast<std::uint64_t>(total));
  const auto centre = levelCentres(level, count, total);
  report("levels", fmt::format("{:.3f}", fmt::join(centre, "  ")), "levels", centre);
  const auto unitMv = mvPerUnit(options.channel);
  if (unitMv) {
    std::array<double, kPam4Levels> centreMv{};
    for (std::size_t k = 0; k < kPam4Levels; ++k) centreMv[k] = centre[k] * *unitMv;
    report("levels (mV)", fmt::format("{:.1f}", fmt::join(centreMv, "  ")), "levels_mv", centreMv);
  }
  if (jsonOutput()) {
    nlohmann::json bins = nlohmann::json::array();
    for (std::size_t i = 0; i < kHistogramBins; ++i) bins.push_back({{"level", level[i]}, {"count", count[i]}});
    jsonDocument()["bins"] = bins;
  }
  std::fflush(stdout);
  if (options.plotFile.empty()) return 0;
  return drawHistogram(options, level, count, boardId, unitMv) ? 0 : 1;
}

}  // namespace

void addHistogramCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "histogram", "Read a PAM4 channel's level histogram and signal-to-noise ratio, and draw the four levels");
  auto options = std::make_shared<HistogramOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  addPlotOption(*command, options->plotFile);
  addExample(*command, "kxbert histogram 192.168.1.10 --channel 2 --plot histogram.png");
  command->callback([options] {
    // A script reading the figures needs no picture; a person asked for one.
    if (options->plotFile.empty() && !jsonOutput()) {
      throw CLI::RequiredError("--plot (or --json for the figures alone)");
    }
    finishCommand(runHistogram(*options));
  });
}

}  // namespace kxbert::tools
