// The dual-Dirac analyser: RJ and DJ from bathtub walls, the walls continued
// to 1e-15, and the curves it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "analysis/dual_dirac.h"

namespace {

using kxbert::DualDirac;
using Orientation = kxbert::DualDirac::Orientation;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Curve {
  std::vector<double> position;
  std::vector<double> ber;
  std::int32_t size() const { return static_cast<std::int32_t>(ber.size()); }
};

// The table's K at its decade rows from 1e-3 down to 1e-7.
struct Row {
  double ber, k;
};
constexpr Row kDecades[] = {{1e-3, 6.18}, {1e-4, 7.438}, {1e-5, 8.53}, {1e-6, 9.507}, {1e-7, 10.399}};

// Walls measured exactly at the table's decade rows, each placed so that the
// eye closes by DJ + K x RJ there. Between rows both the crossings and K are
// linear in BER, so every total-jitter sample lies on the model's line and
// the fit has nothing to average away.
Curve ModelCurve(double unitInterval, double rj, double dj, int openingPoints = 5) {
  Curve curve;
  curve.position.push_back(0);
  curve.ber.push_back(0.1);
  for (const Row& row : kDecades) {
    curve.position.push_back((dj + row.k * rj) / 2);
    curve.ber.push_back(row.ber);
  }
  const double openingStart = (dj + 10.399 * rj) / 2;
  const double openingEnd = unitInterval - openingStart;
  for (int i = 1; i <= openingPoints; ++i) {
    curve.position.push_back(openingStart + (openingEnd - openingStart) * i / (openingPoints + 1));
    curve.ber.push_back(0);
  }
  for (auto row = std::rbegin(kDecades); row != std::rend(kDecades); ++row) {
    curve.position.push_back(unitInterval - (dj + row->k * rj) / 2);
    curve.ber.push_back(row->ber);
  }
  curve.position.push_back(unitInterval);
  curve.ber.push_back(0.1);
  return curve;
}

// A horizontal scan of a dual-Dirac link: 129 phase steps across the unit
// interval, each wall BER = rho/2 erfc(distance past its inner Dirac /
// (sqrt 2 RJ)). bitsPerPoint > 0 makes the BER a whole error count over that
// many bits, as the board measures it (repeated values deep in the walls);
// 0 keeps the exact BER down to 1e-12 and reports 0 below.
Curve ScanCurve(double lineRate, double rj, double dj, double density, double bitsPerPoint) {
  const double unitInterval = 1000 / lineRate;
  Curve curve;
  for (int i = 0; i < 129; ++i) {
    const double x = i * unitInterval / 129;
    const double left = density / 2 * std::erfc((x - dj / 2) / (std::sqrt(2.0) * rj));
    const double right = density / 2 * std::erfc((unitInterval - dj / 2 - x) / (std::sqrt(2.0) * rj));
    double ber = std::min(left + right, 0.5);
    if (bitsPerPoint > 0) {
      ber = std::floor(ber * bitsPerPoint) / bitsPerPoint;
    } else if (ber < 1e-12) {
      ber = 0;
    }
    curve.position.push_back(x);
    curve.ber.push_back(ber);
  }
  return curve;
}

// The caller's arrays: the curve, then zeros up to the full capacity.
struct Arrays {
  explicit Arrays(const Curve& curve)
      : position(DualDirac::kCurveCapacity, 0.0), ber(DualDirac::kCurveCapacity, 0.0) {
    std::copy(curve.position.begin(), curve.position.end(), position.begin());
    std::copy(curve.ber.begin(), curve.ber.end(), ber.begin());
  }
  std::vector<double> position;
  std::vector<double> ber;
};

// Equal to the bit, NaNs included.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::int32_t Analyse(DualDirac& analyser, const Curve& curve, double lineRate, Arrays* arrays = nullptr,
                     Orientation orientation = Orientation::Horizontal) {
  Arrays local(curve);
  Arrays& used = arrays != nullptr ? *arrays : local;
  return analyser.Calculate(orientation, lineRate, curve.size(), used.position.data(), used.ber.data());
}

// ---- Recovering RJ and DJ

struct ModelCase {
  double lineRate, rj, dj;
};

