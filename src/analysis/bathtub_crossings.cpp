#include "analysis/bathtub_crossings.h"

#include <algorithm>

namespace kxbert::analysis {
namespace {

// The vertical rows run 0..255; the topmost row is the search's start and
// the crossing it reports when the top wall never reaches the target.
constexpr std::size_t kVerticalLastLowerIndex = 254;
constexpr std::size_t kVerticalUpperStartIndex = 255;

}  // namespace

double TwoPointCrossing(double x1, double y1, double x2, double y2, double target) {
  if (y1 == y2 || x1 == x2) return x1;
  return x1 + (target - y1) * (x2 - x1) / (y2 - y1);
}

std::optional<WallCrossings> wallCrossings(std::span<const double> ber, std::size_t lastLowerIndex,
                                           std::size_t upperStartIndex, double target) {
  if (ber.size() < 2) return std::nullopt;
  std::optional<double> lower;
  for (std::size_t i = 1; i <= lastLowerIndex && i + 1 < ber.size(); ++i) {
    if (ber[i] >= target && target >= ber[i + 1] && ber[i + 1] != 0) {
      lower = TwoPointCrossing(double(i), ber[i], double(i + 1), ber[i + 1], target);
      break;
    }
  }
  std::optional<double> upper;
  for (std::size_t i = std::min(upperStartIndex, ber.size() - 1); i >= 2; --i) {
    if (ber[i] >= target && target >= ber[i - 1] && ber[i - 1] != 0) {
      upper = TwoPointCrossing(double(i), ber[i], double(i - 1), ber[i - 1], target);
      break;
    }
  }
  // A wall that never reaches the target leaves its crossing at the row's
  // edge, which is no crossing at all.
  if (!lower || !upper || *lower == 0 || *upper == double(upperStartIndex)) return std::nullopt;
  return WallCrossings{*lower, *upper};
}

std::optional<WallCrossings> bathtubCrossings(std::span<const double> ber, std::size_t points, double target) {
  if (points < 2) return std::nullopt;
  return wallCrossings(ber, points - 2, points, target);
}

std::optional<WallCrossings> verticalCrossings(std::span<const double> ber, double target) {
  return wallCrossings(ber, kVerticalLastLowerIndex, kVerticalUpperStartIndex, target);
}

}  // namespace kxbert::analysis
