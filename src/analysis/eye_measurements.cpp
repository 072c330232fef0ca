// Eye edges and bounds by threshold search over an eye map.
#include "analysis/eye_measurements.h"

#include <cmath>

#include "analysis/eye_analysis_layout.h"

namespace kxbert {
namespace analysis {
namespace {

// The horizontal search looks at the rows around the eye's centre only.
constexpr int kMiddleFirstRow = 103;
constexpr int kMiddleLastRow = 152;
// The vertical search of the 128-column map looks at the columns around mid
// unit interval and ends at the first closed cell above the centre.
constexpr int kCentreFirstColumn = 52;
constexpr int kCentreLastColumn = 75;
constexpr int kFirstRowAboveCentre = 129;
constexpr int kCentreRow = 128;
constexpr int kMapTop = 256;
// The 64-column maps count a cell as open up to ten times the threshold.
constexpr double kOpenCellThresholdFactor = 10.0;

double cell(std::span<const double> map, int columns, int row, int column) {
  return map[static_cast<std::size_t>(row) * columns + column];
}

// The first column, walking from `first` by `direction`, with a cell of the
// middle rows that `open` accepts; -1 when there is none.
template <typename Open>
int firstOpenColumn(std::span<const double> map, int columns, int first, int direction, Open open) {
  for (int column = first; column >= 0 && column < columns; column += direction) {
    for (int row = kMiddleFirstRow; row <= kMiddleLastRow; ++row) {
      if (open(cell(map, columns, row, column))) return column;
    }
  }
  return -1;
}

}  // namespace

EyeEdges findOrdinaryEyeEdges(std::span<const double> map, double threshold) {
  const int columns = kOrdinaryEyeColumns;
  const auto below = [threshold](double value) { return value < threshold; };
  EyeEdges edges;
  edges.left = firstOpenColumn(map, columns, 0, 1, below);
  edges.right = firstOpenColumn(map, columns, columns - 1, -1, below);

  bool topFound = false;
  for (int row = 0; row < kEyeMapRows && !topFound; ++row) {
    for (int column = kCentreFirstColumn; column <= kCentreLastColumn; ++column) {
      const double value = cell(map, columns, row, column);
      if (value < threshold && edges.bottom == -1) edges.bottom = row;
      if (value > threshold && row >= kFirstRowAboveCentre) {
        edges.top = row - 1;
        topFound = true;
        break;
      }
    }
  }

  const int centreColumn = columns / 2;
  if (edges.left == -1) edges.left = centreColumn;
  if (edges.right == -1) edges.right = centreColumn;
  if (edges.bottom == -1) edges.bottom = 0;
  if (edges.top == -1) edges.top = kMapTop;
  return edges;
}

bool isCollapsedOnCentre(const EyeEdges& edges) {
  const int centreColumn = kOrdinaryEyeColumns / 2;
  return edges.left == centreColumn && edges.right == centreColumn && edges.bottom == kCentreRow &&
         edges.top == kCentreRow;
}

EyeEdges findSixtyFourColumnEyeEdges(std::span<const double> map, double threshold) {
  const int columns = kSixtyFourStepEyeColumns;
  // An unmeasured cell (0) says nothing about the eye.
  const auto belowAndMeasured = [threshold](double value) { return value < threshold && value != 0.0; };
  EyeEdges edges;
  edges.left = firstOpenColumn(map, columns, 0, 1, belowAndMeasured);
  edges.right = firstOpenColumn(map, columns, columns - 1, -1, belowAndMeasured);

  const auto counts = [threshold](double value) {
    return (value != 0.0 && value < kOpenCellThresholdFactor * threshold) || value == 1.0;
  };
  for (int row = 0; row < kEyeMapRows; ++row) {
    // Column 0 is not measured on these boards.
    for (int column = columns - 1; column >= 1; --column) {
      if (!counts(cell(map, columns, row, column))) continue;
      if (edges.bottom == -1) edges.bottom = row;
      edges.top = row;
      break;
    }
  }

  const int centreColumn = columns / 2;
  if (edges.left == -1) edges.left = centreColumn;
  if (edges.right == -1) edges.right = centreColumn;
  // No open cell: an eye of no height rather than one spanning the map.
  if (edges.bottom == -1) edges.bottom = edges.top = 0;
  return edges;
}

EyeBounds eyeBoundsOf(const EyeEdges& edges, int columns, double lineRateGbps, double rowStepMv) {
  const double unitIntervalPs = 1000.0 / lineRateGbps;
  const auto timeOf = [&](int column) {
    return static_cast<double>(columns - column) / (columns + 1) * unitIntervalPs;
  };
  return EyeBounds{timeOf(edges.right), timeOf(edges.left), edges.bottom * rowStepMv, edges.top * rowStepMv};
}

}  // namespace analysis
}  // namespace kxbert
