// Patterns and error counts measured end to end: the library's exports
// against the emulated board's link model, on a 9457 at 25.78125 Gb/s.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "board_test.h"
#include "temp_directory.h"

namespace {

constexpr std::uint32_t kInstance = 25;
constexpr std::uint8_t kCentreRow = 128;
constexpr double kRate = 25.78125;
constexpr std::uint8_t kCentre = 64;  // of 129 phase steps

class LinkEndToEnd : public kxtest::BoardTest {
 protected:
  LinkEndToEnd() : BoardTest(kInstance) {}
  void SetUp() override {
    std::ofstream clockFile(clocks.prefix() + "25.78125.clk");
    clockFile << "1\n";
    for (int i = 0; i < 379; ++i) clockFile << 100 + i << "," << i % 200 << "\n";
    clockFile.close();
    ASSERT_TRUE(APIConfigureApplication(kInstance, clocks.prefix().c_str(), "", "", 0, 0));
    connect(9457);
    ASSERT_EQ(APILineRateConfiguration(kInstance, kRate, 1), 1u);
    ASSERT_EQ(APISetBERCounter(kInstance, 1000), 1u);
  }
  void TearDown() override {
    BoardTest::TearDown();
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }
  bool locked(std::uint32_t channel) { return APIPRBSVerfication(kInstance, channel) != 0; }
  // One instant measurement over the gate (25 million bits), on the eye's
  // centre row.
  double berAt(std::uint32_t channel, std::uint8_t phase) {
    EXPECT_EQ(APIChangeBERPhase(kInstance, channel, phase, kCentreRow), 1u);
    std::array<double, 8> ber{};
    EXPECT_EQ(APIDoInstantBER(kInstance, ber.data()), 1u);
    return ber[channel];
  }
  kxtest::TempDirectory clocks;
};

TEST_F(LinkEndToEnd, PatternLockOnlyWhenTheReceivedPatternAndPolarityAreTheExpectedOnes) {
  ASSERT_EQ(APISetPRBSPattern(kInstance, 0, 3, 0, 0, 0), 1u);
  EXPECT_TRUE(locked(0));  // looped back to itself

  // Transmitter 0 now reaches receiver 1, which expects its own settings.
  emulator().setCables({{0, 1}, {1, 0}});
  struct Case {
    const char* what;
    std::int32_t pattern;
    std::uint32_t invert;
    bool locks;
  };
  // On this board the library inverts the polarity value it is given.
  const Case cases[] = {
      {"another pattern", 4, 0, false},
      {"the same pattern", 3, 0, true},
      {"the same pattern, inverted", 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(APISetPRBSPattern(kInstance, 1, c.pattern, 0, c.invert, 0), 1u);
    EXPECT_EQ(locked(1), c.locks);
  }
}

TEST_F(LinkEndToEnd, BerIsNearZeroAtTheEyeCentreAndClimbsToTheCrossings) {
  ASSERT_EQ(APISetPRBSPattern(kInstance, 0, 3, 0, 0, 0), 1u);
  EXPECT_LT(berAt(0, kCentre), 1e-9);
  // At a crossing half of the bits change and half of those are caught on
  // the wrong side: with a transition density of one half the BER is 0.25.
  EXPECT_NEAR(berAt(0, 0), 0.25, 0.03);
  EXPECT_NEAR(berAt(0, 128), 0.25, 0.03);
  const double between = berAt(0, 12);
  EXPECT_GT(between, berAt(0, kCentre));
  EXPECT_LT(between, 0.25);
}

TEST_F(LinkEndToEnd, MoreSinusoidalJitterGivesMoreErrorsOffCentre) {
  ASSERT_EQ(APISetPRBSPattern(kInstance, 0, 3, 0, 0, 0), 1u);
  ASSERT_EQ(APISetPMFrequency(kInstance, 0, 10.0), 1u);
  // Find a phase where the clean link already shows errors the counters can see.
  std::uint8_t phase = kCentre;
  while (phase > 0 && emulator().expectedBer(0, phase, 0) < 1e-5) --phase;
  ASSERT_GT(phase, 0);
  std::vector<double> measured;
  for (double amplitude : {0.0, 200.0, 600.0}) {
    ASSERT_EQ(APIPMSJAmplitude(kInstance, 0, amplitude), 1u);
    measured.push_back(berAt(0, phase));
  }
  EXPECT_GT(measured[1], measured[0]);
  EXPECT_GT(measured[2], measured[1]);
}

TEST_F(LinkEndToEnd, InsertedErrorsAreCounted) {
  ASSERT_EQ(APISetPRBSPattern(kInstance, 0, 3, 0, 0, 0), 1u);
  EXPECT_LT(berAt(0, kCentre), 1e-9);
  // Mode 4 flips one bit in ten thousand: 2500 errors in the gate.
  ASSERT_EQ(APIErrorInserationMode(kInstance, 0, 4), 1u);
  EXPECT_NEAR(berAt(0, kCentre), 1e-4, 1e-5);
  ASSERT_EQ(APIErrorInserationMode(kInstance, 0, 0), 1u);
  EXPECT_LT(berAt(0, kCentre), 1e-9);
}

}  // namespace
