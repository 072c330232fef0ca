// kxbert bathtub ADDRESS --channel N: a horizontal bathtub, its jitter split
// into RJ and DJ two ways (the library's dual-Dirac exports, and a straight-line
// fit of each wall on the Q scale), TJ and the eye width at 1e-12, each marked
// when its figures are not physical or when the scan's counts reject its
// curve; then the maximum-likelihood fit of the counts with 95 % intervals,
// or its reason for refusing; the measured points to CSV, a picture of the
// walls, or everything as one JSON document on request. --vertical scans the
// threshold instead (vertical_bathtub.h).
#include <KXBert_API.h>
#include <fmt/format.h>
#include <kxbert/bathtub_fit.h>
#include <kxbert/offline.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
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

#include "common.h"
#include "decomposition_check.h"
#include "exports.h"
#include "plot.h"
#include "progress.h"
#include "sampling_point.h"
#include "vertical_bathtub.h"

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
  std::optional<double> uncertaintyPs;
  std::string csvFile;
  std::string plotFile;
  bool json = false;
  bool centre = false;
  bool vertical = false;
};

constexpr int kCentreRow = kCentreThresholdRow;

std::optional<SamplingPoint> samplingPointOf(std::uint32_t channel) { return readSamplingPoint(static_cast<int>(channel)); }

