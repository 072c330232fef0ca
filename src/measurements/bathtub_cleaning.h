// Cleaning a bathtub's walls before it is handed out: a wall point that does
// not fall towards the opening from the point before it (counting noise deep
// in a wall) is dropped from the wall.
//
// Every point keeps its place in the rows: the scan's times come from the
// point index, and the dual-Dirac analysis finds the opening as the longest
// run of zero-BER points between the walls, so neither the opening's zero
// points nor the right wall may move. A dropped point takes the BER of the
// nearest kept point outward in its wall (towards the scan's end, where the
// errors are higher). So the wall never rises again towards the opening at
// that point, and the point is not a zero either: writing 0 there would open
// a false run of error-free points inside the wall, which the analysis
// could take for the eye.
#pragma once

#include <span>

namespace kxbert::scans {

// Cleans the first n = size points in place; positions are read, not moved.
void cleanBathtubShape(std::span<double> ber, std::span<const double> position);

}  // namespace kxbert::scans
