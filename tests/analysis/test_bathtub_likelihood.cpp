// The maximum-likelihood fit of a bathtub's counts, on scans drawn from the
// emulator's own timing model with a fixed seed: the figures and their
// intervals, the refusals, saturated counters, and the test of another
// decomposition's RJ and DJ against the counts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/bathtub_likelihood.h"
#include "link/eye_model.h"
#include "link/jitter_truth.h"

namespace {

using kxbert::analysis::BathtubFitOptions;
using kxbert::analysis::CountedPoint;
using kxbert::analysis::fitBathtub;

struct Link {
  double rjPs;
  double djPs;
  double lineRate;
  unsigned steps;      // phase steps across the unit interval
  double bitsPerPoint;
};

// A scan of the link as a board counts it: binomial errors in the bits of
// each point, the phase axis in ps of the unit interval. sinePp adds a
// sinusoidal jitter, which no dual-Dirac curve follows.
std::vector<CountedPoint> scanOf(const Link& link, unsigned seed, double sinePp = 0) {
  auto eye = kxsim::eyeOfLink({.rjPs = link.rjPs, .djPs = link.djPs}, link.lineRate);
  eye.sjPpPs = sinePp;
  std::mt19937_64 random(seed);
  std::vector<CountedPoint> points;
  const double step = eye.unitIntervalPs / link.steps;
  for (unsigned i = 0; i < link.steps; ++i) {
    const double p = eye.ber(double(i) / link.steps, 0.0);
    std::binomial_distribution<long long> errors(static_cast<long long>(link.bitsPerPoint), p);
    points.push_back({i * step, double(errors(random)), link.bitsPerPoint, false});
  }
  return points;
}

BathtubFitOptions optionsOf(const Link& link) { return {.unitIntervalPs = 1000 / link.lineRate}; }

TEST(BathtubLikelihood, FiguresAndIntervalsHoldTheModel) {
  const Link links[] = {
      {2.0, 10.0, 10.0, 129, 1.6e10},   // the demo's link on a 129-step board
      {0.5, 5.0, 25.78125, 129, 1.6e10},
      {2.0, 10.0, 10.0, 64, 1e9},       // a 64-step board
      {1.0, 5.0, 15.5, 64, 1e9},
  };
  for (const auto& link : links) {
    const auto truth = kxsim::jitterTruth({.rjPs = link.rjPs, .djPs = link.djPs}, link.lineRate, 1e-12);
    const auto fit = fitBathtub(scanOf(link, 7), optionsOf(link));
    const std::string name = "RJ " + std::to_string(link.rjPs) + " steps " + std::to_string(link.steps);
    ASSERT_TRUE(fit.accepted) << name << ": " << fit.refusal;
    EXPECT_NEAR(fit.rjPs.value, link.rjPs, 0.03 * link.rjPs) << name;
    EXPECT_NEAR(fit.tjPs.value, truth.tjPs, 0.2) << name;
    EXPECT_NEAR(fit.transitionDensity, 0.5, 0.01) << name;
    EXPECT_LE(fit.rjPs.low, link.rjPs) << name;
    EXPECT_GE(fit.rjPs.high, link.rjPs) << name;
    EXPECT_LE(fit.tjPs.low, truth.tjPs) << name;
    EXPECT_GE(fit.tjPs.high, truth.tjPs) << name;
    EXPECT_NEAR(fit.eyeWidthPs.value + fit.tjPs.value, 1000 / link.lineRate, 1e-9) << name;
    EXPECT_GT(fit.pValue, 1e-3) << name;
  }
}

TEST(BathtubLikelihood, AnEyeClosedAtTheTargetIsAFigureNotARefusal) {
  const Link link{2.0, 15.0, 25.78125, 129, 1.6e10};
  ASSERT_EQ(kxsim::jitterTruth({.rjPs = 2.0, .djPs = 15.0}, link.lineRate, 1e-12).eyeWidthPs, 0.0);
  const auto fit = fitBathtub(scanOf(link, 9), optionsOf(link));
  ASSERT_TRUE(fit.accepted) << fit.refusal;
  EXPECT_EQ(fit.eyeWidthPs.value, 0.0);
  EXPECT_DOUBLE_EQ(fit.tjPs.value, 1000 / link.lineRate);
  EXPECT_NEAR(fit.rjPs.value, 2.0, 0.06);
}

TEST(BathtubLikelihood, ZeroErrorPointsNarrowTheInterval) {
  // The same scan with its error-free points left out knows less of the tails.
  const Link link{2.0, 10.0, 10.0, 129, 1.6e10};
  const auto points = scanOf(link, 3);
  std::vector<CountedPoint> withErrors;
  for (const auto& point : points)
    if (point.errors > 0) withErrors.push_back(point);
  const auto all = fitBathtub(points, optionsOf(link));
  ASSERT_TRUE(all.accepted) << all.refusal;
  // Without the zeros the axis has gaps; keep the fit's inputs comparable by
  // zeroing the bits instead, which drops a point from the likelihood.
  auto uncounted = points;
  for (auto& point : uncounted)
    if (point.errors == 0) point.bits = 0;
  const auto partial = fitBathtub(uncounted, optionsOf(link));
  ASSERT_TRUE(partial.converged);
  EXPECT_LT(all.tjPs.high - all.tjPs.low, partial.tjPs.high - partial.tjPs.low);
}

TEST(BathtubLikelihood, SaturatedCountersOnlyBoundThePoint) {
  // A 16-bit error counter stops at 65535 on the crossings; read as exact
  // counts those points would pull the transition density down.
  const Link link{2.0, 10.0, 10.0, 129, 1e6};
  auto points = scanOf(link, 5);
  int saturated = 0;
  for (auto& point : points) {
    if (point.errors >= 65535) {
      point.errors = 65535;
      point.saturated = true;
      ++saturated;
    }
  }
  ASSERT_GT(saturated, 0);
  const auto fit = fitBathtub(points, optionsOf(link));
  ASSERT_TRUE(fit.converged);
  EXPECT_NEAR(fit.rjPs.value, 2.0, 0.2);
  auto asExact = points;
  for (auto& point : asExact) point.saturated = false;
  const auto wrong = fitBathtub(asExact, optionsOf(link));
  EXPECT_LT(wrong.pValue, 1e-3);
}

TEST(BathtubLikelihood, RefusesWithItsReason) {
  struct Case {
    const char* what;
    Link link;
    double sinePp;
    const char* reason;
  };
  const Case cases[] = {
      // 0.3 ps of RJ on 1.5625 ps steps: a wall falls past the floor in one step.
      {"steep walls", {0.3, 1.0, 10.3125, 64, 1e9}, 0, "informative points on the"},
      // A strong sinusoid spreads the walls in a way no Dirac pair does.
      {"sinusoidal jitter", {1.0, 0.0, 10.0, 129, 1.6e10}, 30.0, "the model does not fit: p < 0.001"},
  };
  for (const auto& c : cases) {
    const auto fit = fitBathtub(scanOf(c.link, 11, c.sinePp), optionsOf(c.link));
    EXPECT_FALSE(fit.accepted) << c.what;
    EXPECT_NE(fit.refusal.find(c.reason), std::string::npos) << c.what << ": " << fit.refusal;
  }
  EXPECT_FALSE(fitBathtub({}, {.unitIntervalPs = 100}).accepted);
  const Link link{2.0, 10.0, 10.0, 129, 1.6e10};
  EXPECT_FALSE(fitBathtub(scanOf(link, 1), {.unitIntervalPs = 0}).accepted);
}

TEST(BathtubLikelihood, TestsAnotherDecompositionAgainstTheCounts) {
  // The 9775 case: 1 ps RJ and 5 ps DJ at 10.3125 Gb/s on 64 steps; the
  // exports' decomposition of such a scan (RJ 0.292, DJ 9.881) misses its
  // deepest points.
  const Link link{1.0, 5.0, 10.3125, 64, 1e9};
  const auto points = scanOf(link, 13);
  const auto truth = kxbert::analysis::testDecomposition(points, 1.0, 5.0, optionsOf(link));
  ASSERT_TRUE(truth.has_value());
  EXPECT_GT(truth->pValue, 1e-3) << truth->deviance;
  const auto exports = kxbert::analysis::testDecomposition(points, 0.292, 9.881, optionsOf(link));
  ASSERT_TRUE(exports.has_value());
  EXPECT_LT(exports->pValue, 1e-3);
  EXPECT_FALSE(kxbert::analysis::testDecomposition(points, 0.0, 5.0, optionsOf(link)).has_value());
}

}  // namespace
