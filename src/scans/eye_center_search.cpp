// The eye-centre search the eye scan runs after every capture: the level of
// the eye's walls, and the sampling point moved there at mid unit interval.
#include <algorithm>
#include <cmath>

#include "evaluation/analysis.h"
#include "analysis/eye_analysis_layout.h"
#include "analysis/eye_area_grid.h"
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "signal/error_detector.h"
#include "measurements/measurements.h"
#include "scans/scans.h"

namespace kxbert {
namespace {

constexpr double kLargestThresholdStep = 255.0;

}  // namespace

double Scans::eyeCenterSearch(std::uint32_t channel, const double* position, const double* level, const double* value) {
  if (channel >= kMaxChannels || position == nullptr || level == nullptr || value == nullptr) return 0.0;
  const bool sixtyFourColumns = profile().sixtyFourPhaseSteps();
  const std::size_t cells =
      analysis::eyeMapCells(sixtyFourColumns ? analysis::kSixtyFourStepEyeColumns : analysis::kOrdinaryEyeColumns);
  measured_.eyeAreaGrid.columns =
      profile().narrowEyeCentreGrid ? analysis::EyeAreaGrid::kColumnsOn7883 : analysis::EyeAreaGrid::kColumns;
  measured_.eyeAreaGrid.rows = analysis::EyeAreaGrid::kRows;
  const auto wallLevel = analysis::eyeWallLevel(measured_.eyeAreaGrid, std::span(position, cells),
                                                std::span(level, cells), std::span(value, cells));
  // A map without a measured wall has no centre: the sampling point stays.
  if (!wallLevel) return 0.0;

  const double stepMv =
      sixtyFourColumns ? analysis_.levelScale(channel, state_.lineRate[channel]) : calibration_.eyeLevelStep();
  if (!(stepMv > 0.0) || !std::isfinite(stepMv)) return 0.0;
  const double centreSteps = *wallLevel / stepMv;
  if (!std::isfinite(centreSteps)) return 0.0;

  // The detector's threshold is one byte: a centre beyond it sits at its end.
  const auto thresholdStep = static_cast<std::uint8_t>(std::clamp(std::trunc(centreSteps), 0.0, kLargestThresholdStep));
  const std::uint8_t phase = sixtyFourColumns ? analysis::kSixtyFourStepCentrePhase : analysis::kOrdinaryCentrePhase;
  // The centre is reported either way; a write the board did not take means
  // a lost link, which the call's failure record keeps.
  static_cast<void>(detector_.setVerticalOffset(channel, thresholdStep));
  static_cast<void>(detector_.setSamplingPoint(channel, phase, thresholdStep));
  return centreSteps;
}

}  // namespace kxbert