TEST(DualDiracFit, RecoversRjAndDjOfWallsThatFollowTheModelExactly) {
  const ModelCase cases[] = {{10, 1.5, 20}, {25, 0.8, 6}, {2.5, 12, 150}, {53.125, 0.3, 0}};
  for (const ModelCase& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.lineRate));
    DualDirac analyser;
    ASSERT_EQ(Analyse(analyser, ModelCurve(1000 / c.lineRate, c.rj, c.dj), c.lineRate), 1);
    EXPECT_NEAR(analyser.unitInterval(), 1000 / c.lineRate, 1e-12);
    EXPECT_NEAR(analyser.rj(), c.rj, 1e-9 * (1 + c.rj));
    EXPECT_NEAR(analyser.dj(), c.dj, 1e-9 * (1 + c.dj));
    double first = -1;
    double second = -1;
    analyser.ReadDjRj(&first, &second);
    EXPECT_EQ(first, analyser.dj());
    EXPECT_EQ(second, analyser.rj());
  }
}

// The K table is 2 Q^-1(BER), made for walls of BER Q(z) (density 1 in
// rho/2 erfc) and interpolated linearly in BER between decades, and the
// crossings are linear in BER between phase steps. On scans of transition
// density 1/2 that is the method's accuracy: RJ comes out 0 to 10 % high and
// DJ 0 to 1 RJ low, since half the density looks like a narrower Gaussian
// further in. Counting errors over a finite number of bits changes neither.
TEST(DualDiracFit, RecoversRjAndDjOfScannedWallsWithinTheMethodsAccuracy) {
  struct ScanCase {
    double lineRate, rj, dj, bitsPerPoint;
  };
  const ScanCase cases[] = {
      {10, 1.5, 20, 0},    {10, 3, 10, 0},  {5, 4, 60, 0},       {25, 0.8, 8, 0},
      {10, 1.5, 20, 1e10}, {5, 4, 60, 1e9}, {25, 0.8, 8, 2e7},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.lineRate) + " RJ " + std::to_string(c.rj) + " DJ " +
                 std::to_string(c.dj) + " bits " + std::to_string(c.bitsPerPoint));
    DualDirac analyser;
    ASSERT_EQ(Analyse(analyser, ScanCurve(c.lineRate, c.rj, c.dj, 0.5, c.bitsPerPoint), c.lineRate), 1);
    EXPECT_GE(analyser.rj(), c.rj);
    EXPECT_LE(analyser.rj(), 1.10 * c.rj);
    EXPECT_LE(analyser.dj(), c.dj);
    EXPECT_GE(analyser.dj(), c.dj - c.rj);
  }
}

// A count quantized to whole errors leaves the innermost points of both walls
// at one BER, which is where the sweep starts: each wall's crossing is then
// its outermost point at that BER, never a division by their zero difference.
TEST(DualDiracFit, WallsEndingInRepeatedBersGiveTheOutermostPointsCrossing) {
  const double unitInterval = 100;
  const double plateauOuter = 44;
  Curve curve{{0, 30, 38, 42, plateauOuter, 45, 47, 50, 53, 55, 100 - plateauOuter, 58, 62, 70, 100},
              {0.1, 1e-3, 1e-4, 1e-5, 3e-6, 3e-6, 0, 0, 0, 3e-6, 3e-6, 1e-5, 1e-4, 1e-3, 0.1}};
  DualDirac analyser;
  ASSERT_EQ(Analyse(analyser, curve, 1000 / unitInterval), 1);
  ASSERT_FALSE(analyser.tjSamples().empty());
  EXPECT_DOUBLE_EQ(analyser.tjLevels().front().ber, 3e-6);
  EXPECT_NEAR(analyser.tjSamples().front(), 2 * plateauOuter / unitInterval, 1e-12);
  for (double sample : analyser.tjSamples()) EXPECT_TRUE(std::isfinite(sample));
  EXPECT_TRUE(std::isfinite(analyser.rj()));
  EXPECT_TRUE(std::isfinite(analyser.dj()));
}

