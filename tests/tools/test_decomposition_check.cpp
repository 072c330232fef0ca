// The check that marks a jitter decomposition whose figures are not physical,
// and the reason it gives, read off small measured bathtubs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decomposition_check.h"

namespace {

using kxbert::tools::DecompositionFigures;
using kxbert::tools::kDualDiracWindow;
using kxbert::tools::kQScaleWindow;
using kxbert::tools::unphysicalReason;
using kxbert::tools::wallPointsInWindow;

constexpr double kUnitIntervalPs = 100.0;

// A bathtub of `points` entries whose walls fall a decade a point from 0.5
// over `wall` points on each side, error free between them; `floor` replaces
// the zeros of the opening (a closed eye never reaches 0).
std::vector<double> bathtub(int points, int wall, double floor = 0.0) {
  std::vector<double> ber(std::size_t(points), floor);
  for (int i = 0; i < wall; ++i) {
    const double value = std::max(0.5 * std::pow(10.0, -i), floor);
    ber[std::size_t(i)] = value;
    ber[std::size_t(points - 1 - i)] = value;
  }
  return ber;
}

TEST(WallPointsInWindow, CountsEachWallsPointsInsideTheWindow) {
  // 0.5, 5e-2, 5e-3, ... 5e-10: within 3e-2..1e-7 lie 5e-3 .. 5e-7 (5 points);
  // within 1e-3..1e-10 lie 5e-4 .. 5e-10 (7 points).
  const auto ber = bathtub(64, 10);
  EXPECT_EQ(wallPointsInWindow(ber, kDualDiracWindow).left, 5);
  EXPECT_EQ(wallPointsInWindow(ber, kDualDiracWindow).right, 5);
  EXPECT_EQ(wallPointsInWindow(ber, kQScaleWindow).left, 7);
  // A lopsided eye: the left wall steep, the right wall long.
  std::vector<double> lopsided = bathtub(64, 10);
  for (int i = 2; i < 10; ++i) lopsided[std::size_t(i)] = 0.0;
  const auto walls = wallPointsInWindow(lopsided, kDualDiracWindow);
  EXPECT_EQ(walls.left, 0);
  EXPECT_EQ(walls.right, 5);
  EXPECT_EQ(wallPointsInWindow(std::vector<double>{}, kDualDiracWindow).left, 0);
}

TEST(UnphysicalReason, PhysicalFiguresAreNotMarked) {
  const auto ber = bathtub(64, 10);
  EXPECT_FALSE(unphysicalReason({1.0, 5.0, 19.0}, kUnitIntervalPs, ber, kDualDiracWindow).has_value());
  // A DJ of exactly zero and a TJ of exactly the unit interval are still physical.
  EXPECT_FALSE(unphysicalReason({1.0, 0.0, kUnitIntervalPs}, kUnitIntervalPs, ber, kDualDiracWindow).has_value());
  EXPECT_FALSE(unphysicalReason({1.0, 5.0, std::nullopt}, kUnitIntervalPs, ber, kDualDiracWindow).has_value());
}

TEST(UnphysicalReason, SaysWhatIsWrongAndTheLikelyReason) {
  struct Case {
    const char* name;
    DecompositionFigures figures;
    std::vector<double> ber;
    std::vector<std::string> expected;  // pieces of the line
  };
  const std::vector<Case> cases{
      {"negative DJ on walls of two points", {2.8, -51.812, 10.0}, bathtub(64, 3),
       {"not physical: DJ is below zero (-51.812 ps)", "too few points (left wall 1, right wall 1 between 3e-02"}},
      {"RJ of zero", {0.0, 5.0, 5.0}, bathtub(64, 3), {"RJ is not above zero (0.000 ps)", "too few points"}},
      {"NaN RJ", {std::nan(""), 5.0, 5.0}, bathtub(64, 10), {"RJ is not above zero (nan ps)", "walls overlap"}},
      {"TJ wider than the unit interval on a closed eye", {9.0, 40.0, 166.5}, bathtub(64, 20, 3e-4),
       {"TJ (166.500 ps) is wider than the unit interval (100.000 ps)", "the eye is nearly closed (its lowest BER is 3.0e-04"}},
      {"negative DJ on well-measured walls", {3.0, -2.0, 40.0}, bathtub(64, 10), {"DJ is below zero", "the walls overlap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reason = unphysicalReason(c.figures, kUnitIntervalPs, c.ber, kDualDiracWindow);
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(reason->find('\n'), std::string::npos) << "one line";
    for (const std::string& piece : c.expected) EXPECT_NE(reason->find(piece), std::string::npos) << *reason;
  }
}

}  // namespace