// Back to the centre row through the library, which also keeps the point
// among the board's stored settings; the phase stays (the scan sweeps it
// anyway).
bool centreThreshold(std::uint32_t channel) {
  const auto point = samplingPointOf(channel);
  return point && exports::APIChangeBERPhase(kInstance, channel, static_cast<std::uint8_t>(point->phaseStep),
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
  if (exports::APICalculateBathtubDualDirac(kInstance, channel, position.data(), ber.data()) != 1) return std::nullopt;

  DualDiracResult result;
  // DJ comes back first, RJ second.
  exports::APIReadRJDJ(kInstance, static_cast<std::int32_t>(channel), &result.figures.djPs, &result.figures.rjPs);
  result.figures.tjPs = figureAt(exports::APICalculateJitter, channel);
  result.figures.eyeWidthPs = figureAt(exports::APICalculateDeep_EyeWidth, channel);
  result.walls = splitCompletedCurve(position, ber);
  return result;
}

std::optional<Decomposition> qScaleOf(const MeasuredBathtub& measured, double lineRateGbps) {
  if (lineRateGbps <= 0) return std::nullopt;
  const auto fit = offline::qScaleFit(measured.timePs, measured.ber, 1000.0 / lineRateGbps, kTargetBer);
  if (!fit) return std::nullopt;
  return Decomposition{fit->rjPs, fit->djPs, fit->totalJitterPs, fit->eyeWidthPs};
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

// The maximum-likelihood fit of the scan's counts (KXBert_BathtubFit).
struct LikelihoodFit {
  bool accepted = false;
  std::string refusal;
  std::array<double, KXBERT_FIT_FIGURES> figures{};
  double at(int index) const { return figures[static_cast<std::size_t>(index)]; }
};

std::optional<LikelihoodFit> likelihoodFitOf(std::uint32_t channel) {
  LikelihoodFit fit;
  std::array<char, 160> reason{};
  const std::int32_t result = exports::KXBert_BathtubFit(kInstance, channel, kTargetBer, fit.figures.data(),
                                                         static_cast<std::uint32_t>(fit.figures.size()), reason.data(),
                                                         static_cast<std::uint32_t>(reason.size()));
  if (result < 0) return std::nullopt;
  fit.accepted = result == 1;
  fit.refusal = reason.data();
  return fit;
}

// Whether the scan's counts admit a decomposition's curve: the deviance of
// its RJ and DJ with the crossings fitted, and the p-value.
struct CountsVerdict {
  double deviance = 0;
  double pValue = 1;
  bool rejected() const { return pValue < kLeastPValue; }
  static constexpr double kLeastPValue = 1e-3;
};

std::optional<CountsVerdict> countsVerdictOf(const std::optional<Decomposition>& d, std::uint32_t channel) {
  if (!d) return std::nullopt;
  CountsVerdict verdict;
  if (exports::KXBert_BathtubDecompositionTest(kInstance, channel, d->rjPs, d->djPs, &verdict.deviance,
                                               &verdict.pValue) != 1) {
    return std::nullopt;
  }
  return verdict;
}

std::string rejectionReason(const CountsVerdict& verdict) {
  return fmt::format("the scan's counts reject its curve (deviance {:.1f}, p = {:.2g} < {:g})", verdict.deviance,
                     verdict.pValue, CountsVerdict::kLeastPValue);
}

// "2.010 ± 0.04 ps": the value and half its interval's width (two digits).
std::string withInterval(const LikelihoodFit& fit, int value, int low, int high) {
  return fmt::format("{:.3f} ± {:.2g} ps", fit.at(value), (fit.at(high) - fit.at(low)) / 2);
}

void printLikelihood(const std::optional<LikelihoodFit>& fit) {
  if (!fit) {
    printField("likelihood fit", "no fit: no counts of this channel's scan");
    return;
  }
  if (!fit->accepted) {
    printField("likelihood fit", "refused: " + fit->refusal);
    return;
  }
  printField("likelihood fit", fmt::format("95 % intervals from {:.0f} + {:.0f} informative points, p = {:.2g}",
                                           fit->at(KXBERT_FIT_LEFT_INFORMATIVE), fit->at(KXBERT_FIT_RIGHT_INFORMATIVE),
                                           fit->at(KXBERT_FIT_P_VALUE)));
  printField("fitted RJ rms", withInterval(*fit, KXBERT_FIT_RJ, KXBERT_FIT_RJ_LOW, KXBERT_FIT_RJ_HIGH));
  printField("fitted DJ", withInterval(*fit, KXBERT_FIT_DJ, KXBERT_FIT_DJ_LOW, KXBERT_FIT_DJ_HIGH));
  printField("fitted TJ at 1e-12", withInterval(*fit, KXBERT_FIT_TJ, KXBERT_FIT_TJ_LOW, KXBERT_FIT_TJ_HIGH));
  printField("fitted eye width",
             withInterval(*fit, KXBERT_FIT_EYE_WIDTH, KXBERT_FIT_EYE_WIDTH_LOW, KXBERT_FIT_EYE_WIDTH_HIGH));
}

nlohmann::json likelihoodJson(const std::optional<LikelihoodFit>& fit) {
  if (!fit) return nullptr;
  const auto figure = [&](int value, int low, int high) -> nlohmann::json {
    return {{"value", fit->at(value)}, {"low", fit->at(low)}, {"high", fit->at(high)}};
  };
  return {{"accepted", fit->accepted},
          {"refusal", fit->accepted ? nlohmann::json(nullptr) : nlohmann::json(fit->refusal)},
          {"confidence", 0.95},
          {"rj_ps", figure(KXBERT_FIT_RJ, KXBERT_FIT_RJ_LOW, KXBERT_FIT_RJ_HIGH)},
          {"dj_ps", figure(KXBERT_FIT_DJ, KXBERT_FIT_DJ_LOW, KXBERT_FIT_DJ_HIGH)},
          {"tj_ps", figure(KXBERT_FIT_TJ, KXBERT_FIT_TJ_LOW, KXBERT_FIT_TJ_HIGH)},
          {"eye_width_ps", figure(KXBERT_FIT_EYE_WIDTH, KXBERT_FIT_EYE_WIDTH_LOW, KXBERT_FIT_EYE_WIDTH_HIGH)},
          {"transition_density", fit->at(KXBERT_FIT_TRANSITION_DENSITY)},
          {"deviance", fit->at(KXBERT_FIT_DEVIANCE)},
          {"degrees_of_freedom", static_cast<int>(fit->at(KXBERT_FIT_DEGREES_OF_FREEDOM))},
          {"p_value", fit->at(KXBERT_FIT_P_VALUE)},
          {"left_informative_points", static_cast<int>(fit->at(KXBERT_FIT_LEFT_INFORMATIVE))},
          {"right_informative_points", static_cast<int>(fit->at(KXBERT_FIT_RIGHT_INFORMATIVE))}};
}

// The two decompositions side by side, a column each, then a line for each
// whose figures are not physical.
void printDecompositions(const std::optional<DualDiracResult>& dualDirac, const std::optional<Decomposition>& qScale,
                         const MeasuredBathtub& measured, double lineRateGbps,
                         const std::optional<CountsVerdict>& dualDiracVerdict,
                         const std::optional<CountsVerdict>& qScaleVerdict) {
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
  // Apart from the lines above, which say a decomposition failed or is not physical.
  if (dualDiracVerdict && dualDiracVerdict->rejected()) {
    printField("dual-Dirac curve", "! " + rejectionReason(*dualDiracVerdict));
  }
  if (qScaleVerdict && qScaleVerdict->rejected()) printField("Q-scale curve", "! " + rejectionReason(*qScaleVerdict));
}

// A decomposition in JSON: its figures, whether they are physical and why
// not; null when there is none.
nlohmann::json decompositionJson(const std::optional<Decomposition>& d, const MeasuredBathtub& measured,
                                 double lineRateGbps, FitWindow window, const std::optional<CountsVerdict>& verdict) {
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
          {"unphysical_reason", reason ? nlohmann::json(*reason) : nlohmann::json(nullptr)},
          {"counts_deviance", verdict ? nlohmann::json(verdict->deviance) : nlohmann::json(nullptr)},
          {"counts_p_value", verdict ? nlohmann::json(verdict->pValue) : nlohmann::json(nullptr)},
          {"counts_reject", verdict ? nlohmann::json(verdict->rejected()) : nlohmann::json(nullptr)},
          {"counts_rejection_reason",
           verdict && verdict->rejected() ? nlohmann::json(rejectionReason(*verdict)) : nlohmann::json(nullptr)}};
}

void printJson(std::uint32_t boardId, const BathtubOptions& options, double lineRateGbps, std::uint32_t gate,
               const std::optional<SamplingPoint>& samplingPoint, const MeasuredBathtub& measured,
               const std::optional<DualDiracResult>& dualDirac, const std::optional<Decomposition>& qScale,
               const std::optional<CountsVerdict>& dualDiracVerdict, const std::optional<CountsVerdict>& qScaleVerdict,
               const std::optional<LikelihoodFit>& likelihood, const nlohmann::json& uncertainty) {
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
                                       lineRateGbps, kDualDiracWindow, dualDiracVerdict)},
      {"q_scale", decompositionJson(qScale, measured, lineRateGbps, kQScaleWindow, qScaleVerdict)},
      {"likelihood", likelihoodJson(likelihood)},
      {"uncertainty", uncertainty}};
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

