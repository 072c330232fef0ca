// Eye width and height by threshold search over a stored eye map, in cells
// (columns are phase steps, rows threshold steps), and their conversion.
#pragma once

#include <span>

namespace kxbert::analysis {

// The edges of the open eye in cells.
struct EyeEdges {
  int left = -1;
  int right = -1;
  int bottom = -1;
  int top = -1;
};

// A map of 256 rows of 128 columns, the eye's centre at column 64 and row
// 128. Edges not found take the centre (left, right), the bottom (0) and the
// top (256). The map must hold 256 x 128 cells.
EyeEdges findOrdinaryEyeEdges(std::span<const double> eyeBer, double threshold);
// Such edges are no measurement when they all sit on the centre.
bool isCollapsedOnCentre(const EyeEdges& edges);

// A map of 256 rows of 64 columns (column 0 unmeasured). Edges not found
// take the centre column 32; a map without an open cell has bottom = top = 0.
EyeEdges findSixtyFourColumnEyeEdges(std::span<const double> eyeBer, double threshold);

// The eye's edges in ps and mV. Column c is drawn at time (columns - c)
// phase steps, right to left, so the left time comes from the right-hand
// column edge and the right time from the left-hand one.
struct EyeBounds {
  double leftPs = 0.0;
  double rightPs = 0.0;
  double bottomMv = 0.0;
  double topMv = 0.0;
};
// `columns` is 128 or 64: a phase step is 1 / (columns + 1) of the unit
// interval 1000 / lineRate ps. The rate must be positive and finite.
EyeBounds eyeBoundsOf(const EyeEdges& edges, int columns, double lineRateGbps, double rowStepMv);

}  // namespace kxbert::analysis
