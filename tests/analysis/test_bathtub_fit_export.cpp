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

constexpr std::uint32_t kInstance = 9;
constexpr unsigned kRateRegister = 517;
constexpr double kRate = 25.78125;
constexpr std::uint32_t kGate = 655350;
constexpr std::int32_t kPrbs31 = 3;

class BathtubFitExport : public kxtest::BoardTest {
 protected:
  BathtubFitExport() : BoardTest(kInstance) {}

  void connectLocked() {
    connectWithRates(9457, {kRate, kRate, kRate, kRate});
    for (unsigned c = 0; c < 4; ++c) {
      emulator().setRegister(c, kRateRegister, static_cast<std::uint16_t>(std::lround(kRate * 1000)));
    }
    ASSERT_EQ(APISetBERCounter(kInstance, kGate), 1u);
    ASSERT_EQ(APISetPRBSPattern(kInstance, 0, kPrbs31, 0, 0, 0), 1u);
  }
  void scanLink(double rjPs, double djPs) {
    auto link = emulator().linkParameters();
    link.rjPs = rjPs;
    link.djPs = djPs;
    emulator().setLinkParameters(link);
    std::array<double, 129> time{}, ber{};
    ASSERT_EQ(APIGetBathTub(kInstance, 0, time.data(), ber.data()), 1u);
  }
  std::array<double, KXBERT_FIT_FIGURES> figures{};
  std::array<char, 128> reason{};
};

TEST_F(BathtubFitExport, FitsTheLastBathtubsCountsWithIntervalsHoldingTheModel) {
  connectLocked();
  scanLink(1.0, 5.0);
  const auto truth = kxsim::jitterTruth(emulator().linkParameters(), kRate, 1e-12);
  ASSERT_EQ(KXBert_BathtubFit(kInstance, 0, 1e-12, figures.data(), figures.size(), reason.data(), reason.size()), 1)
      << reason.data();
  EXPECT_STREQ(reason.data(), "");
  EXPECT_LE(figures[KXBERT_FIT_RJ_LOW], 1.0);
  EXPECT_GE(figures[KXBERT_FIT_RJ_HIGH], 1.0);
  EXPECT_NEAR(figures[KXBERT_FIT_RJ], 1.0, 0.03);
  EXPECT_LE(figures[KXBERT_FIT_TJ_LOW], truth.tjPs);
  EXPECT_GE(figures[KXBERT_FIT_TJ_HIGH], truth.tjPs);
  EXPECT_NEAR(figures[KXBERT_FIT_TJ], truth.tjPs, 0.2);
  EXPECT_GT(figures[KXBERT_FIT_P_VALUE], 1e-3);
  EXPECT_GE(figures[KXBERT_FIT_LEFT_INFORMATIVE], 2);

  // The model's own decomposition passes; one with a third of the RJ does not.
  double deviance = -1, pValue = -1;
  ASSERT_EQ(KXBert_BathtubDecompositionTest(kInstance, 0, 1.0, 5.0, &deviance, &pValue), 1);
  EXPECT_GT(pValue, 1e-3);
  ASSERT_EQ(KXBert_BathtubDecompositionTest(kInstance, 0, 0.33, 8.0, &deviance, &pValue), 1);
  EXPECT_LT(pValue, 1e-3);

}

TEST_F(BathtubFitExport, RefusesWhatItCannotFit) {
  // Before any bathtub there are no counts to fit.
  connectLocked();
  EXPECT_EQ(KXBert_BathtubFit(kInstance, 0, 1e-12, figures.data(), figures.size(), reason.data(), reason.size()), -1);
  scanLink(1.0, 5.0);
  double deviance = 0, pValue = 0;
  const auto reasonOf = [](std::int32_t result) {
    std::array<char, 64> text{};
    KXBert_LastFailure(kInstance, text.data(), text.size());
    return std::make_pair(result, std::string(text.data()));
  };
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
  EXPECT_EQ(KXBert_BathtubFit(32, 0, 1e-12, figures.data(), figures.size(), reason.data(), reason.size()), -1);
  // Nothing asked for, nothing written: still the fit's verdict.
  EXPECT_EQ(KXBert_BathtubFit(kInstance, 0, 1e-12, nullptr, 0, nullptr, 0), 1);
}

}  // namespace