// The likelihood fit's curve on the scan's axis, from the figures the export
// hands out: p(x) = T x [S(x - cL) + S(cR - x)], S the tail of a Gaussian of
// RJ around a Dirac pair DJ apart. Points below the plot's floor are left out.
std::vector<std::vector<double>> fittedCurveOf(const LikelihoodFit& fit, const MeasuredBathtub& measured) {
  constexpr int kSamples = 600;
  constexpr double kFloor = 1e-15;
  const double sigma = fit.at(KXBERT_FIT_SCAN_RJ);
  const double half = fit.at(KXBERT_FIT_SCAN_DJ) / 2;
  const double density = fit.at(KXBERT_FIT_TRANSITION_DENSITY);
  const double left = fit.at(KXBERT_FIT_LEFT_CROSSING);
  const double right = fit.at(KXBERT_FIT_RIGHT_CROSSING);
  std::vector<std::vector<double>> rows;
  if (!(sigma > 0) || measured.timePs.empty()) return rows;
  const auto tail = [&](double y) {
    const auto q = [&](double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); };
    return 0.5 * (q((y - half) / sigma) + q((y + half) / sigma));
  };
  const double first = measured.timePs.front();
  const double last = measured.timePs.back();
  for (int i = 0; i <= kSamples; ++i) {
    const double x = first + (last - first) * i / kSamples;
    const double p = density * (tail(x - left) + tail(right - x));
    if (p >= kFloor) {
      rows.push_back({x, p});
    } else if (!rows.empty() && !rows.back().empty()) {
      rows.push_back({});  // a blank line: gnuplot breaks the line through the opening
    }
  }
  return rows;
}

