/*
 * Returns every per-channel result array, curve and flag to its default value, resets the mask and
 * the eye-area grid, and frees the eye buffers so that buffers() builds new ones on its next call.
 */
#include "measurements/measurements.h"

namespace kxbert {

void Measurements::forget() {
  for (auto& row : bathtubBer) row.fill(0.0);
  for (auto& row : bathtubPosition) row.fill(0.0);
  for (auto& row : verticalBathtubBer) row.fill(0.0);
  for (auto& row : verticalBathtubLevel) row.fill(0.0);
  bathtubCurve.fill(scans::BathtubCurve{});
  verticalBathtubCurve.fill(scans::BathtubCurve{});
  eyeCaptured.fill(false);
  eyeBottomRow.fill(0);
  eyeTopRow.fill(0);
  eyeCenterLevel.fill(0.0);
  // nullopt means no scale is waiting to be restored.
  eyeScaleBeforeParallelScan.fill(std::nullopt);
  horizontalDualDiracValid.fill(false);
  verticalDualDiracValid.fill(false);
  horizontalDualDirac.fill(DualDirac{});
  verticalDualDirac.fill(DualDirac{});
  eyeMask = analysis::EyeMask{};
  eyeAreaGrid = analysis::EyeAreaGrid{};
  // The eye buffers go too; the next eye operation allocates them afresh.
  buffers_.reset();
}

}  // namespace kxbert
