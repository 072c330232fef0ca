// Eye width and height by threshold search: the edges found on hand-drawn
// maps of both layouts, their conversion to ps and mV, and the instance's
// answers without an eye.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/eye_measurements.h"
#include "board_test.h"
#include "test_eye_maps.h"

namespace {

using kxbert::analysis::EyeEdges;
using kxtest::EyeMapDrawing;

constexpr std::uint32_t kInstance = 22;
constexpr double kThreshold = 1e-3;
constexpr double kClosed = 0.5;

// Compares the four edges one at a time, so a failure names the edge that differs instead of the
// whole struct.
void expectEdges(const EyeEdges& found, const EyeEdges& expected) {
  EXPECT_EQ(found.left, expected.left);
  EXPECT_EQ(found.right, expected.right);
  EXPECT_EQ(found.bottom, expected.bottom);
  EXPECT_EQ(found.top, expected.top);
}

// Edges are {left, right, bottom, top} in map columns and rows. Example: open rows 110..145 in
// columns 40..90 give {40, 90, 110, 145}, because row 146 is the first closed row above the
// centre. Where nothing is found, the defaults are left and right on column 64, the bottom on row
// 0, and the top on 128 or 256.
TEST(OrdinaryEyeEdges, FoundOnTheMiddleRowsAndCentreColumnsWithDefaultsWhereNothingIsFound) {
  struct Case {
    const char* what;
    EyeMapDrawing map;
    EyeEdges expected;
  };
  const std::vector<Case> cases = {
      {"an open rectangle: the top is the row below the first closed one above the centre",
       EyeMapDrawing(128, kClosed).fill(110, 145, 40, 90, 0.0),
       {40, 90, 110, 145}},
      {"cells at the threshold are not open, and not closed above the centre either",
       EyeMapDrawing(128, kThreshold).fill(110, 145, 40, 90, kThreshold / 2),
       {40, 90, 110, 256}},
      {"open cells outside the middle rows do not make an edge",
       EyeMapDrawing(128, kClosed).fill(110, 145, 40, 90, 0.0).fill(0, 102, 5, 10, 0.0).fill(153, 255, 100, 120, 0.0),
       {40, 90, 110, 145}},
      {"no open cell in the middle rows: both edges on the centre",
       EyeMapDrawing(128, kClosed).fill(0, 40, 52, 75, 0.0),
       {64, 64, 0, 128}},
      {"all open: no closed cell above the centre leaves the top at 256", EyeMapDrawing(128, 0.0), {0, 127, 0, 256}},
      {"closed below the centre only does not end the search",
       EyeMapDrawing(128, 0.0).fill(0, 128, 52, 75, kClosed).fill(200, 255, 60, 60, kClosed),
       {0, 127, 129, 199}},
  };
  // SCOPED_TRACE attaches the case's text to every failure inside this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectEdges(kxbert::analysis::findOrdinaryEyeEdges(c.map.cells(), kThreshold), c.expected);
  }
}

// A single open cell on row 128, column 64 yields {64, 64, 128, 128}, which isCollapsedOnCentre
// rejects. The no-open-cell default {64, 64, 0, 128} differs in its bottom, so it is not flagged.
TEST(OrdinaryEyeEdges, AnEyeOfTheCentreCellAloneIsNoMeasurement) {
  auto map = EyeMapDrawing(128, kClosed);
  map.at(128, 64) = 0.0;
  const auto edges = kxbert::analysis::findOrdinaryEyeEdges(map.cells(), kThreshold);
  expectEdges(edges, {64, 64, 128, 128});
  EXPECT_TRUE(kxbert::analysis::isCollapsedOnCentre(edges));
  EXPECT_FALSE(kxbert::analysis::isCollapsedOnCentre({64, 64, 0, 128}));
}