bool drawBathtub(const BathtubOptions& options, const MeasuredBathtub& measured,
                 const std::optional<DualDiracResult>& dualDirac, std::uint32_t boardId, double lineRateGbps,
                 const std::optional<LikelihoodFit>& likelihood, const std::optional<CountsVerdict>& dualDiracVerdict) {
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
    data.wallsRejected = dualDiracVerdict && dualDiracVerdict->rejected();
  }
  if (likelihood) {
    data.fittedCurve = write("fitted.dat", fittedCurveOf(*likelihood, measured)).value_or("");
    if (!likelihood->accepted) data.fittedTitle = "likelihood fit (refused: " + likelihood->refusal + ")";
  }
  const PlotFrame frame{options.plotFile, *plotFormatOf(options.plotFile),
                        plotTitle("horizontal bathtub", boardId, options.channel, lineRateGbps)};
  return drawPlot(*workspace, bathtubPlotScript(frame, data), options.plotFile);
}

// --uncertainty: the gate whose scan is expected to give TJ within the
// asked half-width. The Fisher information of the counts grows with the bits,
// so the interval of a first short scan shrinks as the square root of the
// gate; more bits also put more points on the walls, so the figure is an
// upper bound.
struct UncertaintyPlan {
  double targetPs = 0;
  std::uint32_t firstGate = 0;
  std::optional<double> firstHalfWidthPs;
  std::uint32_t gate = 0;
  std::optional<double> expectedHalfWidthPs;
  double scanSeconds = 0;
  bool limited = false;
};

// The first scan counts a hundredth of the default gate's bits.
constexpr std::uint32_t kFirstScanShare = 100;
// The 129-step boards' gate word holds a tenth of the gate in 16 bits.
constexpr std::uint32_t kLargestOrdinaryGate = 655350;

// The longest a scan at this gate takes: every point at its full count of bits.
double scanSecondsOf(std::uint32_t gate, bool sixtyFourSteps, double lineRateGbps) {
  const double bitsPerPoint = sixtyFourSteps ? gate * 10.0 : gate * 25000.0;
  const double points = sixtyFourSteps ? kSixtyFourStepPoints : kBathtubPoints;
  return lineRateGbps > 0 ? bitsPerPoint * points / (lineRateGbps * 1e9) : 0.0;
}