TEST(DualDiracFit, TotalJitterFollowsTheKTable) {
  const double rj = 1.5;
  const double dj = 20;
  DualDirac analyser;
  ASSERT_EQ(Analyse(analyser, ModelCurve(100, rj, dj), 10), 1);
  const double interpolatedK = 7.438 + (5e-5 - 1e-4) * (8.53 - 7.438) / (1e-5 - 1e-4);
  const struct {
    double ber, expected;
  } cases[] = {
      {1e-3, dj + 6.18 * rj},     {1e-12, dj + 14.069 * rj}, {1e-15, dj + 16.444 * rj},
      {5e-5, dj + interpolatedK * rj},  // linear in BER, not in log BER
      {2e-3, 0},                  // above the table
      {1e-16, dj},                // below it: DJ alone
      {kNaN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ber);
    EXPECT_NEAR(analyser.TotalJitterAtBer(c.ber), c.expected, 1e-9);
  }
}

// ---- The completed curve

TEST(DualDiracOutput, HighPointsWallsDownTo1e15AndOneSeparator) {
  const double unitInterval = 100;
  const Curve curve = ModelCurve(unitInterval, 1.5, 20, 40);
  Arrays arrays(curve);
  DualDirac analyser;
  ASSERT_EQ(Analyse(analyser, curve, 10, &arrays), 1);

  // Five measured points and the sixteen half-decade levels below 1e-7 per wall.
  const std::size_t wall = 5 + 16;
  ASSERT_EQ(analyser.leftOutBer().size(), wall);
  ASSERT_EQ(analyser.rightOutBer().size(), wall);
  const std::size_t separator = 1 + wall;
  const std::size_t written = separator + wall + 2;
  EXPECT_EQ(arrays.position[0], 0);
  EXPECT_EQ(arrays.ber[0], 0.1);
  EXPECT_EQ(arrays.position[written - 1], unitInterval);
  EXPECT_EQ(arrays.ber[written - 1], 0.1);
  for (std::size_t i = 0; i < written; ++i) {
    if (i == separator) continue;
    EXPECT_GT(arrays.ber[i], 0) << "entry " << i;
  }
  EXPECT_EQ(arrays.position[separator], 0);
  EXPECT_EQ(arrays.ber[separator], 0);
  for (std::size_t i = written; i < static_cast<std::size_t>(curve.size()); ++i) {
    EXPECT_EQ(arrays.ber[i], 0) << "entry " << i;
    EXPECT_EQ(arrays.position[i], 0) << "entry " << i;
  }

  EXPECT_EQ(arrays.ber[separator - 1], 1e-15);
  EXPECT_EQ(arrays.ber[separator + 1], 1e-15);
  EXPECT_TRUE(std::is_sorted(arrays.ber.begin() + 1, arrays.ber.begin() + separator, std::greater<>()));
  EXPECT_TRUE(std::is_sorted(arrays.ber.begin() + separator + 1, arrays.ber.begin() + written - 1));
  // At every extrapolated level the eye closes by exactly the model's TJ,
  // the walls mirrored about the centre.
  for (std::size_t k = 0; k < 16; ++k) {
    const double level = analyser.rightOutBer()[k];
    ASSERT_EQ(analyser.leftOutBer()[wall - 1 - k], level);
    const double left = analyser.leftOutPosition()[wall - 1 - k];
    const double right = analyser.rightOutPosition()[k];
    EXPECT_NEAR(left + unitInterval - right, analyser.TotalJitterAtBer(level), 1e-9) << level;
    EXPECT_NEAR(left + right, unitInterval, 1e-9) << level;
  }
}

TEST(DualDiracOutput, InnermostBersOf2e6GainNineteenGridLevels) {
  Curve curve{{0, 30, 38, 42, 44, 47, 50, 53, 56, 58, 62, 70, 100},
              {0.1, 1e-3, 1e-4, 1e-5, 2e-6, 0, 0, 0, 2e-6, 1e-5, 1e-4, 1e-3, 0.1}};
  DualDirac analyser;
  ASSERT_EQ(Analyse(analyser, curve, 10), 1);
  EXPECT_EQ(analyser.leftFitBer().size() - analyser.leftMeasuredCount(), 19u);
  EXPECT_EQ(analyser.rightFitBer().size() - analyser.rightMeasuredCount(), 19u);
  EXPECT_EQ(analyser.leftFitBer().back(), 1e-15);
  EXPECT_EQ(analyser.rightFitBer().front(), 1e-15);
  EXPECT_EQ(analyser.rightFitBer()[18], 1e-6);
}

