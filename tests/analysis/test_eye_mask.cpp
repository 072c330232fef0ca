// The eye-mask test on a hexagon mask: its sampled edges, and which points
// are hits, on both sides of every edge and at the corners.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/eye_mask.h"

namespace {

using kxbert::analysis::EyeMask;
using kxbert::analysis::MaskParameters;

// A hexagon around (25 ps, 100 mV): tips at 10 and 40 ps, flat top 20..30 ps
// at 120 mV, flat bottom at 80 mV; p5 and p6 are on its slanted edges.
// Keep-out below 20 mV and above 180 mV.
//                          p1  p2  p3  p4  p5  p6  p7   p8  p9   p10 p11  p12 p13
const MaskParameters kHexagon{{10, 20, 30, 40, 15, 35, 100, 80, 120, 20, 180, 90, 110}};
constexpr double kUnitIntervalPs = 50.0;

std::size_t hitsOf(const MaskParameters& mask, double x, double y) {
  EyeMask eyeMask;
  eyeMask.sampleEdges(mask);
  const std::vector<double> position{x};
  const std::vector<double> level{y};
  return eyeMask.test(mask, position, level, kUnitIntervalPs);
}

TEST(EyeMaskEdges, EachEdgeIsSampledFromItsLeftEndToItsRightEndAt201Points) {
  EyeMask mask;
  mask.sampleEdges(kHexagon);
  struct Case {
    EyeMask::Edge edge;
    double first;
    double last;
    double step;
  };
  const Case cases[] = {
      {EyeMask::upperFromP1, 100, 110, 5.0 / 200}, {EyeMask::upperFromP5, 110, 120, 5.0 / 200},
      {EyeMask::upperFromP3, 120, 110, 5.0 / 200}, {EyeMask::upperFromP6, 110, 100, 5.0 / 200},
      {EyeMask::lowerFromP6, 90, 100, 5.0 / 200},  {EyeMask::lowerFromP3, 80, 90, 5.0 / 200},
      {EyeMask::lowerFromP5, 90, 80, 5.0 / 200},   {EyeMask::lowerFromP1, 100, 90, 5.0 / 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    const auto& sampled = mask.edgeSamples[c.edge];
    EXPECT_DOUBLE_EQ(sampled.step, c.step);
    EXPECT_NEAR(sampled.level.front(), c.first, 1e-9);
    EXPECT_NEAR(sampled.level.back(), c.last, 1e-9);
    EXPECT_NEAR(sampled.level[100], (c.first + c.last) / 2, 1e-9);
  }
  // The hexagon is symmetric about 25 ps and about 100 mV.
  for (std::size_t i = 0; i < EyeMask::kEdgeSamples; ++i) {
    const std::size_t mirrored = EyeMask::kEdgeSamples - 1 - i;
    EXPECT_NEAR(mask.edgeSamples[EyeMask::upperFromP1].level[i], mask.edgeSamples[EyeMask::upperFromP6].level[mirrored],
                1e-9);
    EXPECT_NEAR(mask.edgeSamples[EyeMask::upperFromP1].level[i] - 100,
                100 - mask.edgeSamples[EyeMask::lowerFromP1].level[i], 1e-9);
  }
}

TEST(EyeMaskEdges, AnEdgeOfNoWidthStaysFinite) {
  // A rectangle: the tips and p5, p6 sit straight above each other.
  const MaskParameters rectangle{{10, 10, 40, 40, 10, 40, 100, 80, 120, 20, 180, 80, 120}};
  EyeMask mask;
  mask.sampleEdges(rectangle);
  for (const auto& edge : mask.edgeSamples) {
    for (double level : edge.level) EXPECT_TRUE(std::isfinite(level));
  }
  EXPECT_EQ(hitsOf(rectangle, 25, 100), 1u);
  EXPECT_EQ(hitsOf(rectangle, 10, 100), 0u);  // the left side is p2 itself
}

TEST(EyeMaskTest, PointsInsideTheHexagonOrTheKeepOutRegionsAreHits) {
  struct Case {
    const char* what;
    double x;
    double y;
    std::size_t hits;
  };
  const Case cases[] = {
      {"centre", 25, 100, 1},
      {"under the flat top", 25, 119, 1},
      {"exactly on p2 inside the box", 20, 100, 0},
      {"exactly on p3 inside the box", 30, 100, 0},
      {"left of p5, just inside the upper edge", 12, 103, 1},
      {"left of p5, outside the upper edge", 12, 106, 0},
      {"left of p5, on the centre line: inside the lower edge", 12, 100, 1},
      {"between p5 and p2, below the upper edge", 18, 115, 1},
      {"between p5 and p2, above the upper edge", 16, 113, 0},
      {"between p3 and p6, below the upper edge", 33, 112, 1},
      {"between p3 and p6, above the lower edge", 33, 87, 1},
      {"between p3 and p6, below the lower edge", 33, 84, 0},
      {"right of p6, above the lower edge", 38, 97, 1},
      {"right of p6, below the lower edge", 38, 95, 0},
      {"in the box's corner, outside the hexagon", 11, 119, 0},
      {"right of the box", 45, 100, 0},
      {"above p11", 25, 190, 1},
      {"below p10", 45, 10, 1},
      {"between the keep-out limits and outside the hexagon", 5, 150, 0},
      {"above p11 but beyond the unit interval", 60, 190, 0},
      {"above p11 but before the unit interval", -1, 190, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hitsOf(kHexagon, c.x, c.y), c.hits);
  }
}

TEST(EyeMaskTest, APointInTheHexagonAndAKeepOutRegionCountsTwice) {
  MaskParameters overlapping = kHexagon;
  overlapping.p[10] = 110;  // p11: the upper keep-out now starts inside the hexagon
  EXPECT_EQ(hitsOf(overlapping, 25, 115), 2u);

  EyeMask mask;
  mask.sampleEdges(overlapping);
  const std::vector<double> position{25, 25, 45, 25};
  const std::vector<double> level{115, 100, 100, 190};
  EXPECT_EQ(mask.test(overlapping, position, level, kUnitIntervalPs), 4u);
  EXPECT_EQ(mask.hitPosition, (std::vector<double>{25, 25, 25, 25}));
  EXPECT_EQ(mask.hitLevel, (std::vector<double>{115, 115, 100, 190}));
  // The next test starts afresh.
  EXPECT_EQ(mask.test(overlapping, std::vector<double>{45}, std::vector<double>{100}, kUnitIntervalPs), 0u);
  EXPECT_TRUE(mask.hitPosition.empty());
}

}  // namespace
