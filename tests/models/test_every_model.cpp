// Every board model from line rate to bathtub, on its emulated board, as a
// new user gets there: `kxbert rate` (planning and writing the clock file the
// model loads) at a rate above 20 Gb/s and at 10.3125 Gb/s, then a fresh
// connection through the exports: identity, a pattern and lock on every
// channel, instant and real-time BER, a bathtub whose decomposition follows
// the link's exact figures, an eye, SJ on and off, and after a power cycle a
// restore that brings every channel back to lock.
#include <KXBert_API.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/board_models.h"
#include "core/board_profile.h"
#include "emulated_board.h"
#include "kxbert_process.h"
#include "analysis/q_scale_fit.h"
#include "link/jitter_truth.h"
#include "temp_directory.h"

namespace {

constexpr std::uint32_t kInstance = 17;
constexpr double kRateGbps = 10.3125;
constexpr double kHighRateGbps = 25.78125;
constexpr std::int32_t kPrbs31 = 3;
constexpr double kTargetBer = 1e-12;
// The link of every row: walls several phase steps wide on both step sizes.
constexpr double kRjPs = 2.0;
constexpr double kDjPs = 10.0;
// The accuracy report's gates: the 129-step boards' largest (walls down to
// 1e-10), and on the 64-step boards, which count gate x 10 bits a point,
// walls down to 1e-9.
constexpr std::uint32_t kGate129 = 655350;
constexpr std::uint32_t kGate64 = 100000000;
// The emulated Si5326 boards' facts (sim/README.md); the other models ignore them.
const std::vector<std::string> kClockFacts{"--reference-mhz", "125", "--ratio", "64"};

struct ModelRow {
  std::uint16_t boardId;
  // Revision registers the board needs for every channel to run.
  std::map<std::uint16_t, std::uint16_t> revisions = {};
  // Why the model does not run above 20 Gb/s; empty when it does.
  const char* noHighRate = "";
  // Why the restore cannot bring the line rate back; empty when it does.
  // There the row sets the rate again from the command line after the
  // restore and checks the lock then.
  const char* noRestoredRate = "";
  // Why the emulated board runs at another rate than the one set; empty when
  // it runs at the rate. The row then expects that rate on the board and the
  // link's figures on the host's time axis, which is the set rate's.
  const char* runsAtWholeGigabits = "";
};

void PrintTo(const ModelRow& row, std::ostream* out) { *out << "board " << row.boardId; }

// One row per model the library knows; a model that cannot do a step says
// why in its row.
// The restore replays the line rate through the general configuration,
// which loads a 45-pair RATE.clk into block 0's chip; these models take their
// rate from a configuration of their own and its own files.
constexpr const char* kRestoreUsesTheGeneralConfiguration =
    "the restore sets the rate with the general configuration (a 45-pair RATE.clk), not the model's own";

const ModelRow kRows[] = {
    {7279},
    {8625},
    {5897},
    {7701},
    {7395},
    {9091},
    {7883, {}, "", kRestoreUsesTheGeneralConfiguration},
    {8161},
    // Revision bits 6 and 2: channels 1 and 3 take their divider.
    {9101, {{57, 0x44}}, "", kRestoreUsesTheGeneralConfiguration},
    {5497},
    {9775, {}, "", kRestoreUsesTheGeneralConfiguration},
    {7126},
    {9457},
    {6155},
    {7505},
    {8601},
    {8475, {}, "", kRestoreUsesTheGeneralConfiguration,
     "the 8475's rate update writes whole gigabits to register 517, which the emulator takes as the rate in Mb/s "
     "instead of running the channels from the dual-rate Si5346 plan"},
};

// The rate an 8475's rate update carries: whole gigabits, rounded half down.
double wholeGigabits(double rate) {
  const double whole = std::floor(rate);
  return rate > whole + 0.5 ? whole + 1 : whole;
}

class EveryModel : public ::testing::TestWithParam<ModelRow> {
 protected:
  void TearDown() override {
    APIDisconnect(kInstance);
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }

