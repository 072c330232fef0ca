// The two walls of a bathtub as the shape check and the cleaning see them:
// the first lobe runs from the left end inward over points 0 .. n/2 - 1, the
// second from the right end inward over points n - 1 down to n/2 + 1 (point
// n/2 belongs to neither). Points without errors (BER exactly 0) are the
// opening, not part of a wall: they only mark that the lobe reached it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace kxbert::scans {

struct BathtubLobe {
  std::vector<std::size_t> index;  // row entries, outer end first
  std::vector<double> logBer;
  std::vector<double> position;
  bool reachesOpening = false;

  // Slope between lobe points j - 1 and j (j >= 1), in decades per unit of position.
  double slope(std::size_t j) const { return (logBer[j] - logBer[j - 1]) / (position[j] - position[j - 1]); }
};

inline void addLobePoint(BathtubLobe& lobe, std::span<const double> ber, std::span<const double> position,
                         std::size_t i) {
  if (ber[i] == 0.0) {
    lobe.reachesOpening = true;
    return;
  }
  lobe.index.push_back(i);
  lobe.logBer.push_back(std::log10(ber[i]));
  lobe.position.push_back(position[i]);
}

inline BathtubLobe firstLobe(std::span<const double> ber, std::span<const double> position) {
  BathtubLobe lobe;
  const std::size_t n = std::min(ber.size(), position.size());
  for (std::size_t i = 0; i < n / 2; ++i) addLobePoint(lobe, ber, position, i);
  return lobe;
}

inline BathtubLobe secondLobe(std::span<const double> ber, std::span<const double> position) {
  BathtubLobe lobe;
  const std::size_t n = std::min(ber.size(), position.size());
  for (std::size_t i = n; i-- > n / 2 + 1;) addLobePoint(lobe, ber, position, i);
  return lobe;
}

}  // namespace kxbert::scans
