// A board keeps running at the rate it was configured to after the host
// disconnects. A host program that connects afresh (every kxbert command does)
// must scale its scans by that rate's phase step, so its figures equal those
// of a scan in the connection that set the rate; and nothing it measured on
// one board may be reported for the next board the instance connects to.
#include <gtest/gtest.h>

#include <KXBert_API.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/dual_dirac.h"
#include "clock/clock_file.h"
#include "emulated_board.h"
#include "link/jitter_truth.h"
#include "temp_directory.h"

namespace {

constexpr std::uint32_t kInstance = 11;
constexpr std::uint32_t kChannel = 0;
constexpr std::int32_t kPrbs31 = 3;
constexpr unsigned kRateRegister = 517;
// The 64-step boards count gate x 10 bits a point: walls down to about 1e-9.
constexpr std::uint32_t kSixtyFourStepGate = 100000000;
constexpr std::uint32_t kGate = 655350;
constexpr std::size_t kCapacity = kxbert::DualDirac::kCurveCapacity;

struct Figures {
  double phaseStepPs = 0;
  std::array<double, 129> time{};
  std::array<double, 129> ber{};
  double rjPs = 0, djPs = 0, tjPs = 0, eyeWidthPs = 0;
};

kxsim::LinkParameters linkOf(double rjPs, double djPs) {
  kxsim::LinkParameters link;
  link.rjPs = rjPs;
  link.djPs = djPs;
  link.seed = 7;
  return link;
}

class RateAcrossConnections : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(APIConfigureApplication(kInstance, clocks.prefix().c_str(), "", "", 0, 0)); }
  void TearDown() override {
    APIDisconnect(kInstance);
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }

  // Sets the rate with the configuration the model takes, in the connection
  // that is open.
  void configureRate(kxtest::EmulatedBoard& board, std::uint16_t boardId, double rate) {
    if (boardId == 9101) {
      // The board's own Si5346 plan: its channels then run at the rate exactly.
      double finBert = 50, foutBert = 0, finDso = 50, foutDso = 100;
      ASSERT_EQ(APITDALineRateConfigurationBert1B(kInstance, rate, 0, &finBert, &foutBert, &finDso, &foutDso), 1u);
      return;
    }
    // The paired boards load a plan per pair from a file; the emulator does
    // not decode those plans, so the channels are told the rate in Mb/s.
    std::ofstream file(kxbert::clockfile::fileName(clocks.prefix(), rate, rate));
    for (std::size_t i = 0; i < kxbert::clockfile::kSi5346PlanPairs; ++i) file << 100 + i << "," << i % 200 << "\n";
    file.close();
    ASSERT_EQ(APILineRateConfigurationBert79Brv2(kInstance, 0, rate, rate, 0, 0), 1u);
    ASSERT_EQ(APILineRateConfigurationBert79Brv2(kInstance, 1, rate, rate, 0, 0), 1u);
    for (unsigned c = 0; c < 4; ++c) {
      board.emulator().setRegister(c, kRateRegister, static_cast<std::uint16_t>(std::lround(rate * 1000)));
    }
  }

  // What a host program does after connecting: gate, pattern, scan, decompose.
  Figures scan(kxtest::EmulatedBoard& board, std::uint32_t gate, const kxsim::LinkParameters& link) {
    Figures f;
    EXPECT_EQ(APISetBERCounter(kInstance, gate), 1u);
    EXPECT_EQ(APISetPRBSPattern(kInstance, kChannel, kPrbs31, 0, 0, 0), 1u);
    // The same link and seed for every scan: the counts repeat exactly.
    board.emulator().setLinkParameters(link);
    EXPECT_EQ(APIGetBathTub(kInstance, kChannel, f.time.data(), f.ber.data()), 1u);
    f.phaseStepPs = f.time[1] - f.time[0];
    std::vector<double> position(kCapacity, 0.0), curve(kCapacity, 0.0);
    std::copy(f.time.begin(), f.time.end(), position.begin());
    std::copy(f.ber.begin(), f.ber.end(), curve.begin());
    EXPECT_EQ(APICalculateBathtubDualDirac(kInstance, kChannel, position.data(), curve.data()), 1);
    EXPECT_EQ(APIReadRJDJ(kInstance, kChannel, &f.djPs, &f.rjPs), 1u);
    EXPECT_EQ(APICalculateJitter(kInstance, kChannel, 1e-12, &f.tjPs), 1u);
    EXPECT_EQ(APICalculateDeep_EyeWidth(kInstance, kChannel, 1e-12, &f.eyeWidthPs), 1u);
    return f;
  }

  kxtest::TempDirectory clocks;
};

