// How long a dwell counts: the Poisson confidence for k allowed errors.
#include <gtest/gtest.h>

#include <cmath>

#include "confidence.h"

namespace {

using kxbert::jtol::bitsForConfidence;
using kxbert::jtol::poissonAtMost;
using kxbert::jtol::poissonMeanForConfidence;

TEST(Confidence, ThePoissonMeanForAConfidenceAndAllowedErrors) {
  const struct {
    double confidence;
    unsigned errors;
    double mean;  // half the chi-square quantile of 2(k + 1) degrees of freedom
  } cases[] = {
      {0.95, 0, 2.995732}, {0.95, 1, 4.743865}, {0.95, 2, 6.295794}, {0.95, 10, 16.962219},
      {0.99, 0, 4.605170}, {0.90, 3, 6.680783}, {0.999999, 0, 13.815511},
  };
  for (const auto& c : cases) {
    const double mean = poissonMeanForConfidence(c.confidence, c.errors);
    EXPECT_NEAR(mean, c.mean, 1e-5) << c.confidence << " with " << c.errors << " errors";
    // At the returned mean, the chance of k or fewer errors is exactly 1 - confidence. For
    // example, 0.95 with no errors allowed gives exp(-2.995732) = 0.05.
    EXPECT_NEAR(poissonAtMost(mean, c.errors), 1 - c.confidence, 1e-9);
  }
}

TEST(Confidence, BitsAreTheMeanOverTheTargetRoundedUp) {
  // The bit count is the mean divided by the target BER, rounded up. For example, 2.995732 / 1e-6
  // = 2995732.27, which becomes 2995733.
  EXPECT_EQ(bitsForConfidence(1e-12, 0.95, 0), std::ceil(2.995732273553991e12));
  EXPECT_EQ(bitsForConfidence(1e-6, 0.95, 0), 2995733);
  EXPECT_NEAR(bitsForConfidence(1e-9, 0.95, 2) / 1e9, 6.295794, 1e-6);
}

TEST(Confidence, ALargeMeanNeitherOverflowsNorUnderflowsTheSum) {
  // A mean of 1000 with 1000 errors allowed sits at about the median, so the sum is near one half.
  // Its single terms, such as e^-1000 or 1000^1000, are far outside the range of a double.
  EXPECT_NEAR(poissonAtMost(1000, 1000), 0.5084, 1e-3);
  // A mean of zero puts all the probability on no errors.
  EXPECT_NEAR(poissonAtMost(0, 0), 1, 1e-15);
}

}  // namespace
