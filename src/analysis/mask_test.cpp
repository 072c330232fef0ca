// The eye-mask test: the measured points of the channel's last eye map that
// fall inside the user's mask or its keep-out regions.
#include <cmath>

#include "analysis/eye_analysis_layout.h"
#include "board/board_models.h"
#include "instance/kxbert_api.h"

namespace kxbert {

std::int32_t KXBert_API::APICalculateMaskMeasurements(std::uint32_t channel, const analysis::MaskParameters& mask) {
  const auto hardware = hardwareChannel(channel);
  if (!hardware) return 0;
  eyeMask_.hitPosition.clear();
  eyeMask_.hitLevel.clear();
  // No eye, no points; a rate without a unit interval has no span to test in.
  const double rate = state_.lineRate[*hardware];
  if (!state_.eyeCaptured[*hardware] || !(rate > 0.0) || !std::isfinite(rate)) return 0;

  const bool sixtyFourColumns = profile().sixtyFourPhaseSteps();
  const int columns = sixtyFourColumns ? analysis::kSixtyFourStepEyeColumns : analysis::kOrdinaryEyeColumns;
  const double phaseStepPs = state_.phaseStep[*hardware];
  const double rowStepMv = sixtyFourColumns ? verticalStepMv(*hardware, rate) : calibration_.eyeLevelStep();

  ScanBuffers& buffers = scanBuffers();
  const auto& map = buffers.eyeBer[*hardware];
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

  eyeMask_.sampleEdges(mask);
  const auto hits = eyeMask_.test(mask, std::span(buffers.maskPointPosition).first(points),
                                  std::span(buffers.maskPointLevel).first(points), 1000.0 / rate);
  return static_cast<std::int32_t>(hits);
}

}  // namespace kxbert