  // `kxbert rate` as a user runs it; the board then runs every channel at
  // the rate (within the chip's error).
  void setRateFromTheCommandLine(kxtest::EmulatedBoard& board, double rate, bool wholeGigabitsOnBoard) {
    std::vector<std::string> args{"rate",        board.address(), fmt::format("{}", rate), "--clock-dir",
                                  clocks.path().string(), "--write-clock-file"};
    args.insert(args.end(), kClockFacts.begin(), kClockFacts.end());
    const kxtest::ToolRun run = kxtest::runKxbert(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto onBoard = board.emulator().channelLineRate(0);
    ASSERT_TRUE(onBoard) << "channel 0 runs at no rate after kxbert rate " << rate;
    const double expected = wholeGigabitsOnBoard ? wholeGigabits(rate) : rate;
    EXPECT_NEAR(*onBoard, expected, expected * 1e-4);
  }

  void connect(kxtest::EmulatedBoard& board) {
    ASSERT_TRUE(APIConfigureApplication(kInstance, clocks.prefix().c_str(), "", "", 0, 0));
    ASSERT_EQ(APIConnect(kInstance, board.ip()), 1u);
    kxtest::instance(kInstance);
  }

  void expectEveryChannelLocked(std::uint32_t channels, const char* when) {
    for (std::uint32_t c = 0; c < channels; ++c) EXPECT_EQ(APIPRBSVerfication(kInstance, c), 1u) << when << ", channel " << c;
  }

  double instantBer(std::uint32_t channel) {
    std::array<double, 8> ber{};
    EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 1u);
    return ber[channel];
  }

