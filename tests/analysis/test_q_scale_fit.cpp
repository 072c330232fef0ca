// The Q-scale decomposition on walls built from the emulator's own timing
// model, exact and as a scan counts them, and the curves it must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/normal_distribution.h"
#include "analysis/q_scale_fit.h"
#include "link/eye_model.h"
#include "link/jitter_truth.h"

namespace {

using kxbert::analysis::QScaleFit;

struct Scan {
  std::vector<double> position;
  std::vector<double> ber;
  double unitIntervalPs = 0;
};

// 129 phase steps across the unit interval of a link, each with the model's
// exact BER (bitsPerPoint 0), or a count of errors over that many bits:
// Poisson-distributed (counted) or the expectation cut to whole errors.
enum class Counting { Exact, Quantized, Poisson };

Scan ModelScan(double rjPs, double djPs, double lineRate, Counting counting = Counting::Exact,
               double bitsPerPoint = 0, unsigned seed = 1) {
  const auto eye = kxsim::eyeOfLink({.rjPs = rjPs, .djPs = djPs}, lineRate);
  std::mt19937_64 random(seed);
  Scan scan;
  scan.unitIntervalPs = eye.unitIntervalPs;
  for (int i = 0; i < 129; ++i) {
    const double phase = i / 129.0;
    double ber = eye.ber(phase, 0.0);
    if (counting == Counting::Quantized) ber = std::floor(ber * bitsPerPoint) / bitsPerPoint;
    if (counting == Counting::Poisson) {
      std::poisson_distribution<long long> errors(ber * bitsPerPoint);
      ber = double(errors(random)) / bitsPerPoint;
    }
    scan.position.push_back(phase * eye.unitIntervalPs);
    scan.ber.push_back(ber);
  }
  return scan;
}

TEST(GaussianTailInverse, InvertsTheTailToDoublePrecision) {
  for (const double p : {0.25, 1e-3, 2e-12, 1e-15, 1e-300}) {
    const auto z = kxbert::analysis::gaussianTailInverse(p);
    ASSERT_TRUE(z.has_value()) << p;
    EXPECT_NEAR(kxbert::analysis::gaussianTail(*z) / p, 1.0, 1e-12) << p;
  }
  EXPECT_NEAR(*kxbert::analysis::gaussianTailInverse(2e-12), 6.9371814280, 1e-9);
  for (const double p : {0.0, 1.0, -1e-3, 1.5, std::nan("")}) {
    EXPECT_FALSE(kxbert::analysis::gaussianTailInverse(p).has_value()) << p;
  }
}

struct LinkCase {
  double rjPs, djPs, lineRate;
};

// Where the Diracs sit several RJ apart, each wall is one Gaussian tail and
// the line on the Q scale is exact but for the other Dirac's tail.
constexpr LinkCase kSeparatedDiracs[] = {
    {0.5, 10, 25.78125}, {1, 5, 10.3125}, {2, 15, 10.3125}, {0.3, 5, 25.78125}, {1, 15, 25.78125}};

TEST(QScaleFit, RecoversRjAndDjOfExactModelWalls) {
  for (const LinkCase& c : kSeparatedDiracs) {
    SCOPED_TRACE("RJ " + std::to_string(c.rjPs) + " DJ " + std::to_string(c.djPs) + " at " +
                 std::to_string(c.lineRate));
    const Scan scan = ModelScan(c.rjPs, c.djPs, c.lineRate);
    const auto fit = QScaleFit().fit(scan.position, scan.ber, scan.unitIntervalPs);
    ASSERT_TRUE(fit.has_value());
    // Only the other Dirac's tail is left out of the line: far below these.
    EXPECT_NEAR(fit->rjPs, c.rjPs, 1e-3 * c.rjPs);
    EXPECT_NEAR(fit->djPs, c.djPs, 0.01 * c.rjPs);
    const auto truth = kxsim::jitterTruth({.rjPs = c.rjPs, .djPs = c.djPs}, c.lineRate, 1e-12);
    EXPECT_NEAR(*fit->totalJitterPs(1e-12), truth.tjPs, 0.01 * c.rjPs);
    EXPECT_NEAR(*fit->eyeWidthPs(1e-12), truth.eyeWidthPs, 0.01 * c.rjPs);
  }
}

TEST(QScaleFit, StaysCloseOnWallsCountedOverAFiniteGate) {
  // 1e12 bits per point: the lowest window point carries about 100 errors,
  // a relative spread of 10 %, which moves its q by 0.1 / q (under 0.02) on
  // walls fitted over four points or more.
  for (const Counting counting : {Counting::Quantized, Counting::Poisson}) {
    for (const LinkCase& c : kSeparatedDiracs) {
      SCOPED_TRACE("RJ " + std::to_string(c.rjPs) + " DJ " + std::to_string(c.djPs) +
                   (counting == Counting::Poisson ? " counted" : " quantized"));
      const Scan scan = ModelScan(c.rjPs, c.djPs, c.lineRate, counting, 1e12, 7);
      const auto fit = QScaleFit().fit(scan.position, scan.ber, scan.unitIntervalPs);
      ASSERT_TRUE(fit.has_value());
      EXPECT_NEAR(fit->rjPs, c.rjPs, 0.02 * c.rjPs);
      EXPECT_NEAR(fit->djPs, c.djPs, 0.05 * c.rjPs);
    }
  }
}

TEST(QScaleFit, RefusesCurvesWithoutTwoFittableWalls) {
  const Scan good = ModelScan(1, 5, 10.3125);
  ASSERT_TRUE(QScaleFit().fit(good.position, good.ber, good.unitIntervalPs).has_value());

  struct Case {
    std::string what;
    Scan scan;
  };
  std::vector<Case> cases;
  {
    Scan s = good;  // the right wall cut away: no points in the window there
    for (std::size_t i = 64; i < s.ber.size(); ++i) s.ber[i] = i + 1 == s.ber.size() ? 0.25 : 0.0;
    cases.push_back({"one wall", s});
  }
  {
    Scan s = good;  // one window point per wall
    for (double& ber : s.ber) {
      if (ber <= 1e-3) ber = 0.0;
    }
    s.ber[10] = 1e-6;
    s.ber[118] = 1e-6;
    cases.push_back({"one point per wall", s});
  }
  {
    Scan s = good;  // a flat wall: every window point on the left counts the same
    for (std::size_t i = 0; i < 64; ++i) {
      if (s.ber[i] <= 1e-3 && s.ber[i] >= 1e-10) s.ber[i] = 1e-6;
    }
    cases.push_back({"flat wall", s});
  }
  {
    Scan s = good;  // a wall that rises inwards
    std::vector<double> leftWall;
    for (std::size_t i = 0; i < 64; ++i) {
      if (s.ber[i] <= 1e-3 && s.ber[i] >= 1e-10) leftWall.push_back(s.ber[i]);
    }
    std::size_t k = leftWall.size();
    for (std::size_t i = 0; i < 64; ++i) {
      if (s.ber[i] <= 1e-3 && s.ber[i] >= 1e-10) s.ber[i] = leftWall[--k];
    }
    cases.push_back({"reversed wall", s});
  }
  {
    Scan s = good;
    s.ber[20] = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"NaN", s});
  }
  for (const Case& c : cases) {
    EXPECT_FALSE(QScaleFit().fit(c.scan.position, c.scan.ber, c.scan.unitIntervalPs).has_value()) << c.what;
  }
  EXPECT_FALSE(QScaleFit().fit(good.position, good.ber, std::numeric_limits<double>::infinity()).has_value())
      << "no unit interval";
  EXPECT_FALSE(QScaleFit().fit(std::span(good.position).first(100), good.ber, good.unitIntervalPs).has_value())
      << "arrays of different lengths";
}

TEST(QScaleDecomposition, EyeClosesAtTargetsTheWallsCannotReach) {
  const Scan scan = ModelScan(2, 15, 10.3125);
  const auto fit = QScaleFit().fit(scan.position, scan.ber, scan.unitIntervalPs);
  ASSERT_TRUE(fit.has_value());
  // The walls' amplitude is 1/4: no Q at or above it.
  EXPECT_FALSE(fit->eyeWidthPs(0.25).has_value());
  EXPECT_FALSE(fit->totalJitterPs(0.5).has_value());
  // Far below any BER (37 RJ from each edge): the fitted lines cross and the
  // eye is closed.
  EXPECT_EQ(*fit->eyeWidthPs(1e-300), 0.0);
  EXPECT_DOUBLE_EQ(*fit->totalJitterPs(1e-300), scan.unitIntervalPs);
}

}  // namespace
