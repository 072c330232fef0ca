// kxbert eye ADDRESS --channel N --plot FILE: an eye scan drawn as a map of
// log10 BER over sampling time and decision threshold, with the eye's contour
// at a chosen BER and, when given, a mask and the number of its hits; the
// eye's edges as the library measures them, and as found on the scan's own
// columns and rows.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common.h"
#include "exports.h"
#include "output.h"
#include "plot.h"
#include "progress.h"
#include "sampling_point.h"

namespace kxbert::tools {
namespace {

constexpr std::size_t kEyeCells = 32768;
constexpr std::size_t kEyeRows = 256;
constexpr std::size_t kEyeColumns = 128;
constexpr std::size_t kSixtyFourStepColumns = 64;
constexpr double kDefaultContourBer = 1e-6;
// The 64-step boards count an eye cell over 10,000 bits and measure edges
// only in cells that saw errors, so a deeper threshold would find none.
constexpr double kDefaultEdgeBer = 1e-3;
constexpr std::size_t kMaskParameters = 13;

struct EyeOptions {
  std::string address;
  int channel = 0;
  std::string plotFile;
  double contourBer = kDefaultContourBer;
  double edgeBer = kDefaultEdgeBer;
  std::string mask;
};

using MaskParameters = std::array<double, kMaskParameters>;

constexpr int kExitInterrupted = 130;  // as a shell reports a command ended by SIGINT

std::atomic<bool> interrupted{false};

extern "C" void noteInterrupt(int) {
  interrupted.store(true);
  static constexpr char kNote[] =
      "\nkxbert: stopping: the board finishes the eye scan it is running first (a second Ctrl-C ends kxbert "
      "at once, leaving the sampling point where the scan moved it)\n";
  static_cast<void>(::write(STDERR_FILENO, kNote, sizeof kNote - 1));
  // A second Ctrl-C ends the program as usual.
  ::signal(SIGINT, SIG_DFL);
}

// While it lives, Ctrl-C lets the scan finish so the sampling point can be
// put back, instead of ending kxbert in the middle of it.
class FinishOnInterrupt {
 public:
  FinishOnInterrupt() {
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  ~FinishOnInterrupt() { sigaction(SIGINT, &previous_, nullptr); }
  FinishOnInterrupt(const FinishOnInterrupt&) = delete;
  FinishOnInterrupt& operator=(const FinishOnInterrupt&) = delete;

 private:
  struct sigaction previous_ {};
};

// "p1,...,p13": thirteen finite numbers.
std::optional<MaskParameters> parseMask(const std::string& text) {
  MaskParameters p{};
  std::istringstream fields(text);
  std::string field;
  std::size_t n = 0;
  while (std::getline(fields, field, ',')) {
    if (n == kMaskParameters) return std::nullopt;
    double value = 0;
    if (!CLI::detail::lexical_cast(field, value) || !std::isfinite(value)) return std::nullopt;
    p[n++] = value;
  }
  if (n != kMaskParameters || text.back() == ',') return std::nullopt;
  return p;
}

const CLI::Validator& maskValidator() {
  static const CLI::Validator validator(
      [](const std::string& text) -> std::string {
        if (!text.empty() && parseMask(text)) return {};
        return fmt::format("'{}' is not a mask: thirteen numbers p1,...,p13 separated by commas", text);
      },
      "p1,...,p13");
  return validator;
}

const CLI::Validator& berValidator() {
  static const CLI::Validator validator(
      [](const std::string& text) -> std::string {
        double ber = 0;
        if (CLI::detail::lexical_cast(text, ber) && ber > 0 && ber < 1) return {};
        return fmt::format("'{}' is not a BER between 0 and 1", text);
      },
      "BER");
  return validator;
}

// The mask's outline, closed, and its two keep-out limits across the unit
// interval, as the library's mask test reads p1..p13 (time ps, level mV).
std::vector<std::vector<double>> maskOutline(const MaskParameters& p, double unitIntervalPs) {
  const auto at = [&](int i) { return p[static_cast<std::size_t>(i - 1)]; };
  std::vector<std::vector<double>> rows{{at(1), at(7)}, {at(5), at(13)}, {at(2), at(9)},  {at(3), at(9)},
                                        {at(6), at(13)}, {at(4), at(7)}, {at(6), at(12)}, {at(3), at(8)},
                                        {at(2), at(8)},  {at(5), at(12)}, {at(1), at(7)}};
  rows.push_back({});
  rows.push_back({0, at(11)});
  rows.push_back({unitIntervalPs, at(11)});
  rows.push_back({});
  rows.push_back({0, at(10)});
  rows.push_back({unitIntervalPs, at(10)});
  return rows;
}

struct EyeScan {
  std::vector<double> time = std::vector<double>(kEyeCells);
  std::vector<double> voltage = std::vector<double>(kEyeCells);
  std::vector<double> ber = std::vector<double>(kEyeCells);
  std::size_t columns = kEyeColumns;
  // Column 0 of a 64-column map is never filled.
  std::size_t firstColumn = 0;
  // mV per threshold step; nothing when the board gave no scale.
  std::optional<double> levelStepMv;
};

// The level of one threshold step on boards that give every cell its level
// from one step: the median over the map.
double uniformLevelStepMv(const EyeScan& eye) {
  std::vector<double> steps;
  for (std::size_t r = 1; r < kEyeRows; ++r) {
    for (std::size_t c = eye.firstColumn; c < eye.columns; ++c) {
      steps.push_back(eye.voltage[r * eye.columns + c] / static_cast<double>(r));
    }
  }
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
  return steps[steps.size() / 2];
}

// The level of one threshold step on the 64-step boards: the library levels
// every cell by the board's threshold step, then re-places the cells that saw
// errors by the eye scale it derives from the stored output level; a cell
// that saw no error keeps its threshold step. Nothing when no such cell lies
// off the first row.
std::optional<double> thresholdStepOfErrorFreeCells(const EyeScan& eye) {
  std::vector<double> steps;
  for (std::size_t r = 1; r < kEyeRows; ++r) {
    for (std::size_t c = eye.firstColumn; c < eye.columns; ++c) {
      const std::size_t i = r * eye.columns + c;
      if (eye.ber[i] == 0.0) steps.push_back(eye.voltage[i] / static_cast<double>(r));
    }
  }
  if (steps.empty()) return std::nullopt;
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
  const double step = steps[steps.size() / 2];
  if (!(step > 0) || !std::isfinite(step)) return std::nullopt;
  return step;
}

// The colour of a cell that saw no error: a decade below both the smallest
// BER measured and the contour.
double noErrorLog10(const EyeScan& eye, double contourBer) {
  double smallest = contourBer;
  for (const double b : eye.ber) {
    if (b > 0) smallest = std::min(smallest, b);
  }
  return std::floor(std::log10(smallest)) - 1;
}

// (time, level, log10 BER) rows, each threshold step a scan line with time
// rising, as gnuplot's image and contour take a grid.
std::vector<std::vector<double>> eyeGrid(const EyeScan& eye, double noError) {
  std::vector<std::size_t> order(eye.columns - eye.firstColumn);
  std::iota(order.begin(), order.end(), eye.firstColumn);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return eye.time[a] < eye.time[b]; });
  const double step = eye.levelStepMv.value_or(1.0);
  std::vector<std::vector<double>> rows;
  for (std::size_t r = 0; r < kEyeRows; ++r) {
    for (const std::size_t c : order) {
      const double ber = eye.ber[r * eye.columns + c];
      const double logBer = ber > 0 ? std::min(std::log10(ber), 0.0) : noError;
      rows.push_back({eye.time[c], static_cast<double>(r) * step, logBer});
    }
    rows.push_back({});
  }
  return rows;
}

// ---- The edges on the eye's own grid ---------------------------------------
// The library measures the edges on its own grid of phase steps; these are
// found on the columns and rows the scan really sampled: on the widest open
// row, the two places where the BER crosses the edge BER, interpolated in
// log BER between the neighbouring cells; then the same down the column
// nearest that row's middle. A cell that saw no error counts as the floor
// the picture gives it.

// Where log10 BER crosses `edge` between a closed cell (position a, BER
// at or above the edge) and the open cell beside it (position b).
double crossingBetween(double a, double berA, double b, double berB, double edge, double floorBer) {
  const double la = std::log10(std::max(berA, floorBer));
  const double lb = std::log10(std::max(berB, floorBer));
  if (!(la > lb)) return b;
  const double share = std::clamp((la - std::log10(edge)) / (la - lb), 0.0, 1.0);
  return a + (b - a) * share;
}

// The longest run of open cells (BER below `edge`) in `bers`; nothing when no
// cell is open.
struct OpenRun {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t length() const { return last - first + 1; }
};
std::optional<OpenRun> longestOpenRun(const std::vector<double>& bers, double edge) {
  std::optional<OpenRun> best;
  std::optional<std::size_t> start;
  for (std::size_t i = 0; i <= bers.size(); ++i) {
    const bool open = i < bers.size() && bers[i] < edge;
    if (open && !start) start = i;
    if (!open && start) {
      const OpenRun run{*start, i - 1};
      if (!best || run.length() > best->length()) best = run;
      start.reset();
    }
  }
  return best;
}

// The two crossings that bound `run` along `positions`; a side whose run
// reaches the end of the scan has none.
std::pair<std::optional<double>, std::optional<double>> runCrossings(const std::vector<double>& positions,
                                                                     const std::vector<double>& bers, OpenRun run,
                                                                     double edge, double floorBer) {
  std::pair<std::optional<double>, std::optional<double>> ends;
  if (run.first > 0) {
    const std::size_t a = run.first - 1;
    ends.first = crossingBetween(positions[a], bers[a], positions[run.first], bers[run.first], edge, floorBer);
  }
  if (run.last + 1 < bers.size()) {
    const std::size_t b = run.last + 1;
    ends.second = crossingBetween(positions[b], bers[b], positions[run.last], bers[run.last], edge, floorBer);
  }
  return ends;
}

struct GridEdges {
  std::optional<double> leftPs, rightPs;
  std::optional<double> bottom, top;  // in threshold steps
};

GridEdges gridEdges(const EyeScan& eye, double edge, double floorBer) {
  std::vector<std::size_t> order(eye.columns - eye.firstColumn);
  std::iota(order.begin(), order.end(), eye.firstColumn);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return eye.time[a] < eye.time[b]; });
  std::vector<double> times;
  for (const std::size_t c : order) times.push_back(eye.time[c]);

  // The widest open row; of equals, the one nearest the middle threshold.
  GridEdges edges;
  std::optional<OpenRun> widest;
  std::size_t widestRow = 0;
  std::vector<double> widestBers;
  for (std::size_t r = 0; r < kEyeRows; ++r) {
    std::vector<double> bers;
    for (const std::size_t c : order) bers.push_back(eye.ber[r * eye.columns + c]);
    const auto run = longestOpenRun(bers, edge);
    if (!run) continue;
    const auto distance = [](std::size_t row) { return row > kEyeRows / 2 ? row - kEyeRows / 2 : kEyeRows / 2 - row; };
    if (!widest || run->length() > widest->length() ||
        (run->length() == widest->length() && distance(r) < distance(widestRow))) {
      widest = run;
      widestRow = r;
      widestBers = bers;
    }
  }
  if (!widest) return edges;
  std::tie(edges.leftPs, edges.rightPs) = runCrossings(times, widestBers, *widest, edge, floorBer);

  // Down the column nearest the open row's middle.
  const std::size_t column = order[(widest->first + widest->last) / 2];
  std::vector<double> rows(kEyeRows);
  std::vector<double> bers(kEyeRows);
  for (std::size_t r = 0; r < kEyeRows; ++r) {
    rows[r] = static_cast<double>(r);
    bers[r] = eye.ber[r * eye.columns + column];
  }
  if (const auto tallest = longestOpenRun(bers, edge)) {
    std::tie(edges.bottom, edges.top) = runCrossings(rows, bers, *tallest, edge, floorBer);
  }
  return edges;
}

