// How well the library's jitter figures follow the link they were measured
// on: emulated links of known RJ and DJ are scanned through the exports and
// analysed both by the dual-Dirac exports and by the Q-scale fit, beside the
// exact figures of the emulator's model. A 129-step board is measured in the
// connection that set its rate; a 64-step board the way every kxbert command
// measures, its rate set by one connection and each link scanned by a fresh
// one. A report, not a test: it prints one row per link and exits 0 whatever
// the figures.
//
// Beside them, the maximum-likelihood fit of the same scan's counts
// (KXBert_BathtubFit) with its 95 % intervals, whether they hold the model's
// RJ and TJ, its refusals, and the counts' verdict on the other two
// decompositions; then the intervals' coverage over repeated scans, the
// vertical bathtub's fitted amplitude noise against the emulator's exact
// noise, and the fit on links whose jitter is not dual-Dirac.
#include <KXBert_API.h>
#include <fmt/core.h>
#include <kxbert/bathtub_fit.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/bathtub_likelihood.h"
#include "analysis/q_scale_fit.h"
#include "clock/rational.h"
#include "clock/si5326_planner.h"
#include "emulated_board.h"
#include "link/eye_model.h"
#include "link/jitter_truth.h"
#include "temp_directory.h"

namespace {

constexpr std::uint32_t kInstance = 0;
constexpr std::uint32_t kChannel = 0;
constexpr std::int32_t kPrbs31 = 3;
constexpr double kTargetBer = 1e-12;
constexpr std::size_t kScanPoints = 129;
constexpr std::size_t kCurveCapacity = 1024;

// How a section's board is given its rate: the configuration its model takes.
enum class RateSetting { general, generatedPlan, pairedClocks, auxiliaryClock, dualRateGroups };

// One board model and the links measured on it.
struct Section {
  std::uint16_t boardId;
  RateSetting rateSetting;
  std::vector<double> rates;
  std::vector<double> rjPs;
  std::vector<double> djPs;
  std::uint32_t gate;
  // Points the shape check reads: the stored row, 128, or 65 on the 64-step boards.
  std::int32_t checkedPoints;
  bool freshConnectPerLink;
};

// The largest gate the 129-step scan's 16-bit gate word can use: each point
// counts up to 1.6e10 bits, so the walls are measured down to 1e-10. The
// 64-step boards count gate x 10 bits a point: walls down to 1e-9.
constexpr std::uint32_t kGate129 = 655350;
constexpr std::uint32_t kGate64 = 100000000;

// One section per family of models: the Si5346 boards of the general
// configuration (9457), the 1B boards (9101), the Si5326 boards of the
// general configuration (7279) and of the paired one (7883), the auxiliary
// clock (9775) and the dual-rate groups (8475).
const Section kSections[] = {
    {9457, RateSetting::general, {10.3125, 25.78125}, {0.3, 0.5, 1, 2}, {1, 5, 10, 15}, kGate129, 128, false},
    {9101, RateSetting::generatedPlan, {15.5, 25.78125}, {0.5, 1, 2}, {1, 5, 10}, kGate64, 65, true},
    // RJ a fifth of a phase step: a wall falls past the floor within a step or two.
    {9101, RateSetting::generatedPlan, {10.3125}, {0.3}, {1, 5, 10}, kGate64, 65, true},
    {7279, RateSetting::general, {10.3125, 25.78125}, {1, 2}, {5, 10}, kGate129, 128, false},
    {7883, RateSetting::pairedClocks, {10.3125, 25.78125}, {1, 2}, {5, 10}, kGate64, 65, true},
    {9775, RateSetting::auxiliaryClock, {10.3125, 25.78125}, {1, 2}, {5, 10}, kGate64, 65, true},
    {8475, RateSetting::dualRateGroups, {10.3125, 25.78125}, {1, 2}, {5, 10}, kGate129, 128, false},
};

// The emulated Si5326 boards' reference and ratio of line rate to the
// chip's output (sim/README.md).
constexpr double kSi5326ReferenceHz = 125e6;
constexpr double kSi5326Ratio = 64;

struct Figures {
  std::optional<double> rj, dj, tj, width;
};

std::string shown(std::optional<double> value) { return value ? fmt::format("{:7.3f}", *value) : "      -"; }

std::optional<double> exported(std::uint32_t (*operation)(std::uint32_t, std::uint32_t, double, double*)) {
  double value = -1;
  if (operation(kInstance, kChannel, kTargetBer, &value) != 1) return std::nullopt;
  return value;
}

// The clock files the configurations load. The emulated Si5346 boards of
// the general and dual-rate configurations run from their rate registers, so
// any pairs do; the Si5326 boards run from their chip, so theirs are
// planned; the 1B boards plan their own and the auxiliary clock needs none.
// Each section's files sit in a folder of its own: the 9457 and the 7279 load
// files of the same name.
std::string sectionFolder(const kxtest::TempDirectory& directory, const Section& section) {
  return directory.prefix() + fmt::format("{}/", section.boardId);
}

bool writeClockFiles(const kxtest::TempDirectory& directory) {
  for (const Section& section : kSections) {
    const std::string folder = sectionFolder(directory, section);
    std::filesystem::create_directory(folder);
    for (const double rate : section.rates) {
      const std::string single = folder + fmt::format("{}.clk", rate);
      const std::string dual = folder + fmt::format("{}_{}.clk", rate, rate);
      if (section.boardId == 9457) {
        std::ofstream file(single);
        file << "1\n";
        for (int i = 0; i < 379; ++i) file << 100 + i << "," << i % 200 << "\n";
      } else if (section.rateSetting == RateSetting::dualRateGroups) {
        std::ofstream file(dual);
        file << "h\n";
        for (int i = 0; i < 378; ++i) file << 100 + i << "," << i % 200 << "\n";
      } else if (section.boardId == 7279 || section.boardId == 7883) {
        const bool paired = section.rateSetting == RateSetting::pairedClocks;
        const kxbert::Rational output = *kxbert::Rational::fromDecimal(rate * 1e9 / kSi5326Ratio, 3);
        const auto plan = kxbert::si5326::plan(kxbert::Rational(static_cast<std::int64_t>(kSi5326ReferenceHz)), output,
                                               paired ? std::optional(output) : std::nullopt);
        if (!plan) return false;
        std::ofstream file(paired ? dual : single);
        for (const auto& pair : kxbert::si5326::registerPairs(plan->dividers)) file << pair.reg << "," << pair.value << "\n";
      }
    }
  }
  return true;
}

// The likelihood fit of a scan and the counts' verdict on the other two.
struct Likelihood {
  std::int32_t result = -1;  // 1 stands, 0 refused, -1 no fit
  std::string refusal;
  std::array<double, KXBERT_FIT_FIGURES> f{};
  std::optional<double> exportsP, qScaleP;
  double at(int i) const { return f[static_cast<std::size_t>(i)]; }
  bool holdsRj(double rj) const { return at(KXBERT_FIT_RJ_LOW) <= rj && rj <= at(KXBERT_FIT_RJ_HIGH); }
  bool holdsTj(double tj) const { return at(KXBERT_FIT_TJ_LOW) <= tj && tj <= at(KXBERT_FIT_TJ_HIGH); }
  bool wellMeasured() const {
    return at(KXBERT_FIT_LEFT_INFORMATIVE) >= 2 && at(KXBERT_FIT_RIGHT_INFORMATIVE) >= 2;
  }
};

Likelihood likelihoodOf(const Figures& exports, const Figures& qScale) {
  Likelihood l;
  std::array<char, 128> reason{};
  l.result = KXBert_BathtubFit(kInstance, kChannel, kTargetBer, l.f.data(), l.f.size(), reason.data(), reason.size());
  l.refusal = reason.data();
  const auto verdict = [](const Figures& d) -> std::optional<double> {
    double deviance = 0, p = 0;
    if (!d.rj || !d.dj) return std::nullopt;
    if (KXBert_BathtubDecompositionTest(kInstance, kChannel, *d.rj, *d.dj, &deviance, &p) != 1) return std::nullopt;
    return p;
  };
  l.exportsP = verdict(exports);
  l.qScaleP = verdict(qScale);
  return l;
}

struct Row {
  double rate, rj, dj;
  bool shapeAccepted = false;
  bool decomposed = false;
  Figures exports{}, qScale{};
  kxsim::JitterTruth truth{};
  Likelihood fit{};
};

Row measure(kxtest::EmulatedBoard& board, const Section& section, double rate, double rj, double dj) {
  Row row{.rate = rate, .rj = rj, .dj = dj};
  kxsim::LinkParameters link = board.emulator().linkParameters();
  link.rjPs = rj;
  link.djPs = dj;
  board.emulator().setLinkParameters(link);
  row.truth = kxsim::jitterTruth(link, rate, kTargetBer);

  std::array<double, kScanPoints> time{}, ber{};
  APIGetBathTub(kInstance, kChannel, time.data(), ber.data());
  row.shapeAccepted = kxtest::instance(kInstance).measurements().isBathtubShapeValid(kxbert::DualDirac::Orientation::Horizontal,
                                                                       kChannel, section.checkedPoints);

  std::vector<double> position(kCurveCapacity, 0.0), curve(kCurveCapacity, 0.0);
  std::copy(time.begin(), time.end(), position.begin());
  std::copy(ber.begin(), ber.end(), curve.begin());
  row.decomposed = APICalculateBathtubDualDirac(kInstance, kChannel, position.data(), curve.data()) == 1;
  if (row.decomposed) {
    double first = 0, second = 0;
    APIReadRJDJ(kInstance, kChannel, &first, &second);
    row.exports.dj = first;
    row.exports.rj = second;
  }
  row.exports.tj = exported(APICalculateJitter);
  row.exports.width = exported(APICalculateDeep_EyeWidth);

  const std::size_t points = section.checkedPoints == 65 ? 64 : kScanPoints;
  const auto fit =
      kxbert::analysis::QScaleFit().fit(std::span(time).first(points), std::span(ber).first(points), 1000 / rate);
  if (fit) {
    row.qScale = {fit->rjPs, fit->djPs, fit->totalJitterPs(kTargetBer), fit->eyeWidthPs(kTargetBer)};
  }
  row.fit = likelihoodOf(row.exports, row.qScale);
  return row;
}

// What the likelihood columns add up to over a section.
struct Tally {
  int links = 0, accepted = 0, refusedForPoints = 0, refusedOtherwise = 0;
  int rjExcluded = 0, tjExcluded = 0;
  int wellMeasured = 0, tjWithin = 0, rjWithin = 0;
  int exportsRejected = 0, qScaleRejected = 0;
  std::map<std::string, int> refusals;
};
Tally tally;

std::string verdictOf(std::optional<double> p) {
  if (!p) return "  -";
  return *p < 1e-3 ? "rej" : " ok";
}

void print(const Row& row) {
  const char* shape = row.shapeAccepted ? "usable" : (row.truth.eyeWidthPs > 0 ? "refused" : "closed");
  fmt::print("{:8.4f} {:4.1f} {:4.0f} | {:7} {:3} | {} {} {} {} | {} {} {} {} | {:7.3f} {:7.3f}", row.rate, row.rj,
             row.dj, shape, row.decomposed ? "fit" : "-", shown(row.exports.rj), shown(row.exports.dj),
             shown(row.exports.tj), shown(row.exports.width), shown(row.qScale.rj), shown(row.qScale.dj),
             shown(row.qScale.tj), shown(row.qScale.width), row.truth.tjPs, row.truth.eyeWidthPs);
  const Likelihood& l = row.fit;
  ++tally.links;
  if (l.exportsP && *l.exportsP < 1e-3) ++tally.exportsRejected;
  if (l.qScaleP && *l.qScaleP < 1e-3) ++tally.qScaleRejected;
  const std::string verdicts = fmt::format("{} {}", verdictOf(l.exportsP), verdictOf(l.qScaleP));
  if (l.result != 1) {
    const bool forPoints = l.refusal.find("informative points") != std::string::npos;
    ++(forPoints ? tally.refusedForPoints : tally.refusedOtherwise);
    ++tally.refusals[l.refusal.empty() ? "no fit" : l.refusal];
    fmt::print(" | {:2.0f} {:2.0f} refused: {} | {}\n", l.at(KXBERT_FIT_LEFT_INFORMATIVE),
               l.at(KXBERT_FIT_RIGHT_INFORMATIVE), l.refusal.empty() ? "no fit" : l.refusal, verdicts);
    return;
  }
  ++tally.accepted;
  const bool rjHeld = l.holdsRj(row.rj);
  const bool tjHeld = l.holdsTj(row.truth.tjPs);
  tally.rjExcluded += rjHeld ? 0 : 1;
  tally.tjExcluded += tjHeld ? 0 : 1;
  if (l.wellMeasured()) {
    ++tally.wellMeasured;
    if (std::abs(l.at(KXBERT_FIT_TJ) - row.truth.tjPs) <= 0.2) ++tally.tjWithin;
    if (std::abs(l.at(KXBERT_FIT_RJ) - row.rj) <= 0.03 * row.rj) ++tally.rjWithin;
  }
  fmt::print(" | {:2.0f} {:2.0f} {:7.3f} [{:7.3f} {:7.3f}]{} {:7.3f} [{:7.3f} {:7.3f}]{} p {:5.3f} | {}\n",
             l.at(KXBERT_FIT_LEFT_INFORMATIVE), l.at(KXBERT_FIT_RIGHT_INFORMATIVE), l.at(KXBERT_FIT_RJ),
             l.at(KXBERT_FIT_RJ_LOW), l.at(KXBERT_FIT_RJ_HIGH), rjHeld ? " " : "!", l.at(KXBERT_FIT_TJ),
             l.at(KXBERT_FIT_TJ_LOW), l.at(KXBERT_FIT_TJ_HIGH), tjHeld ? " " : "!", l.at(KXBERT_FIT_P_VALUE), verdicts);
}

void printTally(const char* what) {
  fmt::print("{}: {} links; likelihood fit stands on {}, refused on {} for too few informative points and on {} "
             "otherwise\n",
             what, tally.links, tally.accepted, tally.refusedForPoints, tally.refusedOtherwise);
  for (const auto& [reason, count] : tally.refusals) fmt::print("  refused {} x: {}\n", count, reason);
  fmt::print("  intervals excluding the model: RJ {}, TJ {}\n", tally.rjExcluded, tally.tjExcluded);
  fmt::print("  both walls with 2+ informative points: {} links, TJ within 0.2 ps on {}, RJ within 3 % on {}\n",
             tally.wellMeasured, tally.tjWithin, tally.rjWithin);
  fmt::print("  the counts reject the exports' dual-Dirac on {} links and the Q-scale fit on {}\n",
             tally.exportsRejected, tally.qScaleRejected);
  tally = Tally{};
}

bool setRate(const Section& section, double rate) {
  switch (section.rateSetting) {
    case RateSetting::generatedPlan: {
      double finBert = 50, foutBert = 0, finDso = 50, foutDso = 100;
      return APITDALineRateConfigurationBert1B(kInstance, rate, 0, &finBert, &foutBert, &finDso, &foutDso) == 1;
    }
    case RateSetting::pairedClocks: {
      const auto mbps = static_cast<std::uint32_t>(rate * 1000);
      return APILineRateConfigurationBert79B(kInstance, 0, rate, rate, 0, mbps, mbps) == 1 &&
             APILineRateConfigurationBert79B(kInstance, 1, rate, rate, 0, mbps, mbps) == 1;
    }
    case RateSetting::auxiliaryClock:
      return APILineRateConfigurationBert79Brv2(kInstance, 0, rate, rate, 2, 0) == 1;
    case RateSetting::dualRateGroups:
      return APILineRateConfiguration_8475(kInstance, rate, rate) == 1;
    case RateSetting::general:
      break;
  }
  return APILineRateConfiguration(kInstance, rate, 1) == 1;
}

bool setUp(const Section& section, double rate) {
  if (!setRate(section, rate)) return false;
  return APISetBERCounter(kInstance, section.gate) == 1 &&
         APISetPRBSPattern(kInstance, kChannel, kPrbs31, 0, 0, 0) == 1;
}

bool report(const Section& section, const kxtest::TempDirectory& clocks) {
  // What is printed goes out before an emulated board starts.
  std::fflush(stdout);
  if (!APIConfigureApplication(kInstance, sectionFolder(clocks, section).c_str(), "", "", 0, 0)) return false;
  kxsim::BoardConfig config;
  config.boardId = section.boardId;
  kxtest::EmulatedBoard board(config);
  kxtest::instance(kInstance);
  fmt::print("\nBoard {}, {}:\n", section.boardId,
             section.freshConnectPerLink ? "rate set by one connection, each link scanned by a fresh one"
                                         : "rate set and links scanned in one connection");
  fmt::print("    rate   RJ   DJ | shape   fit | exports RJ      DJ      TJ   width | Q-scale RJ     DJ      TJ"
             "   width |   model TJ  width | likelihood: informative L R, RJ [95 %], TJ [95 %] (! excludes the "
             "model), p | counts' verdict on exports, Q-scale\n");
  for (const double rate : section.rates) {
    if (APIConnect(kInstance, board.ip()) != 1 || !setUp(section, rate)) {
      fmt::print(stderr, "cannot set the link up at {} Gb/s on board {}\n", rate, section.boardId);
      return false;
    }
    for (const double rj : section.rjPs) {
      for (const double dj : section.djPs) {
        if (section.freshConnectPerLink) {
          APIDisconnect(kInstance);
          if (APIConnect(kInstance, board.ip()) != 1 || APISetBERCounter(kInstance, section.gate) != 1) {
            fmt::print(stderr, "cannot connect to the emulated board again\n");
            return false;
          }
        }
        print(measure(board, section, rate, rj, dj));
      }
    }
    APIDisconnect(kInstance);
  }
  printTally(fmt::format("Board {}", section.boardId).c_str());
  return true;
}

// ---- Coverage: the same link scanned again and again ---------------------------

struct CoverageLink {
  std::uint16_t boardId;
  double rate, rj, dj;
  std::uint32_t gate;
};

const CoverageLink kCoverageLinks[] = {
    {9457, 10.3125, 0.5, 5, 655350},
    {9457, 25.78125, 2, 10, 655350},
    {9101, 15.5, 0.5, 5, 100000000},
    {9101, 25.78125, 2, 10, 100000000},
};
constexpr int kCoverageScans = 100;

// The first section of the link's model: how its rate is set and its clock files.
const Section& familyOf(std::uint16_t boardId) {
  for (const Section& section : kSections) {
    if (section.boardId == boardId) return section;
  }
  return kSections[0];
}

bool coverage(const CoverageLink& link, const kxtest::TempDirectory& clocks) {
  std::fflush(stdout);
  Section section = familyOf(link.boardId);
  section.rates = {link.rate};
  section.gate = link.gate;
  if (!APIConfigureApplication(kInstance, sectionFolder(clocks, section).c_str(), "", "", 0, 0)) return false;
  kxsim::BoardConfig config;
  config.boardId = link.boardId;
  kxtest::EmulatedBoard board(config);
  kxtest::instance(kInstance);
  if (APIConnect(kInstance, board.ip()) != 1 || !setUp(section, link.rate)) return false;
  if (section.freshConnectPerLink) {
    // Scanned by a fresh connection, as every kxbert command does.
    APIDisconnect(kInstance);
    if (APIConnect(kInstance, board.ip()) != 1 || APISetBERCounter(kInstance, link.gate) != 1) return false;
  }
  kxsim::LinkParameters parameters = board.emulator().linkParameters();
  parameters.rjPs = link.rj;
  parameters.djPs = link.dj;
  board.emulator().setLinkParameters(parameters);
  const auto truth = kxsim::jitterTruth(parameters, link.rate, kTargetBer);
  int stood = 0, rjHeld = 0, tjHeld = 0;
  double rjSum = 0, rjSquares = 0;
  for (int scan = 0; scan < kCoverageScans; ++scan) {
    std::array<double, kScanPoints> time{}, ber{};
    APIGetBathTub(kInstance, kChannel, time.data(), ber.data());
    const Likelihood l = likelihoodOf({}, {});
    if (l.result != 1) continue;
    ++stood;
    rjHeld += l.holdsRj(link.rj) ? 1 : 0;
    tjHeld += l.holdsTj(truth.tjPs) ? 1 : 0;
    rjSum += l.at(KXBERT_FIT_RJ);
    rjSquares += l.at(KXBERT_FIT_RJ) * l.at(KXBERT_FIT_RJ);
  }
  APIDisconnect(kInstance);
  const double mean = stood > 0 ? rjSum / stood : 0;
  const double spread = stood > 1 ? std::sqrt(std::max(0.0, rjSquares / stood - mean * mean)) : 0;
  fmt::print("{:5} {:8.4f} {:4.1f} {:4.0f} | {:3} of {} stand | RJ held {:3}, TJ held {:3} | RJ bias {:+6.2f} %, "
             "spread {:5.2f} %\n",
             link.boardId, link.rate, link.rj, link.dj, stood, kCoverageScans, rjHeld, tjHeld,
             100 * (mean - link.rj) / link.rj, 100 * spread / link.rj);
  return true;
}

// ---- Amplitude noise: the vertical bathtub's fit against the emulator's -------

struct NoiseLink {
  std::uint16_t boardId;
  double rate;
  double amplitudeMv, noiseMv;
};

// The 64-step boards' threshold rows are 1 mV apart: a 200 mV swing puts
// both levels inside their 256 rows.
const NoiseLink kNoiseLinks[] = {
    {9457, 10.3125, 300, 2},  {9457, 10.3125, 300, 4}, {9457, 10.3125, 250, 8},
    {9457, 25.78125, 300, 4}, {9101, 15.5, 200, 4},     {9101, 25.78125, 200, 4},
};
constexpr int kNoiseScans = 20;

bool amplitudeNoise(const NoiseLink& link, const kxtest::TempDirectory& clocks) {
  std::fflush(stdout);
  Section section = familyOf(link.boardId);
  section.rates = {link.rate};
  if (!APIConfigureApplication(kInstance, sectionFolder(clocks, section).c_str(), "", "", 0, 0)) return false;
  kxsim::BoardConfig config;
  config.boardId = link.boardId;
  config.link.amplitudeMv = link.amplitudeMv;
  config.link.noiseMv = link.noiseMv;
  kxtest::EmulatedBoard board(config);
  kxtest::instance(kInstance);
  if (APIConnect(kInstance, board.ip()) != 1 || !setUp(section, link.rate)) return false;
  int stood = 0, held = 0, heldScaled = 0, separate = 0;
  double sum = 0, scaledSum = 0;
  std::string refusal;
  for (int scan = 0; scan < kNoiseScans; ++scan) {
    std::array<double, 256> level{}, ber{};
    APIGetVBathTub(kInstance, kChannel, 0, level.data(), ber.data());
    std::array<double, KXBERT_VFIT_FIGURES> f{};
    std::array<char, 160> reason{};
    if (KXBert_VerticalBathtubFit(kInstance, kChannel, f.data(), f.size(), reason.data(), reason.size()) != 1) {
      refusal = reason.data();
      continue;
    }
    ++stood;
    separate += f[KXBERT_VFIT_SEPARATE_WALLS] != 0 ? 1 : 0;
    held += f[KXBERT_VFIT_NOISE_LOW] <= link.noiseMv && link.noiseMv <= f[KXBERT_VFIT_NOISE_HIGH] ? 1 : 0;
    // The rows are in the library's millivolts; the levels' distance, which
    // the link fixes, puts the noise back on the board's scale.
    const double scale = link.amplitudeMv / (f[KXBERT_VFIT_UPPER_LEVEL] - f[KXBERT_VFIT_LOWER_LEVEL]);
    heldScaled += f[KXBERT_VFIT_NOISE_LOW] * scale <= link.noiseMv * 1.0 &&
                          link.noiseMv <= f[KXBERT_VFIT_NOISE_HIGH] * scale
                      ? 1
                      : 0;
    sum += f[KXBERT_VFIT_NOISE];
    scaledSum += f[KXBERT_VFIT_NOISE] * scale;
  }
  APIDisconnect(kInstance);
  const double mean = stood > 0 ? sum / stood : 0;
  const double scaled = stood > 0 ? scaledSum / stood : 0;
  fmt::print("{:5} {:8.4f} {:5.0f} {:5.1f} | {:2} of {} stand{} | fitted {:6.3f} mV, held {:2} | on the levels' "
             "scale {:6.3f} mV ({:+6.2f} %), held {:2} | {} with a sigma per wall\n",
             link.boardId, link.rate, link.amplitudeMv, link.noiseMv, stood, kNoiseScans,
             refusal.empty() ? std::string() : " (refused: " + refusal + ")", mean, held, scaled,
             100 * (scaled - link.noiseMv) / link.noiseMv, heldScaled, separate);
  return true;
}

// ---- Jitter that is not dual-Dirac: a sinusoid on the emulator's own eye ------

void sinusoidalJitter() {
  fmt::print("\nSinusoidal jitter (the emulator's eye model, RJ 1 ps, no Dirac pair, 10.3125 Gb/s, 129 steps of\n"
             "1.6e10 bits, counts drawn binomially): the dual-Dirac DJ a fit finds against the sinusoid's\n"
             "peak-to-peak, and what the goodness of fit says.\n");
  fmt::print("  SJ pp | fit DJ    RJ      p-value  verdict\n");
  for (const double sj : {2.0, 5.0, 10.0, 20.0}) {
    kxsim::EyeModel eye = kxsim::eyeOfLink({.rjPs = 1.0, .djPs = 0.0}, 10.3125);
    eye.sjPpPs = sj;
    std::mt19937_64 random(42);
    std::vector<kxbert::analysis::CountedPoint> points;
    constexpr double kBits = 1.6e10;
    for (unsigned i = 0; i < kScanPoints; ++i) {
      std::binomial_distribution<long long> errors(static_cast<long long>(kBits), eye.ber(i / 129.0, 0.0));
      points.push_back({i * eye.unitIntervalPs / 129, static_cast<double>(errors(random)), kBits, false});
    }
    const auto fit = kxbert::analysis::fitBathtub(points, {.unitIntervalPs = eye.unitIntervalPs});
    fmt::print("  {:5.1f} | {:7.3f} {:7.3f} {:9.2g}  {}\n", sj, fit.djPs.value, fit.rjPs.value, fit.pValue,
               fit.accepted ? "stands" : fit.refusal);
  }
}

}  // namespace

