// The eye scale of the 64-step boards: mV per threshold step, measured as
// the eye's monitored amplitude over the number of rows its opening spans.
#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "signal/error_detector.h"
#include "measurements/eye_pages.h"
#include "measurements/measurements.h"
#include "scans/scans.h"

namespace kxbert {

std::optional<double> Scans::measureEyeScale(std::uint32_t hardware, std::optional<double> amplitudeMv,
                                             std::span<const double> ber64, double scaleBeforeScan) {
  const auto rows = scans::openEyeRows(ber64);
  measured_.eyeBottomRow[hardware] = rows ? rows->bottom : 0;
  measured_.eyeTopRow[hardware] = rows ? rows->top : 0;

  std::optional<double> scale;
  if (rows && amplitudeMv) {
    scale = scans::eyeScaleOf(*amplitudeMv, calibration_.attenuatorFactor(hardware), rows->height());
  }
  // An eye without height measures no scale: the one from before the scan
  // stays, so that the vertical step never turns infinite.
  calibration_.eyeScale(hardware) = scale.value_or(scaleBeforeScan);
  return scale;
}

std::uint32_t Scans::eyeScale(std::int32_t channel, double* mvPerRow) {
  if (mvPerRow == nullptr || channel < 0 || channel >= static_cast<std::int32_t>(kMaxChannels)) return refuse();
  // Only the 64-step boards measure a scale.
  if (!profile().sixtyFourPhaseSteps()) return 0;
  *mvPerRow = calibration_.eyeScale(blockOf(static_cast<std::uint32_t>(channel), ChannelRule::option9101Only).number);
  return 1;
}

}  // namespace kxbert