// A wall that stops higher than the other is first brought down the grid to
// the other wall's innermost measurement, then both continue on the common
// grid; the two mirror-image curves take the two branches of that and must
// come out as mirror images.
TEST(DualDiracOutput, TheHigherWallIsFilledDownToTheOtherOnesMeasurements) {
  const Curve leftHigher{{0, 30, 38, 42, 47, 50, 53, 56, 58, 60, 62, 70, 100},
                         {0.1, 1e-3, 1e-4, 1e-5, 0, 0, 0, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 0.1}};
  Curve rightHigher;
  for (std::size_t i = leftHigher.ber.size(); i-- > 0;) {
    rightHigher.position.push_back(100 - leftHigher.position[i]);
    rightHigher.ber.push_back(leftHigher.ber[i]);
  }
  DualDirac left;
  DualDirac right;
  ASSERT_EQ(Analyse(left, leftHigher, 10), 1);
  ASSERT_EQ(Analyse(right, rightHigher, 10), 1);

  // Measured down to 1e-5, filled at 10^-5.5, 10^-6 and 10^-6.5 (the other
  // wall was measured at 1e-7), then the common grid from 10^-7.5 to 1e-15.
  std::vector<double> expectedLog10 = {-3, -4, -5, -5.5, -6, -6.5};
  for (double exponent = -7.5; exponent >= -15; exponent -= 0.5) expectedLog10.push_back(exponent);
  const auto& filled = left.leftOutBer();
  ASSERT_EQ(filled.size(), expectedLog10.size());
  for (std::size_t i = 0; i < filled.size(); ++i) {
    EXPECT_NEAR(std::log10(filled[i]), expectedLog10[i], 1e-12) << i;
  }

  EXPECT_NEAR(right.rj(), left.rj(), 1e-9);
  EXPECT_NEAR(right.dj(), left.dj(), 1e-9);
  const auto mirrored = [](const std::vector<double>& ber, const std::vector<double>& position,
                           const std::vector<double>& otherBer, const std::vector<double>& otherPosition) {
    ASSERT_EQ(ber.size(), otherBer.size());
    for (std::size_t i = 0; i < ber.size(); ++i) {
      const std::size_t j = ber.size() - 1 - i;
      EXPECT_EQ(ber[i], otherBer[j]) << i;
      EXPECT_NEAR(position[i], 100 - otherPosition[j], 1e-9) << i;
    }
  };
  mirrored(left.leftOutBer(), left.leftOutPosition(), right.rightOutBer(), right.rightOutPosition());
  mirrored(left.rightOutBer(), left.rightOutPosition(), right.leftOutBer(), right.leftOutPosition());
}

// A wall measured down to exactly a grid level has no extrapolated point
// there; the other wall's point at that level must not pair with the
// measured one and repeat it in the output.
TEST(DualDiracOutput, WallMeasuredExactlyOnAGridLevelGetsItOnlyOnce) {
  const Curve curves[] = {
      {{0, 30, 38, 42, 44, 47, 50, 53, 56, 58, 62, 70, 100},
       {0.1, 1e-3, 1e-4, 1e-5, 1e-6, 0, 0, 0, 5e-6, 1e-5, 1e-4, 1e-3, 0.1}},
      {{0, 30, 38, 42, 44, 47, 50, 53, 56, 58, 62, 70, 100},
       {0.1, 1e-3, 1e-4, 1e-5, 5e-6, 0, 0, 0, 1e-6, 1e-5, 1e-4, 1e-3, 0.1}},
  };
  for (const Curve& curve : curves) {
    DualDirac analyser;
    ASSERT_EQ(Analyse(analyser, curve, 10), 1);
    const auto& left = analyser.leftOutBer();
    const auto& right = analyser.rightOutBer();
    EXPECT_EQ(std::adjacent_find(left.begin(), left.end(), std::less_equal<>()), left.end());
    EXPECT_EQ(std::adjacent_find(right.begin(), right.end(), std::greater_equal<>()), right.end());
    EXPECT_EQ(left.back(), 1e-15);
    EXPECT_EQ(right.front(), 1e-15);
  }
}

