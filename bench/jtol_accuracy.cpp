// How well the jitter tolerance engine finds the tolerance of the link it
// runs on: emulated links of known RJ, DJ and clock-recovery loop are
// measured through the library's exports by the engine in jtol/, beside the
// exact tolerance solved on the emulator's model (the curve kxbert-sim
// --print-jtol prints). The goal: every point inside the stressor's range
// within one search step (one SJ code) or 5 % of the exact figure. A report,
// not a test: it prints one row per frequency and exits 0 whatever the
// figures.
//
//   jtol_accuracy        no errors allowed in a dwell
//   jtol_accuracy 1      one error allowed (a longer dwell that a stray error does not fail)
#include <KXBert_API.h>
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_jtol.h"
#include "emulated_board.h"
#include "link/jitter_tolerance.h"

namespace {

constexpr std::uint32_t kInstance = 0;
constexpr std::uint32_t kChannel = 0;
constexpr double kPsPerCode = 0.025;  // the emulator's SJ code
constexpr int kLargestCode = 4095;
constexpr unsigned kLineRateRegister = 517;  // 1000 or more: the rate in Mb/s
constexpr double kGoalRatio = 0.05;

struct Link {
  double rateGbps;
  double rjPs;
  double djPs;
};

struct Loop {
  int order;
  double bandwidthDivider;
};

const Link kLinks[] = {{25, 1, 5}, {10, 2, 10}};
const Loop kLoops[] = {{1, 1667}, {1, 10000}, {2, 1667}, {2, 10000}};
const double kTargetBers[] = {1e-6, 1e-9};
constexpr double kDamping = 0.707;

// From well below the loop's bandwidth, where the tolerance leaves the
// stressor's range, to the top of the PM range.
std::vector<double> frequenciesFor(const Link& link, const Loop& loop) {
  const double bandwidthHz = link.rateGbps * 1e9 / loop.bandwidthDivider;
  std::vector<double> frequencies;
  for (const double share : {0.3, 0.7, 1.5, 4.0}) frequencies.push_back(std::round(bandwidthHz * share));
  frequencies.push_back(100e6);
  return frequencies;
}

struct Tally {
  int inside = 0;
  int withinGoal = 0;
  int rangeAgrees = 0;
  int beyond = 0;
  double worstRatio = 0;
};

void measure(const Link& link, const Loop& loop, double targetBer, unsigned allowedErrors, std::uint64_t seed,
             Tally& tally) {
  kxsim::BoardConfig config;
  config.link.seed = seed;  // each run its own counting noise
  config.boardId = 9101;
  config.link.rjPs = link.rjPs;
  config.link.djPs = link.djPs;
  config.link.cdr = {.order = loop.order, .bandwidthDivider = loop.bandwidthDivider, .damping = kDamping};
  config.storedLineRates = {link.rateGbps, link.rateGbps, link.rateGbps, link.rateGbps};
  kxtest::EmulatedBoard board(config);
  board.emulator().setRegister(kChannel, kLineRateRegister, static_cast<std::uint16_t>(link.rateGbps * 1000));
  kxtest::instance(kInstance);
  if (APIConnect(kInstance, board.ip()) != 1) {
    fmt::print("cannot connect to the emulated board\n");
    return;
  }
  kxbert::jtol::JtolSettings settings;
  settings.instance = kInstance;
  settings.channel = kChannel;
  settings.lineRateGbps = link.rateGbps;
  settings.targetBer = targetBer;
  settings.allowedErrors = allowedErrors;
  settings.psPerCode = kPsPerCode;
  settings.maxCode = kLargestCode;
  settings.settle = std::chrono::milliseconds(0);  // the emulated link changes at once
  const std::atomic<bool> stop{false};
  const auto frequencies = frequenciesFor(link, loop);
  const kxbert::jtol::JtolTemplate none{.name = "none", .points = {{1, 0.0}}};
  const auto outcome = kxbert::jtol::BoardJtol(settings, stop).run(frequencies, none);
  APIDisconnect(kInstance);
  if (outcome.status != kxbert::jtol::JtolOutcome::Status::Complete) {
    fmt::print("run ended early: {}\n", outcome.problem);
    return;
  }

  const double unitIntervalPs = 1000.0 / link.rateGbps;
  const double rangePs = kLargestCode * kPsPerCode;
  const kxsim::SamplingPoint midUi{.phaseUi = 0.5, .thresholdMv = 0};  // where a 9101 samples
  for (const auto& point : outcome.points) {
    const double exactPs =
        kxsim::exactJitterTolerancePs(config.link, link.rateGbps, targetBer, point.frequencyHz, midUi);
    const std::string head =
        fmt::format("{:5g} {:4g} {:4g} | {:5d} {:6g} {:7.0e} | {:9.4g}", link.rateGbps, link.rjPs, link.djPs,
                    loop.order, loop.bandwidthDivider, targetBer, point.frequencyHz / 1e6);
    if (point.beyondRange || exactPs > rangePs) {
      ++tally.beyond;
      const bool agrees = point.beyondRange == (exactPs > rangePs) ||
                          std::abs(exactPs - rangePs) <= std::max(kPsPerCode, kGoalRatio * exactPs);
      if (agrees) ++tally.rangeAgrees;
      fmt::print("{} | {:8.4f} {:>9} {:>8} {:>7} | {}\n", head, exactPs / unitIntervalPs,
                 point.beyondRange ? "beyond" : fmt::format("{:.4f}", point.toleranceUi), "", "",
                 agrees ? "beyond the range" : "RANGE MISMATCH");
      continue;
    }
    ++tally.inside;
    const double error = point.tolerancePs - exactPs;
    const double ratio = exactPs > 0 ? error / exactPs : 0;
    const bool within = std::abs(error) <= kPsPerCode || std::abs(ratio) <= kGoalRatio;
    if (within) ++tally.withinGoal;
    tally.worstRatio = std::max(tally.worstRatio, std::abs(ratio));
    fmt::print("{} | {:8.4f} {:9.4f} {:+7.2f}% {:+7.0f} | {}\n", head, exactPs / unitIntervalPs, point.toleranceUi,
               100 * ratio, error / kPsPerCode, within ? "ok" : "OUTSIDE GOAL");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned allowedErrors = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 0;
  const auto started = std::chrono::steady_clock::now();
  fmt::print("jitter tolerance: the engine on emulated links (9101, SJ {} ps a code, range {:.3f} ps), "
             "95 % confidence, {} errors allowed\n",
             kPsPerCode, kLargestCode * kPsPerCode, allowedErrors);
  fmt::print("Gb/s   RJ   DJ | order  fb/BW     BER |  f (MHz) | exact UI  measured   error   codes |\n");
  Tally tally;
  std::uint64_t seed = 1;
  for (const Link& link : kLinks) {
    for (const Loop& loop : kLoops) {
      for (const double ber : kTargetBers) measure(link, loop, ber, allowedErrors, ++seed, tally);
    }
  }
  fmt::print("\ninside the range: {} points, {} within one code or 5 % of the exact tolerance, worst {:.2f} %\n",
             tally.inside, tally.withinGoal, 100 * tally.worstRatio);
  fmt::print("beyond the range (exact or measured): {} points, {} agreeing\n", tally.beyond, tally.rangeAgrees);
  fmt::print("took {:.0f} s\n",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}
