// The shape check and the cleaning of a bathtub, on rows of our own: which
// curves are usable, and that cleaning drops wall points without moving any
// point, so the opening and both walls stay where the scan measured them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "measurements/bathtub_cleaning.h"
#include "measurements/bathtub_shape.h"

namespace {

using kxbert::scans::cleanBathtubShape;
using kxbert::scans::isBathtubShapeUsable;

constexpr std::size_t kPoints = 128;
constexpr double kPhaseStepPs = 0.75;

// A clean 128-point bathtub: the left wall falls one decade a point from 0.5
// over points 0..7, the opening is 8..119, the right wall rises back to 0.5
// over 120..127.
struct Curve {
  std::vector<double> ber = std::vector<double>(kPoints, 0.0);
  std::vector<double> position = std::vector<double>(kPoints, 0.0);

  Curve() {
    for (std::size_t i = 0; i < kPoints; ++i) position[i] = static_cast<double>(i) * kPhaseStepPs;
    for (std::size_t i = 0; i < 8; ++i) {
      ber[i] = 0.5 * std::pow(10.0, -static_cast<double>(i));
      ber[kPoints - 1 - i] = ber[i];
    }
  }
};

// The same walls continued at a tenth of their slope through the whole
// range, without a single point free of errors (the middle point included).
Curve continuedWalls() {
  Curve curve;
  for (std::size_t i = 8; i <= 64; ++i) {
    curve.ber[i] = curve.ber[7] * std::pow(10.0, -0.1 * static_cast<double>(i - 7));
    curve.ber[kPoints - 1 - i] = curve.ber[i];
  }
  return curve;
}

struct ShapeCase {
  const char* what;
  std::function<Curve()> curve;
  bool usable;
};

Curve with(Curve curve, const std::function<void(Curve&)>& change) {
  change(curve);
  return curve;
}

TEST(BathtubShape, UsableOnlyWithAnOpeningAndWallsThatFallTowardsIt) {
  const ShapeCase cases[] = {
      {"clean walls around an opening", [] { return Curve(); }, true},
      {"no point without errors", [] { return continuedWalls(); }, false},
      {"a single zero, in the first lobe", [] { return with(continuedWalls(), [](Curve& c) { c.ber[63] = 0; }); },
       true},
      {"a single zero, in the second lobe", [] { return with(continuedWalls(), [](Curve& c) { c.ber[65] = 0; }); },
       true},
      {"the only zero on the middle point, which is in neither lobe",
       [] { return with(continuedWalls(), [](Curve& c) { c.ber[64] = 0; }); }, false},
      // Flat points at the foot of a wall: each is a slope of 0 the wrong way.
      {"three flat first-lobe slopes",
       [] { return with(Curve(), [](Curve& c) { std::fill(c.ber.begin() + 8, c.ber.begin() + 11, c.ber[7]); }); },
       true},
      {"four flat first-lobe slopes",
       [] { return with(Curve(), [](Curve& c) { std::fill(c.ber.begin() + 8, c.ber.begin() + 12, c.ber[7]); }); },
       false},
      {"a rising first-lobe point counts like a flat one",
       [] {
         return with(Curve(), [](Curve& c) {
           std::fill(c.ber.begin() + 8, c.ber.begin() + 11, c.ber[7]);
           c.ber[11] = 10 * c.ber[7];
         });
       },
       false},
      {"three flat second-lobe slopes",
       [] {
         return with(Curve(), [](Curve& c) { std::fill(c.ber.begin() + 117, c.ber.begin() + 120, c.ber[120]); });
       },
       true},
      {"four flat second-lobe slopes",
       [] {
         return with(Curve(), [](Curve& c) { std::fill(c.ber.begin() + 116, c.ber.begin() + 120, c.ber[120]); });
       },
       false},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Curve curve = c.curve();
    EXPECT_EQ(isBathtubShapeUsable(curve.ber, curve.position), c.usable);
  }
}

// A left wall whose slope alternates between two decades and one decade a
// point: every shallow step after a steep one is a 50 % drop of the slope.
Curve withSlopeDrops(int drops) {
  Curve curve;
  double logBer = std::log10(0.5);
  std::size_t i = 0;
  curve.ber[i++] = 0.5;
  for (int d = 0; d < drops; ++d) {
    logBer -= 0.2;
    curve.ber[i++] = std::pow(10.0, logBer);
    logBer -= 0.1;
    curve.ber[i++] = std::pow(10.0, logBer);
  }
  std::fill(curve.ber.begin() + static_cast<std::ptrdiff_t>(i), curve.ber.begin() + 120, 0.0);
  return curve;
}

TEST(BathtubShape, SevenSlopeDropsOfFortyPercentOrMoreMakeACurveUnusableSixDoNot) {
  const Curve six = withSlopeDrops(6);
  const Curve seven = withSlopeDrops(7);
  EXPECT_TRUE(isBathtubShapeUsable(six.ber, six.position));
  EXPECT_FALSE(isBathtubShapeUsable(seven.ber, seven.position));
}

// ---- Cleaning -----------------------------------------------------------------

TEST(BathtubCleaning, ADroppedWallPointTakesTheBerOfTheKeptPointOutwardAndNothingMoves) {
  Curve curve;
  // Counting noise deep in each wall: a point above its outer neighbour on
  // the left, two in a row above their outer neighbour on the right.
  curve.ber[5] = 3 * curve.ber[4];
  curve.ber[122] = 2 * curve.ber[123];
  curve.ber[121] = 3 * curve.ber[123];
  const Curve measured = curve;

  cleanBathtubShape(curve.ber, curve.position);

  std::vector<double> expected = measured.ber;
  expected[5] = measured.ber[4];
  expected[122] = measured.ber[123];
  expected[121] = measured.ber[123];
  EXPECT_EQ(curve.ber, expected);
  EXPECT_EQ(curve.position, measured.position);
}

TEST(BathtubCleaning, KeepsTheOpeningWhereItWasAndAddsNoZeroInsideAWall) {
  Curve curve;
  curve.ber[3] = curve.ber[2];  // flat: dropped
  curve.ber[6] = curve.ber[4];  // rising from point 5: dropped
  const Curve measured = curve;

  cleanBathtubShape(curve.ber, curve.position);

  for (std::size_t i = 0; i < kPoints; ++i) {
    SCOPED_TRACE(i);
    // The zeros are exactly the measured ones: the right wall has not moved
    // left by the opening's length, and no dropped point reads as an opening.
    EXPECT_EQ(curve.ber[i] == 0.0, measured.ber[i] == 0.0);
  }
  // Both walls now fall steadily towards the opening (flat where a point was dropped).
  for (std::size_t i = 1; i < 8; ++i) EXPECT_LE(curve.ber[i], curve.ber[i - 1]) << i;
  for (std::size_t i = 121; i < kPoints; ++i) EXPECT_GE(curve.ber[i], curve.ber[i - 1]) << i;
  EXPECT_TRUE(isBathtubShapeUsable(curve.ber, curve.position));
}

TEST(BathtubCleaning, LeavesACleanCurveAsItWas) {
  Curve curve;
  const Curve measured = curve;
  cleanBathtubShape(curve.ber, curve.position);
  EXPECT_EQ(curve.ber, measured.ber);
}

}  // namespace
