// kxbert bathtub ADDRESS --channel N: a horizontal bathtub, its jitter split
// into RJ and DJ two ways (the library's dual-Dirac exports, and a straight-line
// fit of each wall on the Q scale), TJ and the eye width at 1e-12, each marked
// when its figures are not physical; the measured points to CSV, a picture of
// the walls, or everything as one JSON document on request.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/q_scale_fit.h"
#include "common.h"
#include "decomposition_check.h"
#include "kxbert/instance_view.h"
#include "plot.h"
#include "progress.h"

namespace kxbert::tools {
namespace {

// Every TJ and eye width printed is at this BER, the usual link target.
constexpr double kTargetBer = 1e-12;
// The scan hands out 129 points, or 64 on the boards that sample with 64
// steps; the analysis takes arrays of 1024, the completed curve being longer.
constexpr std::size_t kBathtubPoints = 129;
constexpr std::size_t kSixtyFourStepPoints = 64;
constexpr std::size_t kCurveCapacity = 1024;
// Default gates, in the board's units: 129-step boards spend at most a tenth
// of it (x 250,000 bits) on a point, down to a BER near 4e-10; 64-step boards
// count it x 10 bits a point, down to 1e-9.
constexpr std::uint32_t kDefaultGate = 100000;
constexpr std::uint32_t kDefaultSixtyFourStepGate = 100000000;
// The 64-step boards form gate x 10 in 32 bits.
constexpr std::uint32_t kLargestGate = 429496729;

struct BathtubOptions {
  std::string address;
  int channel = 0;
  std::optional<std::uint32_t> gate;
  std::string csvFile;
  std::string plotFile;
  bool json = false;
  bool centre = false;
};

// The detector's sampling point register: threshold row in the high byte
// (the eye's centre at row 128), phase step in the low byte.
constexpr std::uint16_t kSamplingPointRegister = 0x30A;
constexpr int kCentreRow = 128;

struct SamplingPoint {
  int phaseStep = 0;
  int thresholdRow = 0;
};

// The register block of the channel's detector, as the library resolves it.
std::optional<std::uint16_t> detectorBlockOf(std::uint32_t channel) {
  const auto instance = viewInstance(kInstance);
  if (!instance || channel >= instance->detectorBlock.size()) return std::nullopt;
  return static_cast<std::uint16_t>(instance->detectorBlock[channel]);
}

std::optional<SamplingPoint> samplingPointOf(std::uint32_t channel) {
  const auto block = detectorBlockOf(channel);
  std::uint16_t value = 0;
  if (!block || APIAccessBoardRegister(kInstance, 0, *block, kSamplingPointRegister, &value) == 0) {
    return std::nullopt;
  }
  return SamplingPoint{value & 0xFF, value >> 8};
}

// Back to the centre row through the library, which also keeps the point
// among the board's stored settings; the phase stays (the scan sweeps it
// anyway).
bool centreThreshold(std::uint32_t channel) {
  const auto point = samplingPointOf(channel);
  return point && APIChangeBERPhase(kInstance, channel, static_cast<std::uint8_t>(point->phaseStep),
                                    static_cast<std::uint8_t>(kCentreRow)) != 0;
}

struct MeasuredBathtub {
  std::vector<double> timePs;
  std::vector<double> ber;
};

// One decomposition's figures at kTargetBer, in ps.
struct Decomposition {
  double rjPs = 0;
  double djPs = 0;
  std::optional<double> tjPs;
  std::optional<double> eyeWidthPs;
};

// The completed walls the dual-Dirac analysis hands back, split at its
// (0, 0) separator: left high-BER points and wall, then right wall and
// high-BER points.
struct CompletedWalls {
  std::vector<std::vector<double>> left;
  std::vector<std::vector<double>> right;
};

struct DualDiracResult {
  Decomposition figures;
  CompletedWalls walls;
};

CompletedWalls splitCompletedCurve(const std::array<double, kCurveCapacity>& position,
                                   const std::array<double, kCurveCapacity>& ber) {
  CompletedWalls walls;
  std::size_t i = 0;
  for (; i < kCurveCapacity && ber[i] != 0; ++i) walls.left.push_back({position[i], ber[i]});
  for (++i; i < kCurveCapacity && ber[i] != 0; ++i) walls.right.push_back({position[i], ber[i]});
  return walls;
}

std::optional<double> figureAt(std::uint32_t (*estimate)(std::uint32_t, std::uint32_t, double, double*),
                               std::uint32_t channel) {
  double value = -1;
  if (estimate(kInstance, channel, kTargetBer, &value) == 0) return std::nullopt;
  return value;
}

// The library's decomposition of the bathtub it just scanned.
std::optional<DualDiracResult> dualDiracOf(const MeasuredBathtub& measured, std::uint32_t channel) {
  std::array<double, kCurveCapacity> position{};
  std::array<double, kCurveCapacity> ber{};
  std::copy(measured.timePs.begin(), measured.timePs.end(), position.begin());
  std::copy(measured.ber.begin(), measured.ber.end(), ber.begin());
  if (APICalculateBathtubDualDirac(kInstance, channel, position.data(), ber.data()) != 1) return std::nullopt;

  DualDiracResult result;
  // DJ comes back first, RJ second.
  APIReadRJDJ(kInstance, static_cast<std::int32_t>(channel), &result.figures.djPs, &result.figures.rjPs);
  result.figures.tjPs = figureAt(APICalculateJitter, channel);
  result.figures.eyeWidthPs = figureAt(APICalculateDeep_EyeWidth, channel);
  result.walls = splitCompletedCurve(position, ber);
  return result;
}

std::optional<Decomposition> qScaleOf(const MeasuredBathtub& measured, double lineRateGbps) {
  if (lineRateGbps <= 0) return std::nullopt;
  const auto fit = analysis::QScaleFit().fit(measured.timePs, measured.ber, 1000.0 / lineRateGbps);
  if (!fit) return std::nullopt;
  return Decomposition{fit->rjPs, fit->djPs, fit->totalJitterPs(kTargetBer), fit->eyeWidthPs(kTargetBer)};
}

std::string picoseconds(std::optional<double> value) {
  return value ? fmt::format("{:.3f} ps", *value) : std::string("-");
}

// RJ, DJ, TJ and the eye width, or none of them.
std::array<std::optional<double>, 4> figuresOf(const std::optional<Decomposition>& d) {
  if (!d) return {};
  return {d->rjPs, d->djPs, d->tjPs, d->eyeWidthPs};
}

// Why a decomposition's figures are not physical, or nothing.
std::optional<std::string> unphysicalReasonOf(const Decomposition& d, const MeasuredBathtub& measured,
                                              double lineRateGbps, FitWindow window) {
  const double unitIntervalPs = lineRateGbps > 0 ? 1000.0 / lineRateGbps : 0.0;
  return unphysicalReason({d.rjPs, d.djPs, d.tjPs}, unitIntervalPs, measured.ber, window);
}

// The two decompositions side by side, a column each, then a line for each
// whose figures are not physical.
void printDecompositions(const std::optional<DualDiracResult>& dualDirac, const std::optional<Decomposition>& qScale,
                         const MeasuredBathtub& measured, double lineRateGbps) {
  const auto row = [](std::string_view label, std::string_view first, std::string_view second) {
    fmt::print("{:<20}{:<14}{}\n", fmt::format("{}:", label), first, second);
  };
  const auto exported = figuresOf(dualDirac ? std::optional(dualDirac->figures) : std::nullopt);
  const auto fitted = figuresOf(qScale);
  const std::array<const char*, 4> labels{"RJ rms", "DJ", "TJ at 1e-12", "eye width at 1e-12"};
  row("decomposition", "dual-Dirac", "Q-scale");
  for (std::size_t i = 0; i < labels.size(); ++i) row(labels[i], picoseconds(exported[i]), picoseconds(fitted[i]));
  if (!dualDirac) printField("dual-Dirac", "no decomposition: the curve is not a usable bathtub (a closed eye?)");
  if (!qScale) printField("Q-scale", "no decomposition: a wall has fewer than two points between 1e-10 and 1e-3");
  if (dualDirac) {
    const auto reason = unphysicalReasonOf(dualDirac->figures, measured, lineRateGbps, kDualDiracWindow);
    if (reason) printField("dual-Dirac", "! " + *reason);
  }
  if (qScale) {
    const auto reason = unphysicalReasonOf(*qScale, measured, lineRateGbps, kQScaleWindow);
    if (reason) printField("Q-scale", "! " + *reason);
  }
}

// A decomposition in JSON: its figures, whether they are physical and why
// not; null when there is none.
nlohmann::json decompositionJson(const std::optional<Decomposition>& d, const MeasuredBathtub& measured,
                                 double lineRateGbps, FitWindow window) {
  if (!d) return nullptr;
  const auto optional = [](std::optional<double> value) -> nlohmann::json {
    if (!value) return nullptr;
    return *value;
  };
  const auto reason = unphysicalReasonOf(*d, measured, lineRateGbps, window);
  return {{"rj_ps", d->rjPs},
          {"dj_ps", d->djPs},
          {"tj_ps", optional(d->tjPs)},
          {"eye_width_ps", optional(d->eyeWidthPs)},
          {"physical", !reason.has_value()},
          {"unphysical_reason", reason ? nlohmann::json(*reason) : nlohmann::json(nullptr)}};
}

void printJson(std::uint32_t boardId, const BathtubOptions& options, double lineRateGbps, std::uint32_t gate,
               const std::optional<SamplingPoint>& samplingPoint, const MeasuredBathtub& measured,
               const std::optional<DualDiracResult>& dualDirac, const std::optional<Decomposition>& qScale) {
  nlohmann::json points = nlohmann::json::array();
  for (std::size_t i = 0; i < measured.ber.size(); ++i) {
    points.push_back({{"time_ps", measured.timePs[i]}, {"ber", measured.ber[i]}});
  }
  const nlohmann::json document{
      {"board_id", boardId},
      {"channel", options.channel},
      {"line_rate_gbps", lineRateGbps},
      {"unit_interval_ps", lineRateGbps > 0 ? 1000.0 / lineRateGbps : 0.0},
      {"gate", gate},
      {"threshold_row", samplingPoint ? nlohmann::json(samplingPoint->thresholdRow) : nlohmann::json()},
      {"target_ber", kTargetBer},
      {"points", points},
      {"dual_dirac", decompositionJson(dualDirac ? std::optional(dualDirac->figures) : std::nullopt, measured,
                                       lineRateGbps, kDualDiracWindow)},
      {"q_scale", decompositionJson(qScale, measured, lineRateGbps, kQScaleWindow)}};
  fmt::print("{}\n", document.dump(2));
}

bool writeCsv(const std::string& path, const MeasuredBathtub& measured) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    fmt::print(stderr, "kxbert: cannot write {}: {}\n", path, std::strerror(errno));
    return false;
  }
  out << "time_ps,ber\n";
  for (std::size_t i = 0; i < measured.ber.size(); ++i) {
    out << fmt::format("{:.6f},{:.6e}\n", measured.timePs[i], measured.ber[i]);
  }
  out.close();
  if (out) return true;
  fmt::print(stderr, "kxbert: cannot write {}\n", path);
  return false;
}

