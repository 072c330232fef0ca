// The emulator's exact jitter figures, checked against walls worked out by
// hand from its timing model. With transition density 1/2 and both Diracs
// equally likely, a wall far from the other one follows
//   BER(t) = 1/4 x Q((t - DJ/2) / RJ) + 1/4 x Q((t + DJ/2) / RJ),
// so a pure-RJ wall is 1/2 x Q(t / RJ) (TJ = 2 RJ Q^-1(2 BER)) and a wall
// with DJ many RJ wide is 1/4 x Q((t - DJ/2) / RJ) (TJ = DJ + 2 RJ Q^-1(4 BER)).
#include <gtest/gtest.h>

#include "link/jitter_truth.h"

namespace {

// Q^-1 worked out once by bisection on Q(z) = erfc(z / sqrt 2) / 2.
constexpr double kQInverseOf2e12 = 6.9371814280;
constexpr double kQInverseOf4e12 = 6.8385477492;

struct TruthCase {
  const char* name;
  double rjPs;
  double djPs;
  double lineRateGbps;
  double expectedTjPs;
};

TEST(JitterTruth, TotalJitterFollowsTheWallsWorkedOutByHand) {
  const TruthCase cases[] = {
      {"pure RJ", 1.0, 0.0, 10.3125, 2 * 1.0 * kQInverseOf2e12},
      {"pure RJ, narrow", 0.3, 0.0, 25.78125, 2 * 0.3 * kQInverseOf2e12},
      {"DJ many RJ wide", 0.5, 10.0, 25.78125, 10.0 + 2 * 0.5 * kQInverseOf4e12},
      {"DJ many RJ wide, slow", 2.0, 15.0, 10.3125, 15.0 + 2 * 2.0 * kQInverseOf4e12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const kxsim::LinkParameters link{.rjPs = c.rjPs, .djPs = c.djPs};
    const auto truth = kxsim::jitterTruth(link, c.lineRateGbps, 1e-12);
    const double unitInterval = 1000.0 / c.lineRateGbps;
    EXPECT_DOUBLE_EQ(truth.rjPs, c.rjPs);
    EXPECT_DOUBLE_EQ(truth.djPs, c.djPs);
    EXPECT_NEAR(truth.tjPs, c.expectedTjPs, 1e-6);
    EXPECT_NEAR(truth.eyeWidthPs, unitInterval - c.expectedTjPs, 1e-6);
  }
}

TEST(JitterTruth, ClosedEyeHasNoWidthAndAWholeUnitIntervalOfJitter) {
  const kxsim::LinkParameters link{.rjPs = 5.0, .djPs = 15.0};
  const auto truth = kxsim::jitterTruth(link, 25.78125, 1e-12);
  EXPECT_EQ(truth.eyeWidthPs, 0.0);
  EXPECT_DOUBLE_EQ(truth.tjPs, 1000.0 / 25.78125);
}

TEST(JitterTruth, WallsSitWhereTheModelReachesTheTarget) {
  // Sinusoidal jitter breaks the closed forms above; the walls must still be
  // where the continuous model crosses the target, on both sides.
  auto eye = kxsim::eyeOfLink({.rjPs = 0.8, .djPs = 6.0}, 10.3125);
  eye.sjPpPs = 12.0;
  const double target = 1e-9;
  const auto truth = kxsim::jitterTruth(eye, target);
  const double halfWidthUi = truth.eyeWidthPs / eye.unitIntervalPs / 2;
  for (const double wall : {0.5 - halfWidthUi, 0.5 + halfWidthUi}) {
    EXPECT_NEAR(eye.ber(wall, 0.0) / target, 1.0, 1e-6) << "wall at " << wall << " UI";
  }
  EXPECT_GT(truth.tjPs, kxsim::jitterTruth(kxsim::eyeOfLink({.rjPs = 0.8, .djPs = 6.0}, 10.3125), target).tjPs);
}

}  // namespace
