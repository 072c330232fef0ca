// The maximum-likelihood fit of a vertical bathtub's counts, on scans drawn
// from the emulator's own level model with a fixed seed: the amplitude
// noise and levels inside their intervals, one sigma or one per wall as the
// counts show, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/normal_distribution.h"
#include "analysis/vertical_bathtub_likelihood.h"
#include "link/eye_model.h"

namespace {

using kxbert::analysis::CountedPoint;
using kxbert::analysis::fitVerticalBathtub;
using kxbert::analysis::gaussianTail;

constexpr int kRows = 256;
constexpr int kCentreRow = 128;

struct Scan {
  double amplitudeMv;  // between the levels
  double lowerNoiseMv;
  double upperNoiseMv;
  double stepMv;  // threshold step of a row
  double bitsPerRow;
};

// The rows as a board counts them: binomial errors in each row's bits, the
// threshold axis from the eye's bottom (row 128 on the eye's centre).
// `skewMv` moves half of each level's symbols that far inwards, which no
// single Gaussian per level follows.
std::vector<CountedPoint> scanOf(const Scan& scan, unsigned seed, double skewMv = 0) {
  std::mt19937_64 random(seed);
  std::vector<CountedPoint> rows;
  const double half = scan.amplitudeMv / 2;
  const auto tail = [](double x, double sigma) { return gaussianTail(x / sigma); };
  for (int row = 0; row < kRows; ++row) {
    const double v = (row - kCentreRow) * scan.stepMv;
    const double one = 0.5 * (tail(half - v, scan.upperNoiseMv) + tail(half - skewMv - v, scan.upperNoiseMv));
    const double zero = 0.5 * (tail(half + v, scan.lowerNoiseMv) + tail(half - skewMv + v, scan.lowerNoiseMv));
    const double p = 0.5 * (one + zero);
    std::binomial_distribution<long long> errors(static_cast<long long>(scan.bitsPerRow), p);
    rows.push_back({row * scan.stepMv, double(errors(random)), scan.bitsPerRow, false});
  }
  return rows;
}

double lowerLevelOf(const Scan& scan) { return kCentreRow * scan.stepMv - scan.amplitudeMv / 2; }
double upperLevelOf(const Scan& scan) { return kCentreRow * scan.stepMv + scan.amplitudeMv / 2; }

void expectWithin(const kxbert::analysis::FittedFigure& figure, double truth, const std::string& what) {
  EXPECT_LE(figure.low, truth) << what << " " << figure.value;
  EXPECT_GE(figure.high, truth) << what << " " << figure.value;
  EXPECT_LT(figure.low, figure.value) << what;
  EXPECT_GT(figure.high, figure.value) << what;
}

TEST(VerticalBathtubLikelihood, SharedNoiseAndLevelsInsideTheirIntervals) {
  const Scan scans[] = {
      {300, 2.0, 2.0, 1.5, 25000},  // a 129-step board's rows
      {300, 4.0, 4.0, 1.5, 25000},
      {200, 3.0, 3.0, 1.0, 10000},  // a 64-step board's rows
      {350, 6.0, 6.0, 2.5, 1e6},
  };
  for (const auto& scan : scans) {
    const std::string name = "noise " + std::to_string(scan.lowerNoiseMv) + " step " + std::to_string(scan.stepMv);
    const auto fit = fitVerticalBathtub(scanOf(scan, 7), {});
    ASSERT_TRUE(fit.accepted) << name << ": " << fit.refusal;
    EXPECT_FALSE(fit.separateWalls) << name << " walls p " << fit.wallsPValue;
    expectWithin(fit.noiseMv, scan.lowerNoiseMv, name + " noise");
    expectWithin(fit.lowerLevelMv, lowerLevelOf(scan), name + " lower level");
    expectWithin(fit.upperLevelMv, upperLevelOf(scan), name + " upper level");
    EXPECT_NEAR(fit.levelDensity, 0.5, 0.01) << name;
    EXPECT_EQ(fit.lowerNoiseMv.value, fit.noiseMv.value) << name;
    EXPECT_GE(fit.lowerInformative, 2) << name;
    EXPECT_GT(fit.pValue, 1e-3) << name;
  }
}

TEST(VerticalBathtubLikelihood, WallsThatDifferGetASigmaEach) {
  const Scan scan{200, 2.0, 5.0, 1.0, 1e6};
  const auto fit = fitVerticalBathtub(scanOf(scan, 5), {});
  ASSERT_TRUE(fit.accepted) << fit.refusal;
  EXPECT_TRUE(fit.separateWalls);
  EXPECT_LT(fit.wallsPValue, 1e-3);
  expectWithin(fit.lowerNoiseMv, 2.0, "lower noise");
  expectWithin(fit.upperNoiseMv, 5.0, "upper noise");
  EXPECT_NEAR(fit.noiseMv.value, std::sqrt(2.0 * 5.0), 0.2);
}

TEST(VerticalBathtubLikelihood, RefusesWithItsReason) {
  const Scan scan{300, 2.0, 2.0, 1.5, 25000};
  auto cut = scanOf(scan, 3);
  // A scan that starts inside the eye has no lower wall.
  cut.erase(cut.begin(), cut.begin() + 40);
  struct Case {
    const char* what;
    std::vector<CountedPoint> rows;
    const char* reason;
  };
  const Case cases[] = {
      {"no lower wall", cut, "fewer than 2 informative points on the lower wall"},
      // Each level split in two 6 mV apart, counted deep enough to see it.
      {"split levels", scanOf({200, 2.0, 2.0, 1.0, 1e9}, 11, 6.0), "the model does not fit: p < 0.001"},
      {"too few rows", {cut.begin(), cut.begin() + 3}, "no bathtub to fit"},
  };
  for (const auto& c : cases) {
    const auto fit = fitVerticalBathtub(c.rows, {});
    EXPECT_FALSE(fit.accepted) << c.what;
    EXPECT_NE(fit.refusal.find(c.reason), std::string::npos) << c.what << ": " << fit.refusal;
  }
}

TEST(VerticalBathtubLikelihood, TheFittedCurveIsTheModel) {
  const Scan scan{300, 3.0, 3.0, 1.5, 25000};
  const auto fit = fitVerticalBathtub(scanOf(scan, 2), {});
  ASSERT_TRUE(fit.accepted) << fit.refusal;
  EXPECT_NEAR(kxbert::analysis::fittedVerticalErrorProbability(fit, fit.lowerLevelMv.value), 0.25, 0.01);
  EXPECT_NEAR(kxbert::analysis::fittedVerticalErrorProbability(fit, 0.0), 0.5, 0.01);
  EXPECT_LT(kxbert::analysis::fittedVerticalErrorProbability(fit, kCentreRow * scan.stepMv), 1e-12);
}

}  // namespace
