// What a bathtub point measured: a number of errors in a known number of
// bits at one sampling position. The counts, not the ratio, are what a fit
// of the curve weighs: a point without errors in 10^10 bits says more than
// one without errors in 10^6.
#pragma once

namespace kxbert::analysis {

struct CountedPoint {
  double positionPs = 0;
  double errors = 0;
  double bits = 0;  // 0: the board counted nothing here
  // The board's counter stopped at its largest value: at least `errors` errors.
  bool saturated = false;
};

}  // namespace kxbert::analysis