void printGridEdges(const EyeScan& eye, double edgeBer, double contourBer) {
  const GridEdges edges = gridEdges(eye, edgeBer, std::pow(10.0, noErrorLog10(eye, contourBer)));
  if (jsonOutput()) {
    // Rows are threshold steps; in mV only where the board gave a level step.
    const auto number = [](std::optional<double> value) { return value ? nlohmann::json(*value) : nlohmann::json(); };
    const auto inMv = [&](std::optional<double> row) {
      return row && eye.levelStepMv ? nlohmann::json(*row * *eye.levelStepMv) : nlohmann::json();
    };
    const bool horizontal = edges.leftPs && edges.rightPs;
    const bool vertical = edges.bottom && edges.top;
    jsonDocument()["grid_edges"] = {
        {"left_ps", number(edges.leftPs)},
        {"right_ps", number(edges.rightPs)},
        {"width_ps", horizontal ? nlohmann::json(*edges.rightPs - *edges.leftPs) : nlohmann::json()},
        {"bottom_row", number(edges.bottom)},
        {"top_row", number(edges.top)},
        {"height_rows", vertical ? nlohmann::json(*edges.top - *edges.bottom) : nlohmann::json()},
        {"bottom_mv", inMv(edges.bottom)},
        {"top_mv", inMv(edges.top)},
        {"height_mv", vertical && eye.levelStepMv ? nlohmann::json((*edges.top - *edges.bottom) * *eye.levelStepMv)
                                                  : nlohmann::json()}};
    return;
  }
  constexpr const char* kOpenBeyond = "none found: open beyond what the scan resolves at this BER";
  if (edges.leftPs && edges.rightPs) {
    printField("grid left edge", fmt::format("{:.3f} ps", *edges.leftPs));
    printField("grid right edge", fmt::format("{:.3f} ps", *edges.rightPs));
    printField("grid width", fmt::format("{:.3f} ps", *edges.rightPs - *edges.leftPs));
  } else {
    printField("grid horizontal edges", kOpenBeyond);
  }
  if (edges.bottom && edges.top) {
    // In mV where the board gave a level step, else in threshold steps.
    const double step = eye.levelStepMv.value_or(1.0);
    const char* unit = eye.levelStepMv ? "mV" : "steps";
    printField("grid bottom edge", fmt::format("{:.3f} {}", *edges.bottom * step, unit));
    printField("grid top edge", fmt::format("{:.3f} {}", *edges.top * step, unit));
    printField("grid height", fmt::format("{:.3f} {}", (*edges.top - *edges.bottom) * step, unit));
  } else {
    printField("grid vertical edges", kOpenBeyond);
  }
}

