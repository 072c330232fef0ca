// The detector's clock-recovery loop (the link's "cdr"), what it leaves of
// SJ on the eye, and the exact jitter tolerance solved on the model, also as
// kxbert-sim --print-jtol prints it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "board_client.h"
#include "link/clock_recovery.h"
#include "link/jitter_tolerance.h"
#include "link/jitter_truth.h"
#include "temp_directory.h"

namespace simtest {
namespace {

using kxsim::ClockRecoveryLoop;
using kxsim::untrackedFraction;

constexpr double kRate = 10.0;                // Gb/s
// About 5.9988 MHz for the 10 Gb/s rate.
constexpr double kBandwidthHz = 10e9 / 1667;  // the default loop's

TEST(ClockRecoveryLoop, TheDefaultIsTheFirstOrderLoopAtLineRateOver1667) {
  const ClockRecoveryLoop loop;
  EXPECT_EQ(loop.order, 1);
  // The first-order fraction behaves as (f/fc) / sqrt(1 + (f/fc)^2). At fc that gives 1/sqrt(2);
  // at 3 fc it gives 3 / sqrt(1 + 9) = 3/sqrt(10).
  EXPECT_NEAR(untrackedFraction(loop, kBandwidthHz, kRate), 1 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(untrackedFraction(loop, 3 * kBandwidthHz, kRate), 3 / std::sqrt(10.0), 1e-12);
  EXPECT_EQ(untrackedFraction(loop, 0, kRate), 0) << "a static offset is tracked";
  EXPECT_EQ(untrackedFraction(loop, 1e6, 0), 0) << "no rate, no recovered clock";
}

// |H| = |1 - E| must fall 3 dB at the bandwidth for both orders; the error
// E is known only in size, so H is rebuilt from the loop's own transfer.
TEST(ClockRecoveryLoop, BothOrdersPassTheSameJitterAtTheirBandwidth) {
  for (const double damping : {0.5, 0.707, 1.0, 2.0}) {
    const ClockRecoveryLoop loop{.order = 2, .bandwidthDivider = 1667, .damping = damping};
    // Type 2: E = s^2 / (s^2 + 2 zeta wn s + wn^2), H = 1 - E; find wn from
    // E's size far below it (|E| = (f / fn)^2) and check |H| at the bandwidth.
    const double tiny = kBandwidthHz * 1e-4;
    // Far below the natural frequency |E| is about (f/fn)^2, so fn = f / sqrt(|E|). At 1e-4 of the
    // bandwidth the error of that approximation is negligible.
    const double fn = tiny / std::sqrt(untrackedFraction(loop, tiny, kRate));
    const double x = kBandwidthHz / fn;
    // |H| of the type-2 loop with x = f/fn: sqrt(1 + (2 zeta x)^2) over sqrt((1 - x^2)^2 + (2 zeta
    // x)^2).
    const double h = std::hypot(1, 2 * damping * x) / std::hypot(1 - x * x, 2 * damping * x);
    EXPECT_NEAR(h, 1 / std::sqrt(2.0), 1e-3) << "damping " << damping;
  }
}

TEST(ClockRecoveryLoop, SecondOrderTracksFortyDecibelsADecadeAndPeaksWhenLightlyDamped) {
  const ClockRecoveryLoop first;
  const ClockRecoveryLoop second{.order = 2, .bandwidthDivider = 1667, .damping = 0.5};
  const double low = kBandwidthHz / 1000;
  // A tenfold rise in frequency, well below the bandwidth, raises the first-order fraction tenfold
  // (20 dB a decade) and the second-order one a hundredfold (40 dB a decade).
  EXPECT_NEAR(untrackedFraction(first, low, kRate) / untrackedFraction(first, low * 10, kRate), 0.1, 1e-3);
  EXPECT_NEAR(untrackedFraction(second, low, kRate) / untrackedFraction(second, low * 10, kRate), 0.01, 1e-3);
  double peak = 0;
  // A sweep from a tenth to ten times the bandwidth in 5% steps. With damping 0.5 the untracked SJ
  // overshoots 1, meaning more than the applied jitter.
  for (double f = kBandwidthHz / 10; f < kBandwidthHz * 10; f *= 1.05) {
    peak = std::max(peak, untrackedFraction(second, f, kRate));
  }
  EXPECT_GT(peak, 1.05);
  EXPECT_NEAR(untrackedFraction(second, kBandwidthHz * 1e4, kRate), 1, 1e-6);
}

// Writes a board.json whose "link" member is the given JSON text and loads it; a refusal leaves
// its message in `error`.
class CdrConfig : public ::testing::Test {
 protected:
  std::optional<kxsim::BoardConfig> load(const std::string& link) {
    const auto path = folder.path() / "board.json";
    std::ofstream(path) << R"({"boardId":9101,"link":)" << link << "}";
    return kxsim::loadBoardConfig(path.string(), &error);
  }
  kxtest::TempDirectory folder;
  std::string error;
};

TEST_F(CdrConfig, SetsTheLoopAndRefusesOneItCannotRun) {
  const auto config = load(R"({"cdr":{"order":2,"bandwidthDivider":10000,"damping":0.8}})");
  ASSERT_TRUE(config.has_value()) << error;
  EXPECT_EQ(config->link.cdr.order, 2);
  EXPECT_EQ(config->link.cdr.bandwidthDivider, 10000);
  EXPECT_EQ(config->link.cdr.damping, 0.8);
  const auto defaults = load(R"({"rjPs":1})");
  ASSERT_TRUE(defaults.has_value()) << error;
  EXPECT_EQ(defaults->link.cdr.order, 1);
  EXPECT_EQ(defaults->link.cdr.bandwidthDivider, 1667);

  // Each rejected link is paired with text its error must contain. An unknown key is named by its
  // full path, and a cdr that is not an object is named as link.cdr.
  const struct {
    const char* link;
    const char* says;
  } refused[] = {
      {R"({"cdr":{"order":3}})", "order"},
      {R"({"cdr":{"order":0}})", "order"},
      {R"({"cdr":{"bandwidthDivider":0.5}})", "bandwidthDivider"},
      {R"({"cdr":{"damping":0}})", "damping"},
      {R"({"cdr":{"corner":5}})", "link.cdr.corner"},
      {R"({"cdr":2})", "link.cdr"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(load(c.link).has_value()) << c.link;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.link << ": " << error;
  }
}

TEST(ExactJitterTolerance, IsTheSjSeenAtTheTargetOverWhatTheLoopLeaves) {
  kxsim::LinkParameters link;
  link.rjPs = 1;
  link.djPs = 6;
  const double target = 1e-9;
  for (const int order : {1, 2}) {
    link.cdr = {.order = order, .bandwidthDivider = 1667, .damping = 0.707};
    // At 1e12 Hz nothing is tracked, so this product is the SJ the eye itself tolerates at the
    // target.
    const double seenPs = kxsim::exactJitterTolerancePs(link, kRate, target, 1e12) *
                          untrackedFraction(link.cdr, 1e12, kRate);
    // The eye with that much SJ sits on the target at mid-UI.
    kxsim::EyeModel eye = kxsim::eyeOfLink(link, kRate);
    // 0.1% under that SJ must pass at mid-UI, and 0.1% over must fail, so the tolerance is exact
    // to within that margin.
    eye.sjPpPs = seenPs * 0.999;
    EXPECT_LT(eye.ber(0.5, 0), target);
    eye.sjPpPs = seenPs * 1.001;
    EXPECT_GT(eye.ber(0.5, 0), target);
    // At each frequency the tolerance times the untracked fraction must give the same SJ seen at
    // the eye, within one part in a million.
    for (const double f : {1e5, 1e6, 5e6, 3e7}) {
      EXPECT_NEAR(kxsim::exactJitterTolerancePs(link, kRate, target, f) * untrackedFraction(link.cdr, f, kRate),
                  seenPs, 1e-6 * seenPs)
          << "order " << order << " at " << f << " Hz";
    }
  }
  // 30 ps of RJ on a 100 ps UI misses 1e-9 without any SJ, so the tolerance is zero.
  link.rjPs = 30;
  EXPECT_EQ(kxsim::exactJitterTolerancePs(link, kRate, target, 1e7), 0) << "a link that misses the target anyway";
}

// Runs the program named by KXBERT_SIM_PROGRAM through the shell with stderr discarded and returns
// its stdout. The exit code is -1 when popen fails or the program does not exit normally.
std::string runSim(const std::string& arguments, int* exitCode) {
  const std::string command = std::string("'") + KXBERT_SIM_PROGRAM + "' " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pipe ? ::pclose(pipe) : -1;
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(PrintJtol, PrintsTheExactToleranceOfTheDescribedLinkInUnitIntervals) {
  kxtest::TempDirectory folder;
  const auto path = folder.path() / "board.json";
  std::ofstream(path) << R"({"boardId":9101,"link":{"rjPs":1.5,"djPs":8,"cdr":{"order":2,"damping":0.6}}})";
  kxsim::LinkParameters link;
  link.rjPs = 1.5;
  link.djPs = 8;
  link.cdr = {.order = 2, .bandwidthDivider = 1667, .damping = 0.6};

  int exitCode = -1;
  const std::string out = runSim(
      "--config '" + path.string() + "' --print-jtol 25.78125 --ber 1e-7 --frequencies 1e6,1.5e7,1e8", &exitCode);
  ASSERT_EQ(exitCode, 0) << out;
  std::istringstream lines(out);
  for (const double f : {1e6, 1.5e7, 1e8}) {
    double frequency = 0;
    double ui = 0;
    ASSERT_TRUE(lines >> frequency >> ui) << out;
    EXPECT_EQ(frequency, f);
    // Converts ps to UI: a UI at 25.78125 Gb/s lasts 1000 / 25.78125, about 38.79 ps, so ps x
    // 25.78125 / 1000 gives UI.
    const double expectedUi = kxsim::exactJitterTolerancePs(link, 25.78125, 1e-7, f) * 25.78125 / 1000;
    EXPECT_NEAR(ui, expectedUi, 1e-5 * expectedUi) << out;
  }
  std::string extra;
  EXPECT_FALSE(lines >> extra) << "one line a frequency";

  // Both usage errors must end with exit code 2, not 0; the output is not checked.
  runSim("--print-jtol 10 --ber 1e-7", &exitCode);
  EXPECT_EQ(exitCode, 2) << "no frequencies";
  runSim("--print-jtol 10 --frequencies 1e6 --ber 0.5", &exitCode);
  EXPECT_EQ(exitCode, 2) << "a BER without a wall";
}

}  // namespace
}  // namespace simtest
