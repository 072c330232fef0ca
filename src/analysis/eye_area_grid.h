// The coarse grid the eye-centre search lays over an eye map: cells holding a
// point with errors are occupied, connected cells of equal occupancy form
// areas, the biggest occupied areas are the eye's walls, and the BER-weighted
// level of their rows gives the eye's vertical centre.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kxbert::analysis {

// A cell of the grid.
struct EyePoint {
  std::uint8_t visited = 0;
  std::uint8_t occupied = 0;  // a point with a nonzero value fell in the cell
  std::int32_t area = -1;     // label, -1 until labelled
  double position = 0.0;
  double level = 0.0;
  double value = 0.0;
  // Which neighbours this cell queued during the fill.
  std::uint8_t queuedAbove = 0;
  std::uint8_t queuedBelow = 0;
  std::uint8_t queuedLeft = 0;
  std::uint8_t queuedRight = 0;
  std::int32_t column = 0;
  std::int32_t row = 0;
};

// A cell of the selected (biggest, merged) area.
struct EyeboundPoint {
  std::uint32_t area = 0;
  std::uint8_t member = 0;
  double value = 0.0;
  double position = 0.0;
  double level = 0.0;
  double weight = 0.0;  // BER decades of value: 3 for 1e-3
  double weightedLevel = 0.0;
};

// How many times a BER must be multiplied by ten before its integer part
// reaches 1: its decade (3 for 1e-3). 0 for values of 1 or more and for
// values that are not positive.
int berDecade(double value);

class EyeAreaGrid {
 public:
  static constexpr int kColumns = 75;
  static constexpr int kColumnsOn7883 = 35;
  static constexpr int kRows = 25;
  // Cell sizes above this mean the points had no usable extent.
  static constexpr double kLargestCellSize = 1e13;

  enum class Placement { placed, tooLarge, noExtent };

  explicit EyeAreaGrid(int columns = kColumns, int rows = kRows);

  // Clears the grid and marks the cell of every point with a nonzero value.
  Placement place(std::span<const double> position, std::span<const double> level, std::span<const double> value);
  // Labels every cell by 4-connected flood fill of equal occupancy.
  void labelAreas();
  // The biggest occupied area with every occupied area of at least a fifth
  // of its size merged into it; empty when no area is occupied.
  std::vector<std::size_t> selectEyeWalls();
  // The mean BER-weighted level of the rows of the selected areas; nothing
  // when no row has a weight.
  std::optional<double> wallLevel(std::span<const std::size_t> selected);

  int columns = kColumns;
  int rows = kRows;
  // Cells, rows + 1 of columns + 1: the highest point falls in the last.
  std::vector<std::vector<EyePoint>> cells;
  // The cells of each label, label order.
  std::vector<std::vector<EyePoint>> areas;
  std::int32_t areaCount = 0;  // highest label
  std::int64_t pending = 0;    // cells queued and not yet visited
  std::uint8_t fillValue = 0;
  // Each area index that became the biggest, in turn, and the areas merged into it.
  std::vector<std::size_t> biggestAreaIndices;
  std::vector<std::size_t> mergedAreaIndices;
  // The selected cells weighted, and the weighted level of each non-empty row.
  std::vector<std::vector<EyeboundPoint>> boundCells;
  std::vector<double> rowLevels;

 private:
  void fillFrom(std::size_t startRow, std::size_t startColumn, std::int32_t label);
};

// The whole search on one eye map: the eye's level (in the unit of `level`);
// nothing when the map has no point with errors, no extent in one direction,
// an extent too large for a grid, or no weighted row.
std::optional<double> eyeWallLevel(EyeAreaGrid& grid, std::span<const double> position, std::span<const double> level,
                                   std::span<const double> value);

}  // namespace kxbert::analysis