bool drawEye(const EyeOptions& options, const EyeScan& eye, std::uint32_t boardId, double lineRateGbps) {
  const auto workspace = openPlotWorkspace(options.plotFile);
  if (!workspace) return false;
  EyePlotData data;
  data.contourBer = options.contourBer;
  data.lowestLog10Ber = noErrorLog10(eye, options.contourBer);
  data.levelsInMv = eye.levelStepMv.has_value();
  const auto grid = eyeGrid(eye, data.lowestLog10Ber);
  // The grid starts with a cell; blank rows end its scan lines.
  data.firstTime = data.lastTime = grid.front()[0];
  data.lowestLevel = data.highestLevel = grid.front()[1];
  for (const auto& cell : grid) {
    if (cell.empty()) continue;
    data.firstTime = std::min(data.firstTime, cell[0]);
    data.lastTime = std::max(data.lastTime, cell[0]);
    data.lowestLevel = std::min(data.lowestLevel, cell[1]);
    data.highestLevel = std::max(data.highestLevel, cell[1]);
  }
  const auto map = workspace->writeRows("eye.dat", grid);
  if (!map) return drawPlot(*workspace, std::nullopt, options.plotFile);
  data.map = *map;
  data.contourTable = workspace->path("contour.dat");
  if (!options.mask.empty()) {
    const double unitInterval = lineRateGbps > 0 ? 1000.0 / lineRateGbps : 0;
    data.mask = workspace->writeRows("mask.dat", maskOutline(*parseMask(options.mask), unitInterval)).value_or("");
  }
  const PlotFrame frame{options.plotFile, *plotFormatOf(options.plotFile),
                        plotTitle("eye", boardId, options.channel, lineRateGbps)};
  return drawPlot(*workspace, eyePlotScript(frame, data), options.plotFile);
}

