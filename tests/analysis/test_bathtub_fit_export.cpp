// The fit of a bathtub's counts through its extension export, end to end on
// the emulated board: figures whose intervals hold the link model's, the
// decomposition test, and the refusals of bad arguments.
#include <gtest/gtest.h>

#include <KXBert_API.h>
#include <kxbert/bathtub_fit.h>
#include <kxbert/last_failure.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "board_test.h"
#include "link/jitter_truth.h"

namespace {

// Every call in these tests goes to instance 9; instance 32 is used only to show a refused
// instance.
constexpr std::uint32_t kInstance = 9;
// Set on each channel to the rate × 1000, rounded: 25.78125 gives 25781, which fits 16 bits.
constexpr unsigned kRateRegister = 517;
constexpr double kRate = 25.78125;
constexpr std::uint32_t kGate = 655350;
constexpr std::int32_t kPrbs31 = 3;

class BathtubFitExport : public kxtest::BoardTest {
 protected:
  BathtubFitExport() : BoardTest(kInstance) {}

  // An ASSERT failing here returns only from this helper, so the calling test goes on; the later
  // ASSERT on the fit then fails instead.
  void connectLocked(double rate = kRate) {
    connectWithRates(9457, {rate, rate, rate, rate});
    for (unsigned c = 0; c < 4; ++c) {
      // Channels 0 to 3 get the same rate code, matching the four equal rates connected above.
      emulator().setRegister(c, kRateRegister, static_cast<std::uint16_t>(std::lround(rate * 1000)));
    }
    // The gate and the PRBS31 pattern must both be accepted before any bathtub is scanned.
    ASSERT_EQ(APISetBERCounter(kInstance, kGate), 1u);
    ASSERT_EQ(APISetPRBSPattern(kInstance, 0, kPrbs31, 0, 0, 0), 1u);
  }
  // Changes only the link's RJ and DJ, then runs one 129-point horizontal bathtub on channel 0.
  // The export fits the counts of that scan.
  void scanLink(double rjPs, double djPs) {
    auto link = emulator().linkParameters();
    link.rjPs = rjPs;
    link.djPs = djPs;
    emulator().setLinkParameters(link);
    std::array<double, 129> time{}, ber{};
    ASSERT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 1u);
  }
  // Reused by every test; the reason buffer must be large enough for the refusal texts the tests
  // compare.
  std::array<double, KXBERT_FIT_FIGURES> figures{};
  std::array<char, 128> reason{};
};

TEST_F(BathtubFitExport, FitsTheLastBathtubsCountsWithIntervalsHoldingTheModel) {
  connectLocked();
  scanLink(1.0, 5.0);
  const auto truth = kxsim::jitterTruth(emulator().linkParameters(), kRate, 1e-12);
  // On failure the fit's own reason text is printed with the assertion.
  ASSERT_EQ(KXBert_BathtubFit(kInstance, 0, 1e-12, figures.data(), figures.size(), reason.data(), reason.size()), 1)
      << reason.data();
  EXPECT_STREQ(reason.data(), "");
  EXPECT_LE(figures[KXBERT_FIT_RJ_LOW], 1.0);
  EXPECT_GE(figures[KXBERT_FIT_RJ_HIGH], 1.0);
  // The RJ must land within 0.03 ps of the model's 1 ps, and the TJ within 0.2 ps of the model's
  // TJ at 1e-12.
  EXPECT_NEAR(figures[KXBERT_FIT_RJ], 1.0, 0.03);
  EXPECT_LE(figures[KXBERT_FIT_TJ_LOW], truth.tjPs);
  EXPECT_GE(figures[KXBERT_FIT_TJ_HIGH], truth.tjPs);
  EXPECT_NEAR(figures[KXBERT_FIT_TJ], truth.tjPs, 0.2);
  EXPECT_GT(figures[KXBERT_FIT_P_VALUE], 1e-3);
  // The left wall must give at least two informative points.
  EXPECT_GE(figures[KXBERT_FIT_LEFT_INFORMATIVE], 2);

  // The model's own decomposition passes; one with a third of the RJ does not.
  double deviance = -1, pValue = -1;
  // The link's own 1 ps RJ and 5 ps DJ must not be rejected at the 0.001 level.
  ASSERT_EQ(KXBert_BathtubDecompositionTest(kInstance, 0, 1.0, 5.0, &deviance, &pValue), 1);
  EXPECT_GT(pValue, 1e-3);
  // 0.33 ps RJ with 8 ps DJ must give a p-value below 0.001.
  ASSERT_EQ(KXBert_BathtubDecompositionTest(kInstance, 0, 0.33, 8.0, &deviance, &pValue), 1);
  EXPECT_LT(pValue, 1e-3);

}