std::optional<UncertaintyPlan> planUncertainty(double targetPs, std::uint32_t channel, bool sixtyFourSteps,
                                               double lineRateGbps) {
  UncertaintyPlan plan;
  plan.targetPs = targetPs;
  const std::uint32_t largest = sixtyFourSteps ? kLargestGate : kLargestOrdinaryGate;
  const std::uint32_t defaultGate = sixtyFourSteps ? kDefaultSixtyFourStepGate : kDefaultGate;
  plan.firstGate = std::max<std::uint32_t>(1, defaultGate / kFirstScanShare);
  std::array<double, kBathtubPoints> time{}, ber{};
  if (exports::APISetBERCounter(kInstance, plan.firstGate) == 0 || ProgressIndicator().run("first short scan", [&] {
        return exports::APIGetBathTub(kInstance, channel, time.data(), ber.data());
      }) == 0) {
    return std::nullopt;
  }
  const auto first = likelihoodFitOf(channel);
  if (first && first->at(KXBERT_FIT_TJ_HIGH) > first->at(KXBERT_FIT_TJ_LOW)) {
    plan.firstHalfWidthPs = (first->at(KXBERT_FIT_TJ_HIGH) - first->at(KXBERT_FIT_TJ_LOW)) / 2;
  }
  if (!plan.firstHalfWidthPs) {
    // The short scan could not place the walls: take all the board can count.
    plan.gate = largest;
    plan.limited = true;
  } else {
    const double share = std::pow(*plan.firstHalfWidthPs / targetPs, 2);
    const double wanted = std::ceil(plan.firstGate * share);
    plan.limited = wanted > largest;
    plan.gate = static_cast<std::uint32_t>(std::clamp(wanted, 1.0, static_cast<double>(largest)));
    plan.expectedHalfWidthPs = *plan.firstHalfWidthPs * std::sqrt(static_cast<double>(plan.firstGate) / plan.gate);
  }
  plan.scanSeconds = scanSecondsOf(plan.gate, sixtyFourSteps, lineRateGbps);
  return plan;
}

nlohmann::json uncertaintyJson(const std::optional<UncertaintyPlan>& plan) {
  if (!plan) return nullptr;
  const auto optional = [](std::optional<double> value) -> nlohmann::json {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
  };
  return {{"target_tj_half_width_ps", plan->targetPs},
          {"first_gate", plan->firstGate},
          {"first_tj_half_width_ps", optional(plan->firstHalfWidthPs)},
          {"gate", plan->gate},
          {"expected_tj_half_width_ps", optional(plan->expectedHalfWidthPs)},
          {"scan_time_s", plan->scanSeconds},
          {"gate_limited", plan->limited}};
}

void printUncertainty(const nlohmann::json& plan) {
  if (plan.is_null()) return;
  const auto first = plan["first_tj_half_width_ps"];
  const auto expected = plan["expected_tj_half_width_ps"];
  printField("uncertainty",
             fmt::format("first scan at gate {}: TJ {}; gate {} for \u00b1 {:.3f} ps{}: expected {}, at most {:.3g} s "
                         "at the line rate",
                         plan["first_gate"].get<std::uint32_t>(),
                         first.is_null() ? std::string("without an interval")
                                         : fmt::format("\u00b1 {:.3f} ps", first.get<double>()),
                         plan["gate"].get<std::uint32_t>(), plan["target_tj_half_width_ps"].get<double>(),
                         plan["gate_limited"].get<bool>() ? " (the board's largest)" : "",
                         expected.is_null() ? std::string("unknown")
                                            : fmt::format("\u00b1 {:.3f} ps", expected.get<double>()),
                         plan["scan_time_s"].get<double>()));
}