// The library's edges fall back to the scan's first and last rows when it
// finds no closed row there: the eye is open beyond what the scan resolves,
// and its height is only known to exceed the rows between.
struct VerticalReading {
  std::optional<double> bottomMv, topMv;  // nothing: the scan's end, no edge found
  double spanMv = 0;                      // top - bottom as the library gave them
};

VerticalReading verticalReadingOf(double bottomMv, double topMv, double rowStepMv, bool sixtyFourSteps) {
  VerticalReading reading;
  reading.spanMv = topMv - bottomMv;
  // The 64-column search reports the first and last rows it found errors in,
  // never a fallback.
  const bool bottomAtScanEnd = !sixtyFourSteps && bottomMv <= 0;
  const bool topAtScanEnd = !sixtyFourSteps && rowStepMv > 0 && topMv >= (kEyeRows - 0.5) * rowStepMv;
  if (!bottomAtScanEnd) reading.bottomMv = bottomMv;
  if (!topAtScanEnd) reading.topMv = topMv;
  return reading;
}

void printMeasurements(std::uint32_t channel, double edgeBer, double rowStepMv, bool sixtyFourSteps) {
  double left = -1;
  double right = -1;
  double bottom = -1;
  double top = -1;
  const bool measured = exports::APIGetEyeMeasurements(kInstance, channel, edgeBer, &left, &right, &bottom, &top) != 0;
  if (jsonOutput()) {
    // A span of no width is an edge the scan did not resolve: null.
    const bool horizontal = measured && right > left;
    const bool vertical = measured && top > bottom;
    const auto value = [](bool found, double v) { return found ? nlohmann::json(v) : nlohmann::json(); };
    // An edge on the scan's first or last row is none found: the height is
    // then only a lower bound, height_above_mv.
    const VerticalReading reading = verticalReadingOf(bottom, top, rowStepMv, sixtyFourSteps);
    const bool bothEdges = vertical && reading.bottomMv && reading.topMv;
    auto& document = jsonDocument();
    document["edges_ber"] = edgeBer;
    // The 64-step boards' levels are scaled to the stored output level: they
    // go under a key of their own, never passing for a measured height.
    const bool measuredLevels = !sixtyFourSteps;
    document["edges"] = {{"measured", measured},
                         {"left_ps", value(horizontal, left)},
                         {"right_ps", value(horizontal, right)},
                         {"width_ps", value(horizontal, right - left)},
                         {"bottom_mv", value(measuredLevels && vertical && reading.bottomMv, bottom)},
                         {"top_mv", value(measuredLevels && vertical && reading.topMv, top)},
                         {"height_mv", value(measuredLevels && bothEdges, top - bottom)},
                         {"height_above_mv", value(measuredLevels && vertical && !bothEdges, reading.spanMv)}};
    if (sixtyFourSteps) {
      document["edges"]["output_level_scaled"] = {{"bottom_mv", value(vertical, bottom)},
                                                  {"top_mv", value(vertical, top)},
                                                  {"height_mv", value(vertical, top - bottom)}};
    }
    return;
  }
  if (!measured) {
    printField("eye edges", "none measured");
    return;
  }
  printField("edges at", fmt::format("BER {:.0e}", edgeBer));
  // The measurement finds an edge only in cells that saw errors; where none
  // did at this BER it hands back no span, which is no width of 0.
  constexpr const char* kOpenBeyond = "none found: open beyond what the scan resolves at this BER";
  if (right > left) {
    printField("left edge", fmt::format("{:.3f} ps", left));
    printField("right edge", fmt::format("{:.3f} ps", right));
    printField("width", fmt::format("{:.3f} ps", right - left));
  } else {
    printField("horizontal edges", kOpenBeyond);
  }
  if (!(top > bottom)) {
    printField("vertical edges", kOpenBeyond);
    return;
  }
  if (sixtyFourSteps) {
    // Levels the library scales to the stored output level: its height is
    // that level (or twice it) whatever the eye's opening.
    constexpr const char* kScaled = "(scaled to the stored output level)";
    printField(fmt::format("library bottom edge {}", kScaled), fmt::format("{:.3f} mV", bottom));
    printField(fmt::format("library top edge {}", kScaled), fmt::format("{:.3f} mV", top));
    printField(fmt::format("library height {}", kScaled), fmt::format("{:.3f} mV", top - bottom));
    return;
  }
  const VerticalReading reading = verticalReadingOf(bottom, top, rowStepMv, sixtyFourSteps);
  const auto edge = [](const char* label, const char* key, std::optional<double> mv) {
    report(label, mv ? fmt::format("{:.3f} mV", *mv) : std::string("beyond the scan's rows"), key,
           mv ? nlohmann::json(*mv) : nlohmann::json());
  };
  edge("bottom edge", "bottom_edge_mv", reading.bottomMv);
  edge("top edge", "top_edge_mv", reading.topMv);
  if (reading.bottomMv && reading.topMv) {
    report("height", fmt::format("{:.3f} mV", reading.spanMv), "height_mv", reading.spanMv);
  } else {
    // A lower bound, not a measurement.
    report("height", fmt::format("> {:g} mV", reading.spanMv), "height_above_mv", reading.spanMv);
  }
}