TEST_F(BathtubFitExport, RefusesWhatItCannotFit) {
  // Before any bathtub there are no counts to fit.
  connectLocked();
  // A refusal returns -1, unlike a fit that runs and is rejected.
  EXPECT_EQ(KXBert_BathtubFit(kInstance, 0, 1e-12, figures.data(), figures.size(), reason.data(), reason.size()), -1);
  scanLink(1.0, 5.0);
  double deviance = 0, pValue = 0;
  // The call in the argument runs before the body, so KXBert_LastFailure reads the text that call
  // left behind.
  const auto reasonOf = [](std::int32_t result) {
    std::array<char, 64> text{};
    KXBert_LastFailure(kInstance, text.data(), text.size());
    return std::make_pair(result, std::string(text.data()));
  };
  // The cases run in order when the array is built, each right after the one before, so each text
  // belongs to its own call.
  const struct {
    const char* what;
    std::pair<std::int32_t, std::string> result;
    const char* reason;
  } cases[] = {
      {"target above the crossing",
       reasonOf(KXBert_BathtubFit(kInstance, 0, 0.3, figures.data(), figures.size(), reason.data(), reason.size())),
       "refused argument"},
      {"channel without a bathtub",
       reasonOf(KXBert_BathtubFit(kInstance, 1, 1e-12, figures.data(), figures.size(), reason.data(), reason.size())),
       "no data"},
      {"channel past the last",
       reasonOf(KXBert_BathtubFit(kInstance, 9, 1e-12, figures.data(), figures.size(), reason.data(), reason.size())),
       "no such channel"},
      {"null figures", reasonOf(KXBert_BathtubFit(kInstance, 0, 1e-12, nullptr, 4, reason.data(), reason.size())),
       "refused argument"},
      {"null reason", reasonOf(KXBert_BathtubFit(kInstance, 0, 1e-12, figures.data(), figures.size(), nullptr, 4)),
       "refused argument"},
      {"null deviance", reasonOf(KXBert_BathtubDecompositionTest(kInstance, 0, 1.0, 5.0, nullptr, &pValue)),
       "refused argument"},
      {"no RJ", reasonOf(KXBert_BathtubDecompositionTest(kInstance, 0, 0.0, 5.0, &deviance, &pValue)),
       "refused argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.first, -1) << c.what;
    EXPECT_EQ(c.result.second, c.reason) << c.what;
  }
  // An unknown instance is refused with -1; its failure text is not checked.
  EXPECT_EQ(KXBert_BathtubFit(32, 0, 1e-12, figures.data(), figures.size(), reason.data(), reason.size()), -1);
  // Nothing asked for, nothing written: still the fit's verdict.
  EXPECT_EQ(KXBert_BathtubFit(kInstance, 0, 1e-12, nullptr, 0, nullptr, 0), 1);
}

TEST_F(BathtubFitExport, FitsTheVerticalBathtubsAmplitudeNoise) {
  // At 10.3125 Gb/s the board's threshold rows and the library's level step
  // are both 1.5 mV, so the scan's axis is the emulator's own: row 128 on
  // the eye's centre, the levels half the amplitude either side of it.
  connectLocked(10.3125);
  // 300 mV amplitude and 4 mV noise are what the vertical fit must recover.
  auto link = emulator().linkParameters();
  link.amplitudeMv = 300;
  link.noiseMv = 4;
  emulator().setLinkParameters(link);
  std::array<double, KXBERT_VFIT_FIGURES> vertical{};
  // Before a vertical scan there is nothing to fit.
  EXPECT_EQ(KXBert_VerticalBathtubFit(kInstance, 0, vertical.data(), vertical.size(), reason.data(), reason.size()),
            -1);
  std::array<double, 256> level{}, ber{};
  // The scan's result is not checked; the fit below shows whether counts exist.
  APIGetVBathTub(kInstance, 0, 0, level.data(), ber.data());
  ASSERT_EQ(KXBert_VerticalBathtubFit(kInstance, 0, vertical.data(), vertical.size(), reason.data(), reason.size()),
            1)
      << reason.data();
  EXPECT_STREQ(reason.data(), "");
  EXPECT_EQ(vertical[KXBERT_VFIT_SEPARATE_WALLS], 0.0);
  EXPECT_LE(vertical[KXBERT_VFIT_NOISE_LOW], link.noiseMv);
  EXPECT_GE(vertical[KXBERT_VFIT_NOISE_HIGH], link.noiseMv);
  EXPECT_NEAR(vertical[KXBERT_VFIT_NOISE], link.noiseMv, 0.5);
  // Row 128 at 1.5 mV per row gives 192 mV. With 300 mV of amplitude the levels sit at 42 and 342
  // mV.
  const double centreMv = 128 * 1.5;
  EXPECT_NEAR(vertical[KXBERT_VFIT_LOWER_LEVEL], centreMv - link.amplitudeMv / 2, 1.0);
  EXPECT_NEAR(vertical[KXBERT_VFIT_UPPER_LEVEL], centreMv + link.amplitudeMv / 2, 1.0);
  EXPECT_GT(vertical[KXBERT_VFIT_P_VALUE], 1e-3);

  // An amplitude wider than the scan leaves it no walls: a refusal with its reason.
  link.amplitudeMv = 500;
  emulator().setLinkParameters(link);
  APIGetVBathTub(kInstance, 0, 0, level.data(), ber.data());
  // At 500 mV the levels fall at −58 and 442 mV, outside 0 to 382.5 mV. The fit runs but returns 0
  // rather than refusing with -1.
  EXPECT_EQ(KXBert_VerticalBathtubFit(kInstance, 0, vertical.data(), vertical.size(), reason.data(), reason.size()),
            0);
  EXPECT_STREQ(reason.data(), "fewer than 2 informative points on the lower wall");

  const auto failureOf = [](std::int32_t result) {
    std::array<char, 64> text{};
    KXBert_LastFailure(kInstance, text.data(), text.size());
    return std::make_pair(result, std::string(text.data()));
  };
  // The null figures and null reason cases expect this same pair.
  const std::pair<std::int32_t, std::string> refused{-1, "refused argument"};
  EXPECT_EQ(failureOf(KXBert_VerticalBathtubFit(kInstance, 0, nullptr, 4, reason.data(), reason.size())), refused);
  EXPECT_EQ(failureOf(KXBert_VerticalBathtubFit(kInstance, 0, vertical.data(), vertical.size(), nullptr, 4)), refused);
  EXPECT_EQ(failureOf(KXBert_VerticalBathtubFit(kInstance, 1, vertical.data(), vertical.size(), reason.data(),
                                                reason.size())),
            std::make_pair(-1, std::string("no data")));
  EXPECT_EQ(failureOf(KXBert_VerticalBathtubFit(kInstance, 9, vertical.data(), vertical.size(), reason.data(),
                                                reason.size())),
            std::make_pair(-1, std::string("no such channel")));
  // The vertical fit refuses an unknown instance just as the horizontal one does.
  EXPECT_EQ(KXBert_VerticalBathtubFit(32, 0, vertical.data(), vertical.size(), reason.data(), reason.size()), -1);
}

}  // namespace