  kxtest::TempDirectory clocks;
  kxtest::TempDirectory memory;
};

TEST_P(EveryModel, FromLineRateToBathtubAndBackAfterAPowerCycle) {
  const ModelRow& row = GetParam();
  const kxbert::board::BoardProfile& model = kxbert::board::profileOf(row.boardId);
  ASSERT_TRUE(model.known);
  const auto channels = static_cast<std::uint32_t>(model.channelCount);

  kxsim::BoardConfig config;
  config.boardId = row.boardId;
  config.revisionRegisters = row.revisions;
  config.memoryFile = (memory.path() / "board.mem").string();
  config.link.rjPs = kRjPs;
  config.link.djPs = kDjPs;
  kxtest::EmulatedBoard board(config);

  const bool wholeGigabitsOnBoard = *row.runsAtWholeGigabits != '\0';
  if (wholeGigabitsOnBoard) std::cout << "board " << row.boardId << ": " << row.runsAtWholeGigabits << "\n";
  if (*row.noHighRate == '\0') {
    SCOPED_TRACE("above 20 Gb/s");
    setRateFromTheCommandLine(board, kHighRateGbps, wholeGigabitsOnBoard);
  }
  setRateFromTheCommandLine(board, kRateGbps, wholeGigabitsOnBoard);
  if (HasFatalFailure()) return;

  // Identity, on a fresh connection as every kxbert command makes one.
  connect(board);
  ASSERT_EQ(APIReadBoardID(kInstance), row.boardId);

  for (std::uint32_t c = 0; c < channels; ++c) ASSERT_EQ(APISetPRBSPattern(kInstance, c, kPrbs31, 0, 0, 0), 1u);
  expectEveryChannelLocked(channels, "after the pattern");

  ASSERT_EQ(APISetBERCounter(kInstance, 1000), 1u);
  std::array<double, 8> ber{};
  ASSERT_EQ(APIDoInstantBER(kInstance, ber.data()), 1u);
  for (std::uint32_t c = 0; c < channels; ++c) EXPECT_LT(ber[c], 1e-9) << "instant BER, channel " << c;

  // Real-time counting: errors per channel, or on the boards that count
  // words and errors, words per channel and the errors in counter B.
  ASSERT_EQ(APIRealTimeBEREnable(kInstance, 1), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::array<std::uint32_t, 8> counters{};
  std::uint32_t counterB = 0;
  ASSERT_EQ(APIReadRealTimeBER(kInstance, counters.data(), &counterB), 1u);
  if (kxbert::board::profileOf(row.boardId).countsWordsAndErrors) {
    for (std::uint32_t c = 0; c < channels; ++c) EXPECT_GT(counters[c], 0u) << "real-time words, channel " << c;
    EXPECT_EQ(counterB, 0u) << "real-time errors";
  } else {
    for (std::uint32_t c = 0; c < channels; ++c) EXPECT_EQ(counters[c], 0u) << "real-time errors, channel " << c;
  }
  ASSERT_EQ(APIRealTimeBEREnable(kInstance, 0), 1u);

  // The bathtub of channel 0 against the link's exact figures, within the
  // bounds the accuracy report states: the exports decompose it, and the
  // Q-scale fit of the same scan is within 3.5 % on RJ and 0.35 ps on DJ
  // and TJ.
  // On the host's time axis: the board's jitter in picoseconds, scaled by
  // the set rate over the rate the board runs at.
  const double onBoardRate = wholeGigabitsOnBoard ? wholeGigabits(kRateGbps) : kRateGbps;
  kxsim::JitterTruth truth = kxsim::jitterTruth(config.link, onBoardRate, kTargetBer);
  const double axisScale = onBoardRate / kRateGbps;
  truth.rjPs *= axisScale;
  truth.djPs *= axisScale;
  truth.tjPs *= axisScale;
  const bool sixtyFourSteps = kxbert::board::usesSixtyFourPhaseSteps(row.boardId);
  ASSERT_EQ(APISetBERCounter(kInstance, sixtyFourSteps ? kGate64 : kGate129), 1u);
  std::vector<double> time(1024, 0.0), curve(1024, 0.0);
  ASSERT_EQ(APIGetBathTub(kInstance, 0, time.data(), curve.data()), 1u);
  const std::size_t points = sixtyFourSteps ? 64 : 129;
  const auto fit = kxbert::analysis::QScaleFit().fit(std::span(time).first(points), std::span(curve).first(points),
                                                     1000 / kRateGbps);
  // The decomposition works on arrays of its own size and may rewrite them.
  std::vector<double> position = time, berCurve = curve;
  ASSERT_EQ(APICalculateBathtubDualDirac(kInstance, 0, position.data(), berCurve.data()), 1u);
  double dj = 0, rj = 0;
  ASSERT_EQ(APIReadRJDJ(kInstance, 0, &dj, &rj), 1u);
  ASSERT_TRUE(fit) << "no Q-scale fit; the exports found RJ " << rj << " ps, DJ " << dj << " ps";
  EXPECT_NEAR(fit->rjPs, truth.rjPs, 0.035 * truth.rjPs) << "RJ";
  EXPECT_NEAR(fit->djPs, truth.djPs, 0.35) << "DJ";
  EXPECT_NEAR(fit->totalJitterPs(kTargetBer).value_or(0), truth.tjPs, 0.35) << "TJ";

  std::vector<double> eyeTime(32768), eyeVoltage(32768), eyeBer(32768, -1);
  ASSERT_EQ(APIGetEye(kInstance, 0, eyeTime.data(), eyeVoltage.data(), eyeBer.data()), 1u);
  double clearest = 1;
  for (const double b : eyeBer) clearest = std::min(clearest, b);
  EXPECT_LT(clearest, 1e-6) << "the eye is open somewhere";

  // SJ at 100 MHz, far above the clock recovery's bandwidth: 102.4 ps peak
  // to peak (4095 codes of 0.025 ps), more than the 97 ps unit interval,
  // closes the eye; off again, the centre counts no errors.
  ASSERT_EQ(APISetBERCounter(kInstance, 1000), 1u);
  ASSERT_EQ(APIEnableSJRJBUJ(kInstance, 0, 1), 1u);
  ASSERT_EQ(APISetPMFrequency(kInstance, 0, 100.0), 1u);
  ASSERT_EQ(APIPMSJAmplitude(kInstance, 0, 4095), 1u);
  const bool lockedWithSj = APIPRBSVerfication(kInstance, 0) == 1;
  const double berWithSj = lockedWithSj ? instantBer(0) : 0.5;
  EXPECT_GT(berWithSj, 1e-3) << "SJ on";
  ASSERT_EQ(APIPMSJAmplitude(kInstance, 0, 0), 1u);
  EXPECT_EQ(APIPRBSVerfication(kInstance, 0), 1u) << "SJ off";
  EXPECT_LT(instantBer(0), 1e-9) << "SJ off";

  // A power cycle: the board forgets its registers and its clock chip, and
  // a fresh connection restores what its memory keeps.
  APIDisconnect(kInstance);
  board.powerCycle();
  connect(board);
  const bool rateRestored = *row.noRestoredRate == '\0';
  ASSERT_EQ(APIRestoreAllConfig(kInstance), rateRestored ? 1u : 0u) << row.noRestoredRate;
  if (!rateRestored) {
    APIDisconnect(kInstance);
    setRateFromTheCommandLine(board, kRateGbps, wholeGigabitsOnBoard);
    connect(board);
  }
  expectEveryChannelLocked(channels, "after the restore");
}

INSTANTIATE_TEST_SUITE_P(Models, EveryModel, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::to_string(info.param.boardId); });

}  // namespace
