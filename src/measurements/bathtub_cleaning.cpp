#include "measurements/bathtub_cleaning.h"

#include <vector>

#include "measurements/bathtub_lobes.h"
#include "measurements/measurements.h"

namespace kxbert::scans {
namespace {

// expectedSign: -1 where the wall must fall (first lobe), +1 where it must
// rise (second lobe, positions running backwards from the right end).
void cleanLobe(const BathtubLobe& lobe, int expectedSign, std::span<double> ber) {
  if (lobe.index.empty()) return;
  // Marks come from the measured neighbours, before any point is replaced.
  std::vector<bool> dropped(lobe.index.size(), false);
  for (std::size_t j = 1; j < lobe.index.size(); ++j) {
    const double s = lobe.slope(j);
    dropped[j] = expectedSign < 0 ? s >= 0 : s <= 0;
  }
  // The outer end has no predecessor, so it is always kept.
  double outwardKept = ber[lobe.index.front()];
  for (std::size_t j = 1; j < lobe.index.size(); ++j) {
    const std::size_t i = lobe.index[j];
    if (dropped[j]) {
      ber[i] = outwardKept;
    } else {
      outwardKept = ber[i];
    }
  }
}

}  // namespace

void cleanBathtubShape(std::span<double> ber, std::span<const double> position) {
  const std::span<const double> measured(ber.data(), ber.size());
  const BathtubLobe first = firstLobe(measured, position);
  const BathtubLobe second = secondLobe(measured, position);
  cleanLobe(first, -1, ber);
  cleanLobe(second, +1, ber);
}

}  // namespace kxbert::scans

namespace kxbert {

void Measurements::cleanBathtubShape(DualDirac::Orientation orientation, std::uint32_t channel, std::int32_t n) {
  if (channel >= kMaxChannels || n < 0) return;
  const bool horizontal = orientation == DualDirac::Orientation::Horizontal;
  const std::span<double> ber =
      horizontal ? std::span<double>(bathtubBer[channel]) : std::span<double>(verticalBathtubBer[channel]);
  const std::span<const double> position = horizontal ? std::span<const double>(bathtubPosition[channel])
                                                      : std::span<const double>(verticalBathtubLevel[channel]);
  const auto points = static_cast<std::size_t>(n);
  if (points > ber.size()) return;
  scans::cleanBathtubShape(ber.first(points), position.first(points));
}

}  // namespace kxbert
