// A second jitter decomposition, closer to the link's physics than the
// dual-Dirac analyser's table of K factors: each wall of a bathtub is fitted
// on the Q scale.
//
// Under a dual-Dirac link with transition density rho_T = 1/2 and both Diracs
// equally likely, a wall far from the other one follows
//   BER(x) = rho x Q(|x - edge| / RJ),   rho = rho_T / 2 = 1/4,
// the edge being the inner Dirac's position (on a wall with DJ = 0 the two
// Diracs coincide and the BER at the crossing is 1/4, twice rho x Q(0)).
// So q = Q^-1(BER / rho) is a straight line in x: slope 1/RJ, zero at the
// edge. Each wall's points inside the fit window are fitted by least squares;
// RJ is the mean of the walls' 1/|slope|, DJ the unit interval less the
// distance between the edges, and the eye at a target BER runs between the
// walls' fitted lines at q = Q^-1(target / rho).
//
// This never replaces the dual-Dirac exports' figures; tools use it to judge
// them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace kxbert::analysis {

// The amplitude of one wall's Gaussian tail: half the transition density.
inline constexpr double kQScaleWallAmplitude = 0.25;

struct QScaleWall {
  double rjPs = 0;      // 1 / |slope| of the fitted line
  double edgePs = 0;    // where the line reaches q = 0
  std::size_t points = 0;
};

struct QScaleDecomposition {
  double unitIntervalPs = 0;
  QScaleWall left;
  QScaleWall right;
  double rjPs = 0;  // mean of the walls
  double djPs = 0;  // unit interval less the distance between the edges

  // The eye between the fitted walls at a target BER: nothing for a target at
  // or above the walls' amplitude (no Q there); 0 for a closed eye.
  std::optional<double> eyeWidthPs(double targetBer) const;
  // The unit interval less that width.
  std::optional<double> totalJitterPs(double targetBer) const;
};

class QScaleFit {
 public:
  // Points whose BER lies in [lowestBer, highestBer] are fitted. Above 1e-3
  // the second Dirac and the far wall bend the line; below 1e-10 a scan
  // counts too few errors per point to place it.
  struct Window {
    double highestBer = 1e-3;
    double lowestBer = 1e-10;
  };

  QScaleFit() = default;
  explicit QScaleFit(Window window) : window_(window) {}

  // A bathtub across one unit interval (positions in ps rising, BER). The
  // walls are split at the middle of the longest run of points below the
  // window (the eye opening), or at the lowest point when there is none.
  // Nothing when a wall has fewer than two points in the window, a line
  // without the wall's slope, or any figure that is not finite.
  std::optional<QScaleDecomposition> fit(std::span<const double> position, std::span<const double> ber,
                                         double unitIntervalPs) const;

  const Window& window() const { return window_; }

 private:
  Window window_;
};

}  // namespace kxbert::analysis