int runBathtub(const BathtubOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;
  if (!patternLockedOrSay(options.channel, boardId)) return 1;
  const auto channel = static_cast<std::uint32_t>(options.channel);
  if (options.vertical) {
    if (options.centre && !centreThreshold(channel)) {
      reportFailure(boardId, fmt::format("channel {} did not return to the eye's centre row", options.channel),
                    "the board refused it");
      return 1;
    }
    return runVerticalBathtub({.boardId = boardId, .channel = channel, .json = options.json,
                               .csvFile = options.csvFile});
  }
  if (!lineRateKnownOrSay(options.channel, boardId)) return 1;

  const bool sixtyFourSteps = samplesWithSixtyFourSteps(boardId);
  std::uint32_t gate = options.gate.value_or(sixtyFourSteps ? kDefaultSixtyFourStepGate : kDefaultGate);
  const double lineRate = channelLineRateGbps(options.channel);
  // An eye scan leaves the detector where its centre search ended; the
  // bathtub is taken at whatever threshold the detector holds.
  if (options.centre && !centreThreshold(channel)) {
    reportFailure(boardId, fmt::format("channel {} did not return to the eye's centre row", options.channel),
                  "the board refused it");
    return 1;
  }
  const auto samplingPoint = samplingPointOf(channel);
  nlohmann::json uncertainty = nullptr;
  if (options.uncertaintyPs) {
    const auto plan = planUncertainty(*options.uncertaintyPs, channel, sixtyFourSteps, lineRate);
    if (!plan) {
      fmt::print(stderr, "kxbert: board {} {} during the first short scan\n", boardId,
                 connectionLost() ? "connection lost" : "stopped answering");
      return 1;
    }
    gate = plan->gate;
    uncertainty = uncertaintyJson(plan);
  }
  std::array<double, kBathtubPoints> time{};
  std::array<double, kBathtubPoints> ber{};
  const bool scanned = exports::APISetBERCounter(kInstance, gate) != 0 && ProgressIndicator().run("bathtub scan", [&] {
    return exports::APIGetBathTub(kInstance, channel, time.data(), ber.data());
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
  const auto likelihood = likelihoodFitOf(channel);
  const auto dualDiracVerdict = countsVerdictOf(dualDirac ? std::optional(dualDirac->figures) : std::nullopt, channel);
  const auto qScaleVerdict = countsVerdictOf(qScale, channel);

  if (options.json) {
    printJson(boardId, options, lineRate, gate, samplingPoint, measured, dualDirac, qScale, dualDiracVerdict,
              qScaleVerdict, likelihood, uncertainty);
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
    printDecompositions(dualDirac, qScale, measured, lineRate, dualDiracVerdict, qScaleVerdict);
    printLikelihood(likelihood);
    printUncertainty(uncertainty);
  }
  std::fflush(stdout);

  bool written = true;
  if (!options.csvFile.empty()) written = writeCsv(options.csvFile, measured) && written;
  if (!options.plotFile.empty()) written = drawBathtub(options, measured, dualDirac, boardId, lineRate, likelihood, dualDiracVerdict) && written;
  return written ? 0 : 1;
}

}  // namespace

void addBathtubCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "bathtub",
      "Scan a horizontal bathtub and split its jitter into RJ and DJ (dual-Dirac, Q-scale and a likelihood fit), "
      "or with --vertical a threshold bathtub and its amplitude noise");
  auto options = std::make_shared<BathtubOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  command
      ->add_option("--gate", options->gate,
                   fmt::format("Scan gate in the board's units (default {}, or {} on boards sampling with 64 steps)",
                               kDefaultGate, kDefaultSixtyFourStepGate))
      ->check(CLI::Range(std::uint32_t{1}, kLargestGate));
  command
      ->add_option("--uncertainty", options->uncertaintyPs,
                    "Choose the gate from a first short scan so that the likelihood fit's 95 % interval on TJ is "
                    "expected within +- PS ps (overrides --gate)")
      ->check(CLI::PositiveNumber);
  command->add_option("--csv", options->csvFile, "Write the measured points (time_ps,ber) to a CSV file");
  addPlotOption(*command, options->plotFile);
  command->add_flag("--json", options->json,
                    "Print the points and both decompositions as one JSON document (units in the keys)");
  command->add_flag("--centre", options->centre,
                    "Move the sampling point back to the eye's centre first (an eye scan leaves it elsewhere)");
  auto* vertical = command->add_flag(
      "--vertical", options->vertical,
      "Scan the vertical (threshold) bathtub at the channel's current phase instead, and fit its amplitude noise "
      "and levels (--csv writes threshold_mv,ber)");
  vertical->excludes("--gate");
  vertical->excludes("--uncertainty");
  vertical->excludes("--plot");
  addExample(*command, "kxbert bathtub 192.168.1.10 --channel 0 --centre --plot bathtub.png");
  command->callback([options] { finishCommand(runBathtub(*options)); });
}

}  // namespace kxbert::tools
