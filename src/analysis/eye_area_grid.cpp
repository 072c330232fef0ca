#include "analysis/eye_area_grid.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>

namespace kxbert::analysis {
namespace {

constexpr double kDecadeTolerance = 1e-9;

// A saturated cell (exactly 1) is the scan's mark of a cell it did not
// measure, not errors; it counts as empty like a cell without errors.
bool holdsErrors(double position, double level, double value) {
  return value != 0.0 && value != 1.0 && std::isfinite(value) && std::isfinite(position) && std::isfinite(level);
}

std::size_t cellIndex(double offset, double cellSize, int last) {
  const double index = std::trunc(offset / cellSize);
  return static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(last)));
}

}  // namespace

int berDecade(double value) {
  if (!(value > 0.0) || value >= 1.0) return 0;
  // Multiplying by ten step by step drifts (1e-12 would come out one decade
  // too deep); the logarithm with a hair of tolerance keeps powers of ten exact.
  const double decades = std::ceil(-std::log10(value) - kDecadeTolerance);
  return std::max(1, static_cast<int>(decades));
}

EyeAreaGrid::EyeAreaGrid(int columns, int rows) : columns(columns), rows(rows) {}

EyeAreaGrid::Placement EyeAreaGrid::place(std::span<const double> position, std::span<const double> level,
                                          std::span<const double> value) {
  cells.clear();
  areas.clear();
  areaCount = 0;
  pending = 0;
  biggestAreaIndices.clear();
  mergedAreaIndices.clear();
  boundCells.clear();
  rowLevels.clear();
  // A grid needs at least one cell each way.
  if (columns < 1 || rows < 1) return Placement::noExtent;
  cells.assign(static_cast<std::size_t>(rows) + 1, std::vector<EyePoint>(static_cast<std::size_t>(columns) + 1));
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      cells[r][c].row = static_cast<std::int32_t>(r);
      cells[r][c].column = static_cast<std::int32_t>(c);
    }
  }

  const std::size_t points = std::min({position.size(), level.size(), value.size()});
  double minPosition = std::numeric_limits<double>::infinity();
  double maxPosition = -minPosition;
  double minLevel = minPosition;
  double maxLevel = -minPosition;
  for (std::size_t k = 0; k < points; ++k) {
    if (!holdsErrors(position[k], level[k], value[k])) continue;
    minPosition = std::min(minPosition, position[k]);
    maxPosition = std::max(maxPosition, position[k]);
    minLevel = std::min(minLevel, level[k]);
    maxLevel = std::max(maxLevel, level[k]);
  }
  // No point at all leaves the box inverted: its negative size must not
  // pass for a grid.
  const double cellWidth = (maxPosition - minPosition) / columns;
  const double cellHeight = (maxLevel - minLevel) / rows;
  if (cellWidth > kLargestCellSize || cellHeight > kLargestCellSize) return Placement::tooLarge;
  if (!(cellWidth > 0.0) || !(cellHeight > 0.0)) return Placement::noExtent;

  for (std::size_t k = 0; k < points; ++k) {
    if (!holdsErrors(position[k], level[k], value[k])) continue;
    EyePoint& cell = cells[cellIndex(level[k] - minLevel, cellHeight, rows)]
                          [cellIndex(position[k] - minPosition, cellWidth, columns)];
    cell.occupied = 1;
    cell.position = position[k];
    cell.level = level[k];
    cell.value = value[k];
  }
  return Placement::placed;
}

void EyeAreaGrid::labelAreas() {
  std::int32_t label = 0;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      if (cells[r][c].visited) continue;
      fillFrom(r, c, label);
      areaCount = label;
      ++label;
    }
  }
}

void EyeAreaGrid::fillFrom(std::size_t startRow, std::size_t startColumn, std::int32_t label) {
  fillValue = cells[startRow][startColumn].occupied;
  areas.emplace_back();
  std::vector<EyePoint>& area = areas.back();
  // Every cell enters the queue at most once (it is marked visited when
  // queued), so the fill ends after at most all cells of the grid.
  std::deque<std::pair<std::size_t, std::size_t>> queue{{startRow, startColumn}};
  cells[startRow][startColumn].visited = 1;
  pending = 1;
  const auto joins = [&](std::size_t r, std::size_t c) {
    EyePoint& next = cells[r][c];
    if (next.visited || next.occupied != fillValue) return std::uint8_t{0};
    next.visited = 1;
    queue.emplace_back(r, c);
    ++pending;
    return std::uint8_t{1};
  };
  while (!queue.empty()) {
    const auto [r, c] = queue.front();
    queue.pop_front();
    --pending;
    EyePoint& cell = cells[r][c];
    cell.area = label;
    if (r + 1 < cells.size()) cell.queuedAbove = joins(r + 1, c);
    if (r > 0) cell.queuedBelow = joins(r - 1, c);
    if (c > 0) cell.queuedLeft = joins(r, c - 1);
    if (c + 1 < cells[r].size()) cell.queuedRight = joins(r, c + 1);
    area.push_back(cell);
  }
}

std::vector<std::size_t> EyeAreaGrid::selectEyeWalls() {
  biggestAreaIndices.clear();
  mergedAreaIndices.clear();
  std::optional<std::size_t> biggest;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (!areas[i].front().occupied) continue;
    if (biggest && areas[i].size() <= areas[*biggest].size()) continue;
    biggest = i;
    biggestAreaIndices.push_back(i);
  }
  if (!biggest) return {};
  const std::size_t fifth = areas[*biggest].size() / 5;
  std::vector<std::size_t> selected{*biggest};
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (i == *biggest || !areas[i].front().occupied || areas[i].size() < fifth) continue;
    mergedAreaIndices.push_back(i);
    selected.push_back(i);
  }
  return selected;
}

std::optional<double> EyeAreaGrid::wallLevel(std::span<const std::size_t> selected) {
  boundCells.assign(cells.size(), std::vector<EyeboundPoint>(static_cast<std::size_t>(columns) + 1));
  rowLevels.clear();
  for (std::size_t index : selected) {
    for (const EyePoint& cell : areas.at(index)) {
      EyeboundPoint& bound = boundCells[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.column)];
      bound.area = static_cast<std::uint32_t>(index);
      bound.member = 1;
      bound.value = cell.value;
      bound.position = cell.position;
      bound.level = cell.level;
      bound.weight = berDecade(cell.value);
      bound.weightedLevel = bound.weight * cell.level;
    }
  }
  for (const auto& row : boundCells) {
    double weight = 0.0;
    double weightedLevel = 0.0;
    for (const EyeboundPoint& bound : row) {
      if (bound.value == 0.0) continue;
      weight += bound.weight;
      weightedLevel += bound.weightedLevel;
    }
    // A row of values of 1 or more has no decade to weigh it by.
    if (weight > 0.0) rowLevels.push_back(weightedLevel / weight);
  }
  if (rowLevels.empty()) return std::nullopt;
  return std::accumulate(rowLevels.begin(), rowLevels.end(), 0.0) / static_cast<double>(rowLevels.size());
}

std::optional<double> eyeWallLevel(EyeAreaGrid& grid, std::span<const double> position, std::span<const double> level,
                                   std::span<const double> value) {
  // Points spread so far that a cell is wider than 1e13 are no eye either.
  if (grid.place(position, level, value) != EyeAreaGrid::Placement::placed) return std::nullopt;
  grid.labelAreas();
  const auto selected = grid.selectEyeWalls();
  if (selected.empty()) return std::nullopt;
  return grid.wallLevel(selected);
}

}  // namespace kxbert::analysis