int runEye(const EyeOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;
  if (!patternLockedOrSay(options.channel, boardId)) return 1;
  if (!lineRateKnownOrSay(options.channel, boardId)) return 1;

  const auto channel = static_cast<std::uint32_t>(options.channel);
  EyeScan eye;
  if (samplesWithSixtyFourSteps(boardId)) {
    eye.columns = kSixtyFourStepColumns;
    eye.firstColumn = 1;
  }
  // The scan's centre search leaves the detector on the row it ended on; the
  // eye is put back where it was found, so the next measurement samples
  // where the user left it.
  const std::optional<SamplingPoint> samplingBefore = readSamplingPoint(options.channel);
  std::uint32_t captured = 0;
  {
    const FinishOnInterrupt finishOnInterrupt;
    captured = ProgressIndicator().run("eye scan", [&] {
      return exports::APIGetEye(kInstance, channel, eye.time.data(), eye.voltage.data(), eye.ber.data());
    });
  }
  const bool samplingPutBack = samplingBefore && !connectionLost() && writeSamplingPoint(options.channel, *samplingBefore);
  if (interrupted.load()) {
    fmt::print(stderr, "kxbert: board {} channel {}: eye scan stopped by Ctrl-C: nothing printed or drawn ({} left "
               "as it was); {}\n",
               boardId, options.channel, options.plotFile,
               samplingPutBack ? fmt::format("the sampling point is back at phase step {}, threshold row {}",
                                             samplingBefore->phaseStep, samplingBefore->thresholdRow)
                               : std::string("the sampling point could not be put back (kxbert status shows it)"));
    return kExitInterrupted;
  }
  if (captured == 0) {
    if (connectionLost()) {
      fmt::print(stderr, "kxbert: board {} channel {}: connection lost during the eye scan\n", boardId,
                 options.channel);
    } else {
      fmt::print(stderr, "kxbert: board {} channel {} has no eye data (a closed eye?)\n", boardId, options.channel);
    }
    return 1;
  }
  if (samplingBefore && !samplingPutBack) {
    fmt::print(stderr, "kxbert: board {} channel {}: the sampling point could not be put back where it was\n",
               boardId, options.channel);
  }
  if (samplesWithSixtyFourSteps(boardId)) {
    // The grid measures on the board's threshold step, not on the eye scale
    // the library derives from the stored output level: that scale makes
    // the library's height the stored level by construction.
    eye.levelStepMv = thresholdStepOfErrorFreeCells(eye);
  } else {
    eye.levelStepMv = uniformLevelStepMv(eye);
  }

  const double lineRate = channelLineRateGbps(options.channel);
  reportBoard(boardId, options.channel);
  report("line rate", fmt::format("{:g} Gb/s", lineRate), "line_rate_gbps", lineRate);
  report("level step",
         eye.levelStepMv ? fmt::format("{:.4g} mV", *eye.levelStepMv)
                         : std::string("unknown (the board stores no eye amplitude)"),
         "level_step_mv", eye.levelStepMv ? nlohmann::json(*eye.levelStepMv) : nlohmann::json());
  printMeasurements(channel, options.edgeBer, thresholdStepMvOf(options.channel), samplesWithSixtyFourSteps(boardId));
  printGridEdges(eye, options.edgeBer, options.contourBer);
  if (!options.mask.empty()) {
    const MaskParameters p = *parseMask(options.mask);
    const std::int32_t hits = exports::APICalculateMaskMeasurements(kInstance, channel, p[0], p[1], p[2], p[3], p[4],
                                                                    p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12]);
    report("mask hits", fmt::format("{}", hits), "mask_hits", hits);
  } else if (jsonOutput()) {
    jsonDocument()["mask_hits"] = nullptr;
  }
  std::fflush(stdout);
  if (options.plotFile.empty()) return 0;
  return drawEye(options, eye, boardId, lineRate) ? 0 : 1;
}

}  // namespace

void addEyeCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "eye", "Scan a channel's eye and draw its BER map with a contour (and a mask, with its hits)");
  auto options = std::make_shared<EyeOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  addPlotOption(*command, options->plotFile);
  command->add_option("--contour", options->contourBer, "BER of the eye's contour in the picture")
      ->check(berValidator())
      ->capture_default_str();
  command->add_option("--edges", options->edgeBer, "BER below which the library's measurement finds the eye's edges")
      ->check(berValidator())
      ->capture_default_str();
  command
      ->add_option("--mask", options->mask,
                   "Mask p1,...,p13: times p1..p6 (ps), levels p7..p9, p12, p13 (mV), keep-out limits p10, p11 (mV)")
      ->check(maskValidator());
  addExample(*command, "kxbert eye 192.168.1.10 --channel 0 --plot eye.png --edges 1e-3");
  command->callback([options] {
    // A script reading the figures needs no picture; a person asked for one.
    if (options->plotFile.empty() && !jsonOutput()) {
      throw CLI::RequiredError("--plot (or --json for the figures alone)");
    }
    finishCommand(runEye(*options));
  });
}

}  // namespace kxbert::tools