bool drawBathtub(const BathtubOptions& options, const MeasuredBathtub& measured,
                 const std::optional<DualDiracResult>& dualDirac, std::uint32_t boardId, double lineRateGbps) {
  const auto workspace = openPlotWorkspace(options.plotFile);
  if (!workspace) return false;
  // A point that saw no error has no place on a log scale.
  std::vector<std::vector<double>> points;
  for (std::size_t i = 0; i < measured.ber.size(); ++i) {
    if (measured.ber[i] > 0) points.push_back({measured.timePs[i], measured.ber[i]});
  }
  BathtubPlotData data;
  const auto write = [&](const char* name, const std::vector<std::vector<double>>& rows) -> std::optional<std::string> {
    return workspace->writeRows(name, rows);
  };
  const auto measuredFile = write("measured.dat", points);
  if (!measuredFile) return drawPlot(*workspace, std::nullopt, options.plotFile);
  data.measured = *measuredFile;
  if (dualDirac) {
    data.leftWall = write("left-wall.dat", dualDirac->walls.left).value_or("");
    data.rightWall = write("right-wall.dat", dualDirac->walls.right).value_or("");
  }
  const PlotFrame frame{options.plotFile, *plotFormatOf(options.plotFile),
                        plotTitle("horizontal bathtub", boardId, options.channel, lineRateGbps)};
  return drawPlot(*workspace, bathtubPlotScript(frame, data), options.plotFile);
}

