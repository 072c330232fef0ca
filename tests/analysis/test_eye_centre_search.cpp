// The eye-centre search: the area labelling and the merge of the biggest
// areas on small drawn grids, the BER-weighted level of the walls, maps it
// refuses, and the sampling point it moves on a board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/eye_analysis_layout.h"
#include "analysis/eye_area_grid.h"
#include "board_test.h"
#include "test_eye_maps.h"

namespace {

using kxbert::analysis::EyeAreaGrid;

constexpr std::uint32_t kInstance = 22;
constexpr double kWallBer = 1e-3;

// Points drawn as text, top line the highest row: '#' a point with errors at
// position = column and level = row, '.' a point without. Drawings reach
// every border, so a grid of (width - 1) x (height - 1) has cells of 1 x 1.
struct Points {
  std::vector<double> position;
  std::vector<double> level;
  std::vector<double> value;
};

Points pointsOf(const std::vector<std::string>& drawing) {
  Points points;
  const int height = static_cast<int>(drawing.size());
  for (int line = 0; line < height; ++line) {
    for (std::size_t column = 0; column < drawing[line].size(); ++column) {
      points.position.push_back(static_cast<double>(column));
      points.level.push_back(height - 1 - line);
      points.value.push_back(drawing[line][column] == '#' ? kWallBer : 0.0);
    }
  }
  return points;
}

EyeAreaGrid labelled(const std::vector<std::string>& drawing) {
  EyeAreaGrid grid(static_cast<int>(drawing.front().size()) - 1, static_cast<int>(drawing.size()) - 1);
  const Points points = pointsOf(drawing);
  EXPECT_EQ(grid.place(points.position, points.level, points.value), EyeAreaGrid::Placement::placed);
  grid.labelAreas();
  return grid;
}

std::vector<std::size_t> areaSizes(const EyeAreaGrid& grid) {
  std::vector<std::size_t> sizes;
  for (const auto& area : grid.areas) sizes.push_back(area.size());
  return sizes;
}

TEST(BerDecade, CountsTheMultiplicationsByTenUntilTheValueReachesOne) {
  const std::pair<double, int> cases[] = {{1e-3, 3}, {0.5, 1}, {5e-7, 7}, {1e-12, 12}, {1e-15, 15}, {2e-3, 3},
                                          {0.09, 2}, {1.0, 0}, {2.6, 0},  {0.0, 0},    {-1e-3, 0},  {5e-324, 324}};
  for (const auto& [value, decade] : cases) EXPECT_EQ(kxbert::analysis::berDecade(value), decade) << value;
}

TEST(EyeAreaGrid, LabelsConnectedCellsOfEqualOccupancyInRowMajorOrder) {
  const auto grid = labelled({
      "##########",  // row 4: area 5
      "..........",
      ".#.....##.",  // row 2: areas 3 (one cell) and 4 (two cells)
      "..........",
      "#####....#",  // row 0: areas 0 and 2; the empty cells around them are area 1
  });
  EXPECT_EQ(areaSizes(grid), (std::vector<std::size_t>{5, 31, 1, 1, 2, 10}));
  EXPECT_EQ(grid.areaCount, 5);
  EXPECT_EQ(grid.pending, 0);
  const std::pair<std::pair<int, int>, int> labels[] = {{{0, 0}, 0}, {{0, 4}, 0}, {{0, 5}, 1}, {{3, 9}, 1},
                                                        {{0, 9}, 2}, {{2, 1}, 3}, {{2, 8}, 4}, {{4, 9}, 5}};
  for (const auto& [cell, label] : labels) {
    EXPECT_EQ(grid.cells[cell.first][cell.second].area, label) << cell.first << "," << cell.second;
  }
  // The first cell of area 0 queued its right neighbour only: the cell above is empty.
  const auto& first = grid.areas[0].front();
  EXPECT_EQ(first.row, 0);
  EXPECT_EQ(first.column, 0);
  EXPECT_EQ(first.queuedRight, 1);
  EXPECT_EQ(first.queuedAbove, 0);
  for (const auto& row : grid.cells) {
    for (const auto& cell : row) EXPECT_TRUE(cell.visited);
  }
}

TEST(EyeAreaGrid, MergesEveryOccupiedAreaOfAtLeastAFifthOfTheBiggest) {
  struct Case {
    const char* what;
    std::vector<std::string> drawing;
    std::vector<std::size_t> biggestInTurn;
    std::vector<std::size_t> merged;
  };
  const Case cases[] = {
      {"the top wall (10 cells) takes over from the bottom one (5); areas of 2 join it, single cells do not",
       {"##########", "..........", ".#.....##.", "..........", "#####....#"},
       {0, 5},
       {0, 4}},
      {"of two walls of the same size the first is the biggest", {"##.##", "##.##"}, {0}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto grid = labelled(c.drawing);
    const auto selected = grid.selectEyeWalls();
    EXPECT_EQ(grid.biggestAreaIndices, c.biggestInTurn);
    EXPECT_EQ(grid.mergedAreaIndices, c.merged);
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.front(), c.biggestInTurn.back());
  }
}

TEST(EyeAreaGrid, EachRowsLevelIsWeightedByTheBerDecadesOfItsCells) {
  // Row 0: 1e-3 at level 0 and 1e-6 at level 0.4; row 1: 1e-3 at level 1.
  const std::vector<double> position{0, 1, 0};
  const std::vector<double> level{0, 0.4, 1};
  const std::vector<double> value{1e-3, 1e-6, 1e-3};
  EyeAreaGrid grid(1, 1);
  const auto centre = kxbert::analysis::eyeWallLevel(grid, position, level, value);
  ASSERT_TRUE(centre.has_value());
  const double rowZero = (3 * 0.0 + 6 * 0.4) / 9;
  EXPECT_EQ(grid.rowLevels.size(), 2u);
  EXPECT_NEAR(grid.rowLevels[0], rowZero, 1e-12);
  EXPECT_NEAR(*centre, (rowZero + 1.0) / 2, 1e-12);
}

TEST(EyeAreaGrid, MapsWithoutAWallToMeasureGiveNoLevel) {
  struct Case {
    const char* what;
    std::vector<double> position;
    std::vector<double> level;
    std::vector<double> value;
  };
  const Case cases[] = {
      {"no point with errors", {0, 1, 2}, {0, 1, 2}, {0, 0, 0}},
      {"only cells of exactly 1, which count as none", {0, 1, 2}, {0, 1, 2}, {1, 1, 1}},
      {"a single point", {0, 1, 2}, {0, 1, 2}, {0, 1e-3, 0}},
      {"points on one level only", {0, 1, 2}, {5, 5, 5}, {1e-3, 1e-3, 1e-3}},
      {"values above 1 have no decade to weigh them by", {0, 1, 2}, {0, 1, 2}, {2, 2, 2}},
      {"cells wider than 1e13", {0, 1e16, 2}, {0, 1, 2}, {1e-3, 1e-3, 1e-3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EyeAreaGrid grid;
    EXPECT_FALSE(kxbert::analysis::eyeWallLevel(grid, c.position, c.level, c.value).has_value());
  }
  // Nor does a grid without cells, whatever the points.
  const auto walls = pointsOf({"#.#", "#.#"});
  EyeAreaGrid noColumns(0, 1);
  EXPECT_FALSE(kxbert::analysis::eyeWallLevel(noColumns, walls.position, walls.level, walls.value).has_value());
  EXPECT_TRUE(noColumns.cells.empty());
}

// An eye map as an eye scan hands it out: position, level and value of each
// cell, with walls of errors on two bands of rows (inclusive) around the
// open eye.
struct ScannedEye {
  ScannedEye(int columns, double rowStepMv, std::pair<int, int> lowerWall, std::pair<int, int> upperWall) {
    kxtest::EyeMapDrawing map(columns, 0.0);
    if (lowerWall.second >= lowerWall.first) map.rows(lowerWall.first, lowerWall.second, kWallBer);
    if (upperWall.second >= upperWall.first) map.rows(upperWall.first, upperWall.second, kWallBer / 100);
    value.assign(map.cells().begin(), map.cells().end());
    value.resize(kxbert::kEyeCells, 0.0);
    position.resize(kxbert::kEyeCells);
    level.resize(kxbert::kEyeCells);
    for (int r = 0; r < kxtest::EyeMapDrawing::kRows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const std::size_t i = static_cast<std::size_t>(r) * columns + c;
        position[i] = (columns - c) * 1.5;
        level[i] = r * rowStepMv;
      }
    }
  }
  std::vector<double> position;
  std::vector<double> level;
  std::vector<double> value;
};

// Walls on rows 28..75 and 180..228: the 25 grid rows over rows 28..228 are
// 8 rows high, so the lower wall fills grid rows 0..5 and the upper one grid
// rows 19..25 (the last holding row 228 alone). Each cell keeps the last,
// highest, row that fell in it, so the grid rows' levels are rows 35, 43, ...,
// 75 and 187, 195, ..., 227, 228; the eye's level is their mean.
const std::pair<int, int> kLowerWall{28, 75};
const std::pair<int, int> kUpperWall{180, 228};
constexpr double kWallRowsMean = (35 + 43 + 51 + 59 + 67 + 75 + 187 + 195 + 203 + 211 + 219 + 227 + 228) / 13.0;

TEST(EyeWallLevel, IsTheMeanLevelOfTheRowsOfBothWalls) {
  const ScannedEye eye(128, 1.5, kLowerWall, kUpperWall);
  EyeAreaGrid grid;
  const auto level = kxbert::analysis::eyeWallLevel(grid, eye.position, eye.level, eye.value);
  ASSERT_TRUE(level.has_value());
  EXPECT_NEAR(*level, kWallRowsMean * 1.5, 1e-9);
  EXPECT_GT(*level / 1.5, kLowerWall.second);
  EXPECT_LT(*level / 1.5, kUpperWall.first);
  EXPECT_EQ(grid.mergedAreaIndices.size(), 1u);
}

TEST(EyeWallLevel, ASpeckInsideTheEyeDoesNotMoveTheLevelButAWallDoes) {
  ScannedEye eye(128, 1.5, kLowerWall, kUpperWall);
  EyeAreaGrid grid;
  const double clean = kxbert::analysis::eyeWallLevel(grid, eye.position, eye.level, eye.value).value();
  eye.value[128 * 128 + 60] = 1e-9;  // one cell in the middle of the eye
  EXPECT_DOUBLE_EQ(kxbert::analysis::eyeWallLevel(grid, eye.position, eye.level, eye.value).value(), clean);
  // A third wall of three grid rows, more than a fifth of the upper wall's
  // seven, is merged and its rows count.
  for (std::size_t i = 124 * 128; i < 141 * 128; ++i) eye.value[i] = 1e-9;
  EXPECT_NE(kxbert::analysis::eyeWallLevel(grid, eye.position, eye.level, eye.value).value(), clean);
  EXPECT_EQ(grid.mergedAreaIndices.size(), 2u);
}

class EyeCentreOnABoard : public kxtest::BoardTest {
 protected:
  EyeCentreOnABoard() : BoardTest(kInstance) {}
  // Writes of the scans' threshold (0x30B) and the detector's sampling point (0x30A).
  std::vector<kxtest::RegisterAccess> samplingPointWrites() const {
    std::vector<kxtest::RegisterAccess> writes;
    for (const auto& a : boardAccesses()) {
      if (a.write && (a.address == 0x30A || a.address == 0x30B)) writes.push_back(a);
    }
    return writes;
  }
};

TEST_F(EyeCentreOnABoard, MovesTheSamplingPointToTheCentreAtMidUnitInterval) {
  struct Case {
    std::uint16_t boardId;
    int columns;
    std::uint16_t midPhase;
    int gridColumns;
  };
  for (const Case& c : {Case{9457, 128, 64, 75}, Case{9101, 64, 32, 75}, Case{7883, 64, 32, 35}}) {
    SCOPED_TRACE(c.boardId);
    connect(c.boardId);
    // The 129-step boards count levels in steps of the eye-level step, the
    // others in their level scale at the channel's rate.
    const double stepMv =
        c.columns == 128 ? api().calibration().eyeLevelStep() : api().analysis().levelScale(1, state().lineRate[1]);
    const ScannedEye eye(c.columns, stepMv, kLowerWall, kUpperWall);
    const double centre = api().scans().eyeCenterSearch(1, eye.position.data(), eye.level.data(), eye.value.data());
    EXPECT_NEAR(centre, kWallRowsMean, 1e-9);
    EXPECT_EQ(api().measurements().eyeAreaGrid.columns, c.gridColumns);
    const auto threshold = static_cast<std::uint16_t>(centre);
    EXPECT_EQ(samplingPointWrites(), (std::vector{kxtest::writeOf(1, 0x30B, threshold),
                                                  kxtest::writeOf(1, 0x30A, threshold << 8 | c.midPhase)}));
    APIDisconnect(kInstance);
  }
}

TEST_F(EyeCentreOnABoard, AMapWithoutErrorsLeavesTheSamplingPointAlone) {
  connect(9457);
  const ScannedEye eye(128, 1.5, {1, 0}, {1, 0});
  EXPECT_EQ(api().scans().eyeCenterSearch(0, eye.position.data(), eye.level.data(), eye.value.data()), 0.0);
  EXPECT_EQ(api().scans().eyeCenterSearch(8, eye.position.data(), eye.level.data(), eye.value.data()), 0.0);
  EXPECT_EQ(api().scans().eyeCenterSearch(0, nullptr, eye.level.data(), eye.value.data()), 0.0);
  EXPECT_TRUE(accesses().empty());
}

}  // namespace