struct RateCase {
  std::uint16_t boardId;
  double rate;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << "board " << c.boardId << " at " << c.rate << " Gb/s"; }

class SixtyFourStepRateAcrossConnections : public RateAcrossConnections,
                                           public ::testing::WithParamInterface<RateCase> {};

TEST_P(SixtyFourStepRateAcrossConnections, AFreshConnectionScansAtTheStoredRatesStep) {
  const RateCase c = GetParam();
  // Enough random jitter for several points on each wall at every rate.
  const auto link = linkOf(2.0, 5.0);
  kxsim::BoardConfig config;
  config.boardId = c.boardId;
  config.link = link;
  kxtest::EmulatedBoard board(config);

  ASSERT_EQ(APIConnect(kInstance, board.ip()), 1u);
  configureRate(board, c.boardId, c.rate);
  const Figures configured = scan(board, kSixtyFourStepGate, link);
  ASSERT_EQ(APIDisconnect(kInstance), 1u);

  ASSERT_EQ(APIConnect(kInstance, board.ip()), 1u);
  const Figures fresh = scan(board, kSixtyFourStepGate, link);
  ASSERT_EQ(APIDisconnect(kInstance), 1u);

  const double step = 1000.0 / (64 * c.rate);
  EXPECT_NEAR(configured.phaseStepPs, step, 1e-12);
  EXPECT_NEAR(fresh.phaseStepPs, step, 1e-12);
  for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(fresh.time[i], configured.time[i]) << "point " << i;
  // The counts differ by their noise only: a few hundredths of a ps.
  EXPECT_NEAR(fresh.rjPs, configured.rjPs, 0.02 * configured.rjPs);
  EXPECT_NEAR(fresh.djPs, configured.djPs, 0.3);
  EXPECT_NEAR(fresh.tjPs, configured.tjPs, 0.3);
  EXPECT_NEAR(fresh.eyeWidthPs, configured.eyeWidthPs, 0.3);
  // And the figures are the link's: RJ within the decomposition's known lean
  // (up to 10 % high), TJ and the eye width sharing this rate's unit interval.
  EXPECT_NEAR(fresh.rjPs, 2.0, 0.2);
  EXPECT_NEAR(fresh.tjPs + fresh.eyeWidthPs, 1000.0 / c.rate, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rates, SixtyFourStepRateAcrossConnections,
                         ::testing::Values(RateCase{9101, 10.0}, RateCase{9101, 15.5}, RateCase{9101, 25.78125},
                                           RateCase{9775, 10.0}, RateCase{9775, 15.5}, RateCase{9775, 25.78125}),
                         [](const auto& info) {
                           const int tenthsOfMbps = static_cast<int>(std::lround(info.param.rate * 100000));
                           return std::to_string(info.param.boardId) + "_at_" + std::to_string(tenthsOfMbps);
                         });

TEST_F(RateAcrossConnections, EightChannelBoardsSecondGroupRunsAndScansAtItsOwnRate) {
  // Channel 5 sits in the second group: configured at 25.78125 Gb/s while the
  // first group runs at 10.3125.
  constexpr std::uint32_t kSecondGroupChannel = 5;
  const auto link = linkOf(1.0, 5.0);
  kxsim::BoardConfig config;
  config.boardId = 8475;
  config.link = link;
  kxtest::EmulatedBoard board(config);
  std::ofstream file(kxbert::clockfile::fileName(clocks.prefix(), 10.3125, 25.78125));
  file << "h\n";
  for (std::size_t i = 0; i < kxbert::clockfile::kSi5346PlanPairs; ++i) file << 100 + i << "," << i % 200 << "\n";
  file.close();

  ASSERT_EQ(APIConnect(kInstance, board.ip()), 1u);
  ASSERT_EQ(APILineRateConfiguration_8475(kInstance, 10.3125, 25.78125), 1u);
  ASSERT_TRUE(board.emulator().channelLineRate(kSecondGroupChannel).has_value());
  // The group update takes whole gigabits: the board runs at 26 Gb/s.
  EXPECT_EQ(*board.emulator().channelLineRate(kSecondGroupChannel), 26.0);
  EXPECT_EQ(*board.emulator().channelLineRate(1), 10.0);

  ASSERT_EQ(APISetBERCounter(kInstance, kGate), 1u);
  ASSERT_EQ(APISetPRBSPattern(kInstance, kSecondGroupChannel, kPrbs31, 0, 0, 0), 1u);
  board.emulator().setLinkParameters(link);
  std::array<double, 129> time{}, ber{};
  ASSERT_EQ(APIGetBathTub(kInstance, kSecondGroupChannel, time.data(), ber.data()), 1u);
  EXPECT_NEAR(time[1] - time[0], 1000.0 / (129 * 25.78125), 1e-12);
  std::vector<double> position(kCapacity, 0.0), curve(kCapacity, 0.0);
  std::copy(time.begin(), time.end(), position.begin());
  std::copy(ber.begin(), ber.end(), curve.begin());
  ASSERT_EQ(APICalculateBathtubDualDirac(kInstance, kSecondGroupChannel, position.data(), curve.data()), 1);
  double dj = 0, rj = 0, tj = 0;
  ASSERT_EQ(APIReadRJDJ(kInstance, kSecondGroupChannel, &dj, &rj), 1u);
  ASSERT_EQ(APICalculateJitter(kInstance, kSecondGroupChannel, 1e-12, &tj), 1u);
  // The decomposition's lean (RJ up to 15 % high, DJ up to 2 RJ low), and the
  // 0.8 % between the rate the host holds and the whole gigabits the board runs at.
  const auto truth = kxsim::jitterTruth(link, 26.0, 1e-12);
  EXPECT_NEAR(rj, 1.0, 0.15);
  EXPECT_LE(dj, 5.0 * 1.01);
  EXPECT_GE(dj, 5.0 - 2 * 1.0);
  EXPECT_NEAR(tj, truth.tjPs, 1.0);
}

// Every analysis export of a channel, each reporting whether it gave a figure.
struct AnalysisOutcome {
  const char* name;
  bool succeeded;
  double value;
};

std::vector<AnalysisOutcome> everyAnalysis(std::uint32_t channel) {
  std::vector<AnalysisOutcome> outcomes;
  const auto add = [&](const char* name, bool succeeded, double value) { outcomes.push_back({name, succeeded, value}); };
  double a = 0, b = 0, c = 0, d = 0;
  const auto ch = static_cast<std::int32_t>(channel);
  add("APIReadRJDJ", APIReadRJDJ(kInstance, ch, &a, &b) == 1, b);
  add("APIReadVerticalRJDJ", APIReadVerticalRJDJ(kInstance, ch, &a, &b) == 1, b);
  add("APICalculateJitter", APICalculateJitter(kInstance, channel, 1e-12, &a) == 1, a);
  add("APICalculateDeep_EyeWidth", APICalculateDeep_EyeWidth(kInstance, channel, 1e-12, &a) == 1, a);
  add("APICalculateVerticalJitter", APICalculateVerticalJitter(kInstance, channel, 1e-3, &a) == 1, a);
  add("APICalculateDeep_eyeHeight", APICalculateDeep_eyeHeight(kInstance, channel, 1e-12, &a) == 1, a);
  add("APIGetEyeMeasurements", APIGetEyeMeasurements(kInstance, channel, 1e-3, &a, &b, &c, &d) == 1, a);
  std::vector<double> position(kCapacity, 0.0), curve(kCapacity, 0.0);
  add("APICalculateBathtubDualDirac",
      APICalculateBathtubDualDirac(kInstance, channel, position.data(), curve.data()) == 1, 0);
  std::vector<double> level(kCapacity, 0.0), vertical(kCapacity, 0.0);
  add("APICalculateVerticalBathtubDualDirac",
      APICalculateVerticalBathtubDualDirac(kInstance, channel, level.data(), vertical.data()) == 1, 0);
  return outcomes;
}

TEST_F(RateAcrossConnections, AReconnectToAnotherBoardStartsWithNothingMeasured) {
  // Instance 11 measures everything on a 9457's channel 0 ...
  kxsim::BoardConfig first;
  first.boardId = 9457;
  first.link = linkOf(1.0, 5.0);
  first.storedLineRates = {25.78125, 25.78125, 25.78125, 25.78125};
  kxtest::EmulatedBoard board(first);
  ASSERT_EQ(APIConnect(kInstance, board.ip()), 1u);
  board.emulator().setRegister(kChannel, kRateRegister, 25781);
  const Figures measured = scan(board, kGate, first.link);
  ASSERT_GT(measured.tjPs, 0);
  std::array<double, 256> level{}, verticalBer{};
  APIGetVBathTub(kInstance, kChannel, 0, level.data(), verticalBer.data());
  std::vector<double> levels(kCapacity, 0.0), curve(kCapacity, 0.0);
  std::copy(level.begin(), level.end(), levels.begin());
  std::copy(verticalBer.begin(), verticalBer.end(), curve.begin());
  APICalculateVerticalBathtubDualDirac(kInstance, kChannel, levels.data(), curve.data());
  std::vector<double> eyeTime(256 * 128), eyeLevel(256 * 128), eyeBer(256 * 128);
  ASSERT_EQ(APIGetEye(kInstance, kChannel, eyeTime.data(), eyeLevel.data(), eyeBer.data()), 1u);
  for (const auto& outcome : everyAnalysis(kChannel)) {
    if (std::string(outcome.name) == "APIReadRJDJ" || std::string(outcome.name) == "APICalculateJitter") {
      EXPECT_TRUE(outcome.succeeded) << outcome.name << " on the board it measured";
    }
  }
  ASSERT_EQ(APIDisconnect(kInstance), 1u);

  // ... then connects to a 9101 with another link and no scan yet.
  kxsim::BoardConfig second;
  second.boardId = 9101;
  second.link = linkOf(2.0, 10.0);
  second.storedLineRates = {10.0, 10.0, 10.0, 10.0};
  kxtest::EmulatedBoard other(second);
  other.emulator().setRegister(kChannel, kRateRegister, 10000);
  ASSERT_EQ(APIConnect(kInstance, other.ip()), 1u);
  for (std::uint32_t channel : {0u, 1u}) {
    for (const auto& outcome : everyAnalysis(channel)) {
      EXPECT_FALSE(outcome.succeeded) << outcome.name << " on channel " << channel << " gave " << outcome.value;
    }
  }
  // A scan of the new board brings the horizontal figures back.
  const Figures rescanned = scan(other, kSixtyFourStepGate, second.link);
  EXPECT_NEAR(rescanned.rjPs, 2.0, 0.3);
  EXPECT_NE(rescanned.tjPs, measured.tjPs);
}

}  // namespace