// Points that must not change the analysis: counts below 1e-7 are too few to
// trust, and a short run of error-free points inside a wall is a dropout,
// not the eye.
TEST(DualDiracOutput, IgnoredPointsLeaveTheResultAsWithoutThem) {
  const Curve plain = ModelCurve(100, 1.5, 20);
  Curve lowCounts = plain;
  lowCounts.position.insert(lowCounts.position.begin() + 6, 35.0);
  lowCounts.ber.insert(lowCounts.ber.begin() + 6, 5e-8);
  Curve dropout = plain;
  dropout.position.insert(dropout.position.begin() + 2, 15.0);
  dropout.ber.insert(dropout.ber.begin() + 2, 0.0);

  DualDirac reference;
  Arrays expected(plain);
  ASSERT_EQ(Analyse(reference, plain, 10, &expected), 1);
  for (const Curve* curve : {&lowCounts, &dropout}) {
    DualDirac analyser;
    Arrays arrays(*curve);
    ASSERT_EQ(Analyse(analyser, *curve, 10, &arrays), 1);
    EXPECT_EQ(arrays.ber, expected.ber);
    EXPECT_EQ(arrays.position, expected.position);
    EXPECT_EQ(analyser.rj(), reference.rj());
    EXPECT_EQ(analyser.dj(), reference.dj());
  }
}

// ---- The vertical orientation

// Levels have no unit interval: the outermost right fit level stands in for
// it, and it only ever grows on one analyser.
TEST(DualDiracVertical, NormalizesByTheLargestRightFitLevelEverSeen) {
  const Curve curve = ModelCurve(400, 6, 40);
  const double outermostRight = curve.position[curve.position.size() - 2];
  DualDirac analyser;
  ASSERT_EQ(Analyse(analyser, curve, 0, nullptr, Orientation::Vertical), 1);
  EXPECT_EQ(analyser.unitInterval(), outermostRight);
  EXPECT_NEAR(analyser.rj(), 6, 1e-9);

  Curve half = curve;
  for (double& level : half.position) level /= 2;
  ASSERT_EQ(Analyse(analyser, half, 0, nullptr, Orientation::Vertical), 1);
  EXPECT_EQ(analyser.unitInterval(), outermostRight);
  EXPECT_NEAR(analyser.rj(), 3, 1e-9);
}

// ---- Curves that cannot be analysed

