/*
 * Judges a jitter decomposition: unphysicalFigure tests RJ, DJ and TJ against zero and the unit
 * interval. Only when one of those tests fails does unphysicalReason read the measured bathtub for
 * a likely cause, using wallPointsInWindow's count of each wall's points inside the fit window.
 */
#include "decomposition_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kxbert::tools {
namespace {

// Fewer points than this on a wall leave a straight-line fit to chance.
constexpr int kFewestWallPoints = 3;

bool inWindow(double ber, FitWindow window) { return ber <= window.highestBer && ber >= window.lowestBer; }

// What is wrong with the figures themselves, or nothing.
std::optional<std::string> unphysicalFigure(const DecompositionFigures& figures, double unitIntervalPs) {
  // NaN or infinite figures fail here too; RJ must be above zero, while a DJ of exactly zero
  // passes.
  if (!std::isfinite(figures.rjPs) || figures.rjPs <= 0) {
    return fmt::format("RJ is not above zero ({:.3f} ps)", figures.rjPs);
  }
  if (!std::isfinite(figures.djPs) || figures.djPs < 0) return fmt::format("DJ is below zero ({:.3f} ps)", figures.djPs);
  // Skipped when TJ is absent or the unit interval is not finite.
  if (figures.tjPs && std::isfinite(unitIntervalPs) && *figures.tjPs > unitIntervalPs) {
    return fmt::format("TJ ({:.3f} ps) is wider than the unit interval ({:.3f} ps)", *figures.tjPs, unitIntervalPs);
  }
  return std::nullopt;
}

}  // namespace

WallPointsInWindow wallPointsInWindow(std::span<const double> ber, FitWindow window) {
  WallPointsInWindow points;
  if (ber.empty()) return points;
  // The walls meet the eye's floor at its lowest BER: the left wall runs up to
  // its first point, the right wall on from its last.
  const double floor = *std::min_element(ber.begin(), ber.end());
  // With several points at the floor, those points count for neither wall: for BER {1e-3, 1e-9,
  // 1e-9, 1e-4}, the left wall is index 0 alone and the right wall index 3 alone.
  const auto first = std::find(ber.begin(), ber.end(), floor);
  const auto last = std::find(ber.rbegin(), ber.rend(), floor).base() - 1;
  points.left = static_cast<int>(std::count_if(ber.begin(), first, [&](double b) { return inWindow(b, window); }));
  points.right = static_cast<int>(std::count_if(last + 1, ber.end(), [&](double b) { return inWindow(b, window); }));
  return points;
}

std::optional<std::string> unphysicalReason(const DecompositionFigures& figures, double unitIntervalPs,
                                            std::span<const double> measuredBer, FitWindow window) {
  const auto what = unphysicalFigure(figures, unitIntervalPs);
  if (!what) return std::nullopt;

  std::string why;
  // An empty curve counts as BER 1.0, above any window's lowest BER, so it is reported as a nearly
  // closed eye.
  const double lowest = measuredBer.empty() ? 1.0 : *std::min_element(measuredBer.begin(), measuredBer.end());
  const WallPointsInWindow walls = wallPointsInWindow(measuredBer, window);
  // Overlap is reached only by elimination, once the floor is inside the window and both walls
  // have enough points.
  if (lowest > window.lowestBer) {
    why = fmt::format("the eye is nearly closed (its lowest BER is {:.1e}, above the fit window's {:.0e})", lowest,
                      window.lowestBer);
  } else if (walls.left < kFewestWallPoints || walls.right < kFewestWallPoints) {
    why = fmt::format("the fit window has too few points (left wall {}, right wall {} between {:.0e} and {:.0e})",
                      walls.left, walls.right, window.highestBer, window.lowestBer);
  } else {
    why = "the walls overlap: the fitted random jitter is wider than the opening between them allows";
  }
  return fmt::format("not physical: {}; {}", *what, why);
}

}  // namespace kxbert::tools