int runBathtub(const BathtubOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;
  if (!patternLockedOrSay(options.channel, boardId)) return 1;
  if (!lineRateKnownOrSay(options.channel, boardId)) return 1;

  const auto channel = static_cast<std::uint32_t>(options.channel);
  const bool sixtyFourSteps = samplesWithSixtyFourSteps(boardId);
  const std::uint32_t gate = options.gate.value_or(sixtyFourSteps ? kDefaultSixtyFourStepGate : kDefaultGate);
  const double lineRate = channelLineRateGbps(options.channel);
  // An eye scan leaves the detector where its centre search ended; the
  // bathtub is taken at whatever threshold the detector holds.
  if (options.centre && !centreThreshold(channel)) {
    reportFailure(boardId, fmt::format("channel {} did not return to the eye's centre row", options.channel),
                  "the board refused it");
    return 1;
  }
  const auto samplingPoint = samplingPointOf(channel);
  std::array<double, kBathtubPoints> time{};
  std::array<double, kBathtubPoints> ber{};
  const bool scanned = APISetBERCounter(kInstance, gate) != 0 &&
                       ProgressIndicator().run("bathtub scan", [&] {
                         return APIGetBathTub(kInstance, channel, time.data(), ber.data());
                       }) != 0;
  if (!scanned) {
    fmt::print(stderr, "kxbert: board {} {} during the bathtub scan\n", boardId,
               connectionLost() ? "connection lost" : "stopped answering");
    return 1;
  }
  const std::size_t points = sixtyFourSteps ? kSixtyFourStepPoints : kBathtubPoints;
  const MeasuredBathtub measured{{time.begin(), time.begin() + points}, {ber.begin(), ber.begin() + points}};
  const auto dualDirac = dualDiracOf(measured, channel);
  const auto qScale = qScaleOf(measured, lineRate);

  if (options.json) {
    printJson(boardId, options, lineRate, gate, samplingPoint, measured, dualDirac, qScale);
  } else {
    printField("board id", fmt::format("{}", boardId));
    printField("channel", fmt::format("{}", options.channel));
    printField("line rate", fmt::format("{:g} Gb/s (unit interval {:.3f} ps)", lineRate,
                                        lineRate > 0 ? 1000.0 / lineRate : 0.0));
    printField("points", fmt::format("{} (gate {})", points, gate));
    printField("sampling at",
               samplingPoint ? fmt::format("threshold row {} ({} the eye's centre row {})", samplingPoint->thresholdRow,
                                           samplingPoint->thresholdRow == kCentreRow ? "on" : "off", kCentreRow)
                             : std::string("unknown"));
    printDecompositions(dualDirac, qScale, measured, lineRate);
  }
  std::fflush(stdout);

  bool written = true;
  if (!options.csvFile.empty()) written = writeCsv(options.csvFile, measured) && written;
  if (!options.plotFile.empty()) written = drawBathtub(options, measured, dualDirac, boardId, lineRate) && written;
  return written ? 0 : 1;
}

}  // namespace

void addBathtubCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "bathtub", "Scan a horizontal bathtub and split its jitter into RJ and DJ (dual-Dirac and Q-scale)");
  auto options = std::make_shared<BathtubOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  command
      ->add_option("--gate", options->gate,
                   fmt::format("Scan gate in the board's units (default {}, or {} on boards sampling with 64 steps)",
                               kDefaultGate, kDefaultSixtyFourStepGate))
      ->check(CLI::Range(std::uint32_t{1}, kLargestGate));
  command->add_option("--csv", options->csvFile, "Write the measured points (time_ps,ber) to a CSV file");
  addPlotOption(*command, options->plotFile);
  command->add_flag("--json", options->json,
                    "Print the points and both decompositions as one JSON document (units in the keys)");
  command->add_flag("--centre", options->centre,
                    "Move the sampling point back to the eye's centre first (an eye scan leaves it elsewhere)");
  addExample(*command, "kxbert bathtub 192.168.1.10 --channel 0 --centre --plot bathtub.png");
  command->callback([options] { finishCommand(runBathtub(*options)); });
}

}  // namespace kxbert::tools
