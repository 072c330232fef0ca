// How well the library's jitter figures follow the link they were measured
// on: emulated links of known RJ and DJ are scanned through the exports and
// analysed both by the dual-Dirac exports and by the Q-scale fit, beside the
// exact figures of the emulator's model. A 129-step board is measured in the
// connection that set its rate; a 64-step board the way every kxbert command
// measures, its rate set by one connection and each link scanned by a fresh
// one. A report, not a test: it prints one row per link and exits 0 whatever
// the figures.
#include <KXBert_API.h>
#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/q_scale_fit.h"
#include "clock/rational.h"
#include "clock/si5326_planner.h"
#include "emulated_board.h"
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

struct Row {
  double rate, rj, dj;
  bool shapeAccepted = false;
  bool decomposed = false;
  Figures exports{}, qScale{};
  kxsim::JitterTruth truth{};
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
  return row;
}

void print(const Row& row) {
  const char* shape = row.shapeAccepted ? "usable" : (row.truth.eyeWidthPs > 0 ? "refused" : "closed");
  fmt::print("{:8.4f} {:4.1f} {:4.0f} | {:7} {:3} | {} {} {} {} | {} {} {} {} | {:7.3f} {:7.3f}\n", row.rate, row.rj,
             row.dj, shape, row.decomposed ? "fit" : "-", shown(row.exports.rj), shown(row.exports.dj),
             shown(row.exports.tj), shown(row.exports.width), shown(row.qScale.rj), shown(row.qScale.dj),
             shown(row.qScale.tj), shown(row.qScale.width), row.truth.tjPs, row.truth.eyeWidthPs);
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
  if (!APIConfigureApplication(kInstance, sectionFolder(clocks, section).c_str(), "", "", 0, 0)) return false;
  kxsim::BoardConfig config;
  config.boardId = section.boardId;
  kxtest::EmulatedBoard board(config);
  kxtest::instance(kInstance);
  fmt::print("\nBoard {}, {}:\n", section.boardId,
             section.freshConnectPerLink ? "rate set by one connection, each link scanned by a fresh one"
                                         : "rate set and links scanned in one connection");
  fmt::print("    rate   RJ   DJ | shape   fit | exports RJ      DJ      TJ   width | Q-scale RJ     DJ      TJ"
             "   width |   model TJ  width\n");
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
  return true;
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
  return 0;
}