// In 64-column maps a value of 0 means unmeasured and is skipped. A cell between the threshold and
// ten times it (5e-3 < 1e-2) extends the height only: the cell on row 90 lowers the bottom from
// 100 to 90, while the cells at columns 3 and 50 leave the width at 20..44.
TEST(SixtyFourColumnEyeEdges, CountOnlyMeasuredCellsAndOpenCellsUpToTenTimesTheThreshold) {
  struct Case {
    const char* what;
    EyeMapDrawing map;
    EyeEdges expected;
  };
  const std::vector<Case> cases = {
      {"an open rectangle", EyeMapDrawing(64, kClosed).fill(100, 150, 20, 44, 1e-6), {20, 44, 100, 150}},
      {"unmeasured cells (0) are neither open nor closed",
       EyeMapDrawing(64, kClosed).fill(100, 150, 20, 44, 1e-6).fill(0, 255, 0, 0, 0.0).fill(120, 130, 5, 10, 0.0),
       {20, 44, 100, 150}},
      {"below ten times the threshold counts for the height, not the width",
       EyeMapDrawing(64, kClosed).fill(100, 150, 20, 44, 1e-6).fill(90, 90, 3, 3, 5e-3).fill(110, 110, 50, 50, 5e-3),
       {20, 44, 90, 150}},
      {"a cell of exactly 1 counts for the height",
       EyeMapDrawing(64, kClosed).fill(100, 150, 20, 44, 1e-6).fill(200, 200, 10, 10, 1.0),
       {20, 44, 100, 200}},
      {"column 0 is not looked at for the height",
       EyeMapDrawing(64, kClosed).fill(100, 150, 20, 44, 1e-6).fill(10, 10, 0, 0, 1e-6),
       {20, 44, 100, 150}},
      {"nothing open: the centre column and no height", EyeMapDrawing(64, kClosed), {32, 32, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectEdges(kxbert::analysis::findSixtyFourColumnEyeEdges(c.map.cells(), kThreshold), c.expected);
  }
}

// At 25 Gb/s the unit interval is 1000 / 25 = 40 ps. Column 90 is 128 - 90 = 38 phase steps from
// the right, so left = 38 / 129 x 40 ≈ 11.8 ps. Rows scale by the level step: 110 x 1.5 = 165 mV
// and 145 x 1.5 = 217.5 mV. The 64-column layout divides by 65 instead of 129.
TEST(EyeBounds, ColumnsCountFromTheRightSoTheLeftTimeComesFromTheRightEdge) {
  // 25 Gb/s: a unit interval of 40 ps.
  const auto ordinary = kxbert::analysis::eyeBoundsOf({40, 90, 110, 145}, 128, 25.0, 1.5);
  EXPECT_DOUBLE_EQ(ordinary.leftPs, (128 - 90) / 129.0 * 40.0);
  EXPECT_DOUBLE_EQ(ordinary.rightPs, (128 - 40) / 129.0 * 40.0);
  EXPECT_LT(ordinary.leftPs, ordinary.rightPs);
  EXPECT_DOUBLE_EQ(ordinary.bottomMv, 165.0);
  EXPECT_DOUBLE_EQ(ordinary.topMv, 217.5);

  const auto sixtyFour = kxbert::analysis::eyeBoundsOf({20, 44, 100, 150}, 64, 25.0, 2.5);
  EXPECT_DOUBLE_EQ(sixtyFour.leftPs, (64 - 44) / 65.0 * 40.0);
  EXPECT_DOUBLE_EQ(sixtyFour.rightPs, (64 - 20) / 65.0 * 40.0);
  EXPECT_DOUBLE_EQ(sixtyFour.bottomMv, 250.0);
  EXPECT_DOUBLE_EQ(sixtyFour.topMv, 375.0);
}

// At 10 Gb/s the unit interval is 100 ps, so centre column 64 maps to 64 / 129 x 100 ≈ 49.6 ps.
TEST(EyeBounds, NoOpenColumnGivesTheCentreTime) {
  // 64 of 129 phase steps and 32 of 65: just under half a unit interval.
  EXPECT_DOUBLE_EQ(kxbert::analysis::eyeBoundsOf({64, 64, 0, 256}, 128, 10.0, 1.5).leftPs, 64 / 129.0 * 100.0);
  EXPECT_DOUBLE_EQ(kxbert::analysis::eyeBoundsOf({32, 32, 0, 0}, 64, 10.0, 1.0).rightPs, 32 / 65.0 * 100.0);
}

class EyeMeasurementsOnABoard : public kxtest::BoardTest {
 protected:
  EyeMeasurementsOnABoard() : BoardTest(kInstance) {}
};

// With no eye captured on channel 0, the call returns 0, overwrites each output (preset to 7) with
// -1, and makes no board access.
TEST_F(EyeMeasurementsOnABoard, AChannelWithoutACapturedEyeGivesMinusOneFourTimes) {
  for (std::uint16_t boardId : {9457, 9101}) {
    SCOPED_TRACE(boardId);
    connect(boardId);
    double left = 7, right = 7, bottom = 7, top = 7;
    EXPECT_EQ(APIGetEyeMeasurements(kInstance, 0, kThreshold, &left, &right, &bottom, &top), 0u);
    EXPECT_EQ(left, -1.0);
    EXPECT_EQ(right, -1.0);
    EXPECT_EQ(bottom, -1.0);
    EXPECT_EQ(top, -1.0);
    EXPECT_TRUE(accesses().empty());
    APIDisconnect(kInstance);
  }
}

// Channel 8, a null output pointer and instance 32 each return 0. The outputs keep their preset 7,
// so nothing is written before the arguments are checked.
TEST_F(EyeMeasurementsOnABoard, BadArgumentsFailUntouched) {
  connect(9457);
  double left = 7, right = 7, bottom = 7, top = 7;
  EXPECT_EQ(APIGetEyeMeasurements(kInstance, 8, kThreshold, &left, &right, &bottom, &top), 0u);
  EXPECT_EQ(APIGetEyeMeasurements(kInstance, 0, kThreshold, nullptr, &right, &bottom, &top), 0u);
  EXPECT_EQ(APIGetEyeMeasurements(kInstance, 0, kThreshold, &left, &right, &bottom, nullptr), 0u);
  EXPECT_EQ(APIGetEyeMeasurements(32, 0, kThreshold, &left, &right, &bottom, &top), 0u);
  for (double v : {left, right, bottom, top}) EXPECT_EQ(v, 7.0);
}

}  // namespace
