// Whether a jitter decomposition describes a physical link, and if not, why.
//
// A fit of RJ and DJ to a bathtub's walls can come out with a DJ below zero,
// an RJ of zero or less, or a total jitter wider than the unit interval: the
// library still reports such figures, and the tools print them, but marked,
// with the most likely reason read off the measured curve.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace kxbert::tools {

// The figures of one decomposition, in ps; TJ at the tools' target BER.
struct DecompositionFigures {
  double rjPs = 0;
  double djPs = 0;
  std::optional<double> tjPs;
};

// The BER range a decomposition fits its walls in.
struct FitWindow {
  double highestBer;
  double lowestBer;
};

// The dual-Dirac exports fit between 3e-2 and 1e-7, the Q-scale fit between
// 1e-3 and 1e-10.
inline constexpr FitWindow kDualDiracWindow{3e-2, 1e-7};
inline constexpr FitWindow kQScaleWindow{1e-3, 1e-10};

// Points of each wall of a measured bathtub (BER against position, the
// crossing at both ends) whose BER lies inside the window.
struct WallPointsInWindow {
  int left = 0;
  int right = 0;
};
WallPointsInWindow wallPointsInWindow(std::span<const double> ber, FitWindow window);

// Nothing for a physical decomposition; otherwise one line: what is wrong
// with the figures, then the likely reason.
std::optional<std::string> unphysicalReason(const DecompositionFigures& figures, double unitIntervalPs,
                                            std::span<const double> measuredBer, FitWindow window);

}  // namespace kxbert::tools
