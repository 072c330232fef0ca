// The eye-mask test: the measured points of the channel's last eye map that
// fall inside the user's mask or its keep-out regions.
#include <cmath>

#include "evaluation/analysis.h"
#include "analysis/eye_analysis_layout.h"
#include "core/board_models.h"
#include "signal/error_detector.h"
#include "measurements/measurements.h"

namespace kxbert {

std::int32_t Analysis::maskHits(std::uint32_t channel, const analysis::MaskParameters& mask) {
  const auto hardware = resolve(channel, ChannelRule::fullResolution);
  if (!hardware) return 0;
  measured_.eyeMask.hitPosition.clear();
  measured_.eyeMask.hitLevel.clear();
  // No eye, no points; a rate without a unit interval has no span to test in.
  const double rate = state_.lineRate[hardware->number];
  if (!measured_.eyeCaptured[hardware->number] || !(rate > 0.0) || !std::isfinite(rate)) return refuse(Failure::noData);

  const bool sixtyFourColumns = profile().sixtyFourPhaseSteps();
  const int columns = sixtyFourColumns ? analysis::kSixtyFourStepEyeColumns : analysis::kOrdinaryEyeColumns;
  const double phaseStepPs = state_.phaseStep[hardware->number];
  const double rowStepMv =
      sixtyFourColumns ? detector_.verticalStepMv(hardware->number, rate) : calibration_.eyeLevelStep();

  ScanBuffers& buffers = measured_.buffers();
  const auto& map = buffers.eyeBer[hardware->number];
  std::size_t points = 0;
  for (int row = 0; row < analysis::kEyeMapRows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const double value = map[static_cast<std::size_t>(row) * columns + column];
      // 1 is what a scan without eye data fills in, not a measured point.
      if (!(value > 0.0) || value == 1.0) continue;
      buffers.maskPointPosition[points] = (columns - column) * phaseStepPs;
      buffers.maskPointLevel[points] = row * rowStepMv;
      ++points;
    }
  }

  measured_.eyeMask.sampleEdges(mask);
  const auto hits = measured_.eyeMask.test(mask, std::span(buffers.maskPointPosition).first(points),
                                           std::span(buffers.maskPointLevel).first(points), 1000.0 / rate);
  return static_cast<std::int32_t>(hits);
}

}  // namespace kxbert
