// Eye width and height by threshold search over the channel's last eye map.
#include "analysis/eye_measurements.h"

#include <cmath>

#include "analysis/eye_analysis_layout.h"
#include "core/board_models.h"
#include "evaluation/analysis.h"
#include "measurements/measurements.h"
#include "signal/error_detector.h"

namespace kxbert {

// An unresolved channel returns 0 without touching the outputs. Every later failure writes -1 into
// all four outputs and returns 0, so a caller never reads bounds left from an earlier call.
std::uint32_t Analysis::eyeMeasurements(std::uint32_t channel, double threshold, double* left, double* right,
                                        double* bottom, double* top) {
  if (left == nullptr || right == nullptr || bottom == nullptr || top == nullptr) return refuse();
  const auto hardware = resolve(channel, ChannelRule::fullResolution);
  if (!hardware) return 0;
  const auto noMeasurement = [&] {
    *left = *right = *bottom = *top = -1.0;
    return std::uint32_t{0};
  };
  if (!measured_.eyeCaptured[hardware->number]) return noMeasurement();
  // Without a unit interval the widths would be infinite.
  const double rate = state_.lineRate[hardware->number];
  if (!(rate > 0.0) || !std::isfinite(rate)) return noMeasurement();

  // Only the first eyeMapCells(columns) cells of the buffer are searched; their count depends on
  // which layout the board uses.
  const auto& map = measured_.buffers().eyeBer[hardware->number];
  analysis::EyeEdges edges;
  analysis::EyeBounds bounds;
  // Boards with sixty-four phase steps search the wider map and take the row height from the
  // detector's vertical step at this rate. The others use the ordinary column count and the
  // calibration's eye level step.
  if (profile().sixtyFourPhaseSteps()) {
    const int columns = analysis::kSixtyFourStepEyeColumns;
    edges = analysis::findSixtyFourColumnEyeEdges(std::span(map).first(analysis::eyeMapCells(columns)), threshold);
    double rowStepMv = detector_.verticalStepMv(hardware->number, rate);
    // A row of the 9775's map is half its vertical step.
    if (profile().eyeRowIsHalfVerticalStep) rowStepMv /= 2.0;
    bounds = analysis::eyeBoundsOf(edges, columns, rate, rowStepMv);
  } else {
    const int columns = analysis::kOrdinaryEyeColumns;
    edges = analysis::findOrdinaryEyeEdges(std::span(map).first(analysis::eyeMapCells(columns)), threshold);
    // On the ordinary layout, edges collapsed onto the centre report no measurement rather than a
    // zero-sized eye.
    if (analysis::isCollapsedOnCentre(edges)) return noMeasurement();
    bounds = analysis::eyeBoundsOf(edges, columns, rate, calibration_.eyeLevelStep());
  }
  *left = bounds.leftPs;
  *right = bounds.rightPs;
  *bottom = bounds.bottomMv;
  *top = bounds.topMv;
  return 1;
}

}  // namespace kxbert
