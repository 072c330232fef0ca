// Total jitter, vertical noise, eye width and eye height of a channel at a
// target BER: from the channel's dual-Dirac decomposition where one is
// present (it reaches BERs far below anything measured: the deep eye),
// otherwise by interpolation on the stored bathtub. Nothing here touches the
// board; the instance gathers the inputs.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "analysis/dual_dirac.h"

namespace kxbert::analysis {

// Targets above this are in the walls' high-BER shoulders, where the
// dual-Dirac model does not hold: the jitter figures interpolate there.
inline constexpr double kHighestDecomposedJitterBer = 1e-4;

struct HorizontalBathtubInputs {
  std::span<const double> ber;    // the stored row
  std::size_t points = 0;         // entries of the row the scan filled (64 or 128)
  double unitIntervalPs = 0;      // 1000 / line rate
  const DualDirac* decomposition = nullptr;  // only when the channel's fit succeeded
};

struct VerticalBathtubInputs {
  std::span<const double> ber;    // the stored row of 256
  double rowStepMv = 0;           // threshold step between rows
  const DualDirac* decomposition = nullptr;  // only when the channel's fit succeeded
  // The vertical object's rightFitMaxPosition: the level span the noise is
  // taken from. Nothing until a vertical analysis of the channel measured it.
  std::optional<double> fullLevelSpan;
};

// Each returns nothing when the figure cannot be had (no crossing on the
// stored curve, no usable unit interval, step or reference span, a result
// that is not finite, a noise below zero).
std::optional<double> totalJitterPs(const HorizontalBathtubInputs& in, double targetBer);
std::optional<double> deepEyeWidthPs(const HorizontalBathtubInputs& in, double targetBer);
std::optional<double> verticalNoiseMv(const VerticalBathtubInputs& in, double targetBer);
std::optional<double> deepEyeHeightMv(const VerticalBathtubInputs& in, double targetBer);

}  // namespace kxbert::analysis