// Each fails with the caller's arrays exactly as they were.
TEST(DualDiracFailure, UnusableCurvesFailAndLeaveTheArraysUntouched) {
  const Curve model = ModelCurve(100, 1.5, 20);
  auto with = [&](auto change) {
    Curve curve = model;
    change(curve);
    return curve;
  };
  auto erase = [](Curve& curve, std::size_t index) {
    curve.position.erase(curve.position.begin() + index);
    curve.ber.erase(curve.ber.begin() + index);
  };
  // Model layout: 0 high, 1..5 left wall (1e-3 .. 1e-7), 6..10 opening,
  // 11..15 right wall (1e-7 .. 1e-3), 16 high.
  Curve longCurve;
  for (int i = 0; i < DualDirac::kCurveCapacity; ++i) {
    const int fromCentre = std::abs(2 * i - (DualDirac::kCurveCapacity - 1)) / 2;
    longCurve.position.push_back(i);
    longCurve.ber.push_back(fromCentre < 2 ? 0.0 : 1e-7 * std::pow(10.0, 4.5 * fromCentre / 511));
  }
  struct FailureCase {
    const char* what;
    Curve curve;
    double lineRate = 10;
    Orientation orientation = Orientation::Horizontal;
  };
  const FailureCase cases[] = {
      {"no error-free point",
       with([](Curve& c) { std::fill(c.ber.begin() + 6, c.ber.begin() + 11, 1e-9); })},
      {"two openings of equal width", with([](Curve& c) { c.ber[8] = 1e-9; })},
      {"one fit point left", with([&](Curve& c) { for (int i = 0; i < 4; ++i) erase(c, 2); })},
      {"one fit point right", with([&](Curve& c) { for (int i = 0; i < 4; ++i) erase(c, 11); })},
      {"opening at the start", with([&](Curve& c) { for (int i = 0; i < 6; ++i) erase(c, 0); })},
      {"left wall below 1e-3 only", with([&](Curve& c) { erase(c, 1); })},
      {"right wall below 1e-3 only", with([&](Curve& c) { erase(c, 15); })},
      {"walls only above 1e-3", {{0, 10, 20, 40, 60, 80, 90, 100}, {0.1, 2e-2, 5e-3, 0, 0, 5e-3, 2e-2, 0.1}}},
      {"a single total-jitter sample", {{0, 10, 20, 40, 60, 80, 90, 100}, {0.1, 2e-2, 9.5e-4, 0, 0, 9.5e-4, 2e-2, 0.1}}},
      {"NaN BER in a wall", with([](Curve& c) { c.ber[3] = kNaN; })},
      {"NaN BER in the opening", with([](Curve& c) { c.ber[8] = kNaN; })},
      {"infinite BER", with([](Curve& c) { c.ber[0] = kInfinity; })},
      {"infinite position", with([](Curve& c) { c.position[16] = kInfinity; })},
      {"NaN position", with([](Curve& c) { c.position[3] = kNaN; })},
      {"line rate 0", model, 0},
      {"negative line rate", model, -10},
      {"NaN line rate", model, kNaN},
      {"infinite line rate", model, kInfinity},
      {"vertical, no level above 0",
       with([](Curve& c) { for (double& x : c.position) x -= 200; }), 0, Orientation::Vertical},
      {"completed curve longer than the arrays", longCurve},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    DualDirac analyser;
    Arrays arrays(c.curve);
    const Arrays before = arrays;
    EXPECT_EQ(analyser.Calculate(c.orientation, c.lineRate, c.curve.size(), arrays.position.data(),
                                 arrays.ber.data()),
              0);
    EXPECT_TRUE(SameBits(arrays.position, before.position));
    EXPECT_TRUE(SameBits(arrays.ber, before.ber));
    EXPECT_TRUE(std::isfinite(analyser.rj()));
    EXPECT_TRUE(std::isfinite(analyser.dj()));
  }
}

TEST(DualDiracFailure, PointCountsAndArraysOutsideTheContractFail) {
  Arrays arrays(ModelCurve(100, 1.5, 20));
  DualDirac analyser;
  EXPECT_EQ(analyser.Calculate(Orientation::Horizontal, 10, 0, arrays.position.data(), arrays.ber.data()), 0);
  EXPECT_EQ(analyser.Calculate(Orientation::Horizontal, 10, -1, arrays.position.data(), arrays.ber.data()), 0);
  EXPECT_EQ(analyser.Calculate(Orientation::Horizontal, 10, DualDirac::kCurveCapacity + 1,
                               arrays.position.data(), arrays.ber.data()),
            0);
  EXPECT_EQ(analyser.Calculate(Orientation::Horizontal, 10, 17, nullptr, arrays.ber.data()), 0);
  EXPECT_EQ(analyser.Calculate(Orientation::Horizontal, 10, 17, arrays.position.data(), nullptr), 0);
}

// A failure in the total-jitter sweep leaves RJ and DJ at 0; one before it
// (the curve itself unusable) keeps the previous analysis's results.
TEST(DualDiracFailure, ResultsAfterAFailureDependOnWhereItStopped) {
  const Curve good = ModelCurve(100, 1.5, 20);
  Curve shortLeft = good;
  shortLeft.position.erase(shortLeft.position.begin() + 1);
  shortLeft.ber.erase(shortLeft.ber.begin() + 1);
  Curve noOpening = good;
  std::fill(noOpening.ber.begin() + 6, noOpening.ber.begin() + 11, 1e-9);

  DualDirac analyser;
  ASSERT_EQ(Analyse(analyser, good, 10), 1);
  ASSERT_EQ(Analyse(analyser, noOpening, 10), 0);
  EXPECT_NEAR(analyser.rj(), 1.5, 1e-9);
  EXPECT_NEAR(analyser.dj(), 20, 1e-9);
  ASSERT_EQ(Analyse(analyser, shortLeft, 10), 0);
  EXPECT_EQ(analyser.rj(), 0);
  EXPECT_EQ(analyser.dj(), 0);
}

}  // namespace