int main() {
  kxtest::TempDirectory clocks;
  if (!writeClockFiles(clocks)) return 1;
  fmt::print("Jitter at BER {:g} on channel {} of emulated boards (ps). Shape: the scan's shape check; fit: the\n"
             "dual-Dirac decomposition succeeded. Exports: APIReadRJDJ, APICalculateJitter, APICalculateDeep_EyeWidth\n"
             "(- where they fail). Q-scale: the wall fit on the same scan. Model: the exact TJ and eye width.\n",
             kTargetBer, kChannel);
  for (const Section& section : kSections) {
    if (!report(section, clocks)) return 1;
  }
  fmt::print("\nCoverage of the likelihood fit's 95 % intervals over {} scans of each link (the model's RJ and TJ\n"
             "inside them):\n",
             kCoverageScans);
  for (const auto& link : kCoverageLinks) {
    if (!coverage(link, clocks)) {
      fmt::print(stderr, "cannot set the coverage link up on board {}\n", link.boardId);
      return 1;
    }
  }
  fmt::print("\nAmplitude noise from the vertical bathtub's likelihood fit (KXBert_VerticalBathtubFit) over {} scans\n"
             "of each link against the emulator's exact noise: the mean fitted sigma, how often its 95 % interval\n"
             "holds the exact one, and the same with the fit rescaled by the levels' distance (the library's\n"
             "millivolt step and the board's threshold step differ at some rates).\n"
             "board     rate   amp noise\n",
             kNoiseScans);
  for (const auto& link : kNoiseLinks) {
    if (!amplitudeNoise(link, clocks)) {
      fmt::print(stderr, "cannot set the noise link up on board {}\n", link.boardId);
      return 1;
    }
  }
  sinusoidalJitter();
  return 0;
}
