// The dual-Dirac exports and the estimates end to end: bathtubs scanned from
// the emulated board's link model, decomposed and read back through the
// exports, against the model's own figures.
#include <gtest/gtest.h>

#include <KXBert_API.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "analysis/dual_dirac.h"
#include "board_test.h"
#include "link/jitter_truth.h"

namespace {

constexpr std::uint32_t kInstance = 7;
constexpr unsigned kRateRegister = 517;  // the channel's line rate in Mb/s
constexpr double kRate = 25.78125;
constexpr double kUnitInterval = 1000 / kRate;
constexpr std::int32_t kPrbs31 = 3;
// Each scan point then counts up to 1.6e10 bits: walls down to about 1e-10.
constexpr std::uint32_t kGate = 655350;
constexpr double kSentinel = -7.0;
constexpr std::size_t kCapacity = kxbert::DualDirac::kCurveCapacity;
constexpr std::uint16_t kRevisionBitsRegister = 57;
constexpr std::uint16_t kBit6 = 0x40;

class JitterOnBoard : public kxtest::BoardTest {
 protected:
  JitterOnBoard() : BoardTest(kInstance) {}

  // Every channel at the rate and locked to the pattern both ends start with.
  void connectLocked(std::uint16_t boardId, std::map<std::uint16_t, std::uint16_t> revisions = {},
                     double rate = kRate) {
    connectWithRates(boardId, {rate, rate, rate, rate}, std::move(revisions));
    for (unsigned c = 0; c < 4; ++c) {
      emulator().setRegister(c, kRateRegister, static_cast<std::uint16_t>(std::lround(rate * 1000)));
    }
    ASSERT_EQ(APISetBERCounter(kInstance, kGate), 1u);
    ASSERT_EQ(APISetPRBSPattern(kInstance, 0, kPrbs31, 0, 0, 0), 1u);
    ASSERT_TRUE(emulator().patternLocked(0));
  }
  void setLink(double rjPs, double djPs) {
    auto link = emulator().linkParameters();
    link.rjPs = rjPs;
    link.djPs = djPs;
    emulator().setLinkParameters(link);
  }
  // A horizontal scan of the channel, handed to the decomposition as the
  // caller's 1024-entry arrays.
  std::int32_t scanAndDecompose(std::uint32_t channel) {
    std::array<double, 129> time{}, ber{};
    EXPECT_EQ(APIGetBathTub(kInstance, channel, time.data(), ber.data()), 1u);
    position.assign(kCapacity, 0.0);
    curve.assign(kCapacity, 0.0);
    std::copy(time.begin(), time.end(), position.begin());
    std::copy(ber.begin(), ber.end(), curve.begin());
    return APICalculateBathtubDualDirac(kInstance, channel, position.data(), curve.data());
  }
  std::vector<double> position, curve;
};

TEST_F(JitterOnBoard, CleanLinkDecomposesIntoTheModelsRjAndDj) {
  connectLocked(9457);
  // The table's K is 2 Q^-1(BER), the spread of walls of amplitude 1; the
  // link's walls have amplitude 1/4 (transition density 1/2, two Diracs), so
  // the fitted line leans: RJ comes out up to 15 % high and DJ up to 2 RJ
  // low. Where the Diracs lie only a few RJ apart the wall is taller near the
  // crossing and the lean shrinks.
  struct Case {
    double rjPs, djPs;
  };
  for (const Case c : {Case{1.0, 5.0}, Case{2.0, 1.0}, Case{0.3, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "RJ " << c.rjPs << " DJ " << c.djPs);
    setLink(c.rjPs, c.djPs);
    ASSERT_EQ(scanAndDecompose(0), 1);
    EXPECT_TRUE(api().measurements().horizontalDualDiracValid[0]);

    double first = 0, second = 0;
    ASSERT_EQ(APIReadRJDJ(kInstance, 0, &first, &second), 1u);
    const double dj = first, rj = second;  // DJ comes first
    EXPECT_NEAR(rj, c.rjPs, 0.15 * c.rjPs);
    EXPECT_LE(dj, c.djPs);
    EXPECT_GE(dj, c.djPs - 2 * c.rjPs);

    // The completed curve: both walls reach 1e-15 around one separator.
    const auto lowest = std::min_element(curve.begin(), curve.end(), [](double a, double b) {
      return (a > 0 ? a : 1.0) < (b > 0 ? b : 1.0);
    });
    EXPECT_DOUBLE_EQ(*lowest, 1e-15);
  }
}

TEST_F(JitterOnBoard, EstimatesUseTheDecompositionUntilTheNextScan) {
  connectLocked(9457);
  setLink(1.0, 5.0);
  ASSERT_EQ(scanAndDecompose(0), 1);
  const auto& analyser = api().measurements().horizontalDualDirac.at(0);

  double jitter = kSentinel, width = kSentinel;
  ASSERT_EQ(APICalculateJitter(kInstance, 0, 1e-12, &jitter), 1u);
  EXPECT_DOUBLE_EQ(jitter, analyser.TotalJitterAtBer(1e-12));
  ASSERT_EQ(APICalculateDeep_EyeWidth(kInstance, 0, 1e-12, &width), 1u);
  EXPECT_DOUBLE_EQ(width, kUnitInterval - analyser.TotalJitterAtBer(1e-12));
  // The deep eye follows the link to within what the decomposition's lean
  // leaves: a few tenths of a ps.
  const auto truth = kxsim::jitterTruth(emulator().linkParameters(), kRate, 1e-12);
  EXPECT_NEAR(jitter, truth.tjPs, 0.5);

  // A new scan drops the decomposition: 1e-12 lies below every stored BER,
  // while 1e-6 interpolates on the stored walls to within a phase step or two.
  std::array<double, 129> time{}, ber{};
  ASSERT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 1u);
  EXPECT_FALSE(api().measurements().horizontalDualDiracValid[0]);
  jitter = kSentinel;
  EXPECT_EQ(APICalculateJitter(kInstance, 0, 1e-12, &jitter), 0u);
  EXPECT_EQ(jitter, -1.0);
  EXPECT_EQ(APICalculateDeep_EyeWidth(kInstance, 0, 1e-12, &width), 0u);
  EXPECT_EQ(width, -1.0);
  ASSERT_EQ(APICalculateJitter(kInstance, 0, 1e-6, &jitter), 1u);
  EXPECT_NEAR(jitter, kxsim::jitterTruth(emulator().linkParameters(), kRate, 1e-6).tjPs, 2 * kUnitInterval / 128);
}

TEST_F(JitterOnBoard, RefusedCurveHandsBackTheStoredPointsAndKeepsThePreviousFigures) {
  connectLocked(9457);
  setLink(1.0, 5.0);
  ASSERT_EQ(scanAndDecompose(0), 1);
  double dj = 0, rj = 0;
  APIReadRJDJ(kInstance, 0, &dj, &rj);

  // An eye closed at every phase: no opening, nothing to fit.
  setLink(6.0, 15.0);
  ASSERT_EQ(scanAndDecompose(0), 0);
  EXPECT_FALSE(api().measurements().horizontalDualDiracValid[0]);
  for (std::size_t i = 0; i < kCapacity; ++i) {
    const bool stored = i < 128 && api().measurements().bathtubBer[0][i] != 0;
    EXPECT_EQ(curve[i], stored ? api().measurements().bathtubBer[0][i] : 0.0) << i;
    EXPECT_EQ(position[i], stored ? api().measurements().bathtubPosition[0][i] : 0.0) << i;
  }
  double djAfter = 0, rjAfter = 0;
  APIReadRJDJ(kInstance, 0, &djAfter, &rjAfter);
  EXPECT_EQ(djAfter, dj);
  EXPECT_EQ(rjAfter, rj);
}

TEST_F(JitterOnBoard, ChannelOneOfA9101WithRevisionBit6IsServedByChannelZero) {
  connectLocked(9101, {{kRevisionBitsRegister, kBit6}});
  setLink(1.0, 5.0);
  ASSERT_EQ(scanAndDecompose(0), 1);
  double dj0 = 0, rj0 = 0, dj1 = -1, rj1 = -1;
  ASSERT_EQ(APIReadRJDJ(kInstance, 0, &dj0, &rj0), 1u);
  ASSERT_EQ(APIReadRJDJ(kInstance, 1, &dj1, &rj1), 1u);
  EXPECT_GT(rj0, 0.0);
  EXPECT_EQ(dj1, dj0);
  EXPECT_EQ(rj1, rj0);
  double jitter0 = 0, jitter1 = 0;
  ASSERT_EQ(APICalculateJitter(kInstance, 0, 1e-12, &jitter0), 1u);
  ASSERT_EQ(APICalculateJitter(kInstance, 1, 1e-12, &jitter1), 1u);
  EXPECT_EQ(jitter1, jitter0);
}

TEST_F(JitterOnBoard, EyeHeightWithoutADecompositionSpansTheStoredVerticalWalls) {
  // At 10.3125 Gb/s the board's threshold rows and the library's level step
  // are both 1.5 mV without a rate configuration.
  connectLocked(9457, {}, 10.3125);
  auto link = emulator().linkParameters();
  link.noiseMv = 20;
  emulator().setLinkParameters(link);
  std::array<double, 256> level{}, ber{};
  APIGetVBathTub(kInstance, 0, 0, level.data(), ber.data());

  // Levels at +-A/2 with Gaussian noise: each wall 1/2 Q((A/2 - |v|) / noise),
  // so the eye is A - 2 noise Q^-1(2 x 1e-3) high at 1e-3 (Q^-1(2e-3) =
  // 2.8782), read off rows 1.5 mV apart.
  const double expected = link.amplitudeMv - 2 * link.noiseMv * 2.8782;
  double height = kSentinel;
  ASSERT_EQ(APICalculateDeep_eyeHeight(kInstance, 0, 1e-3, &height), 1u);
  EXPECT_NEAR(height, expected, 3.0);
  // The rows hold 25,000 bits each: nothing below 4e-5 is measured.
  double deep = kSentinel;
  EXPECT_EQ(APICalculateDeep_eyeHeight(kInstance, 0, 1e-6, &deep), 0u);
  EXPECT_EQ(deep, -1.0);

  // The noise is the level span a vertical analysis measured less the eye
  // height: none before that analysis ran, never a negative figure.
  double noise = kSentinel;
  EXPECT_EQ(APICalculateVerticalJitter(kInstance, 0, 1e-3, &noise), 0u);
  EXPECT_EQ(noise, -1.0);
  std::vector<double> levels(kCapacity, 0.0), curve(kCapacity, 0.0);
  std::copy(level.begin(), level.end(), levels.begin());
  std::copy(ber.begin(), ber.end(), curve.begin());
  APICalculateVerticalBathtubDualDirac(kInstance, 0, levels.data(), curve.data());
  const double span = api().measurements().verticalDualDirac.at(0).rightFitMaxPosition();
  ASSERT_GT(span, height);
  ASSERT_EQ(APICalculateVerticalJitter(kInstance, 0, 1e-3, &noise), 1u);
  EXPECT_DOUBLE_EQ(noise, span - height);
}

TEST_F(JitterOnBoard, BadChannelsAndMissingArraysFailWithoutTouchingAnything) {
  connectLocked(9457);
  std::vector<double> a(kCapacity, kSentinel), b(kCapacity, kSentinel);
  EXPECT_EQ(APICalculateBathtubDualDirac(kInstance, 8, a.data(), b.data()), 0);
  EXPECT_EQ(APICalculateBathtubDualDirac(kInstance, 0, nullptr, b.data()), 0);
  EXPECT_EQ(APICalculateVerticalBathtubDualDirac(kInstance, 8, a.data(), b.data()), 0);
  EXPECT_EQ(APICalculateVerticalBathtubDualDirac(kInstance, 0, a.data(), nullptr), 0);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](double v) { return v == kSentinel; }));
  EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](double v) { return v == kSentinel; }));

  double first = kSentinel, second = kSentinel;
  EXPECT_EQ(APIReadRJDJ(kInstance, -1, &first, &second), 0u);
  EXPECT_EQ(APIReadRJDJ(kInstance, 8, &first, &second), 0u);
  EXPECT_EQ(APIReadVerticalRJDJ(kInstance, 0, &first, nullptr), 0u);
  EXPECT_EQ(first, kSentinel);
  EXPECT_EQ(second, kSentinel);

  using Estimate = std::uint32_t (*)(std::uint32_t, std::uint32_t, double, double*);
  for (const Estimate estimate :
       {Estimate{APICalculateJitter}, Estimate{APICalculateVerticalJitter}, Estimate{APICalculateDeep_EyeWidth},
        Estimate{APICalculateDeep_eyeHeight}}) {
    double value = kSentinel;
    EXPECT_EQ(estimate(kInstance, 8, 1e-12, &value), 0u);
    EXPECT_EQ(value, kSentinel);
    EXPECT_EQ(estimate(kInstance, 0, 1e-12, nullptr), 0u);
  }
}

}  // namespace
