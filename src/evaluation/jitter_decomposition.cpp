// The dual-Dirac exports: the channel's analyser run on the caller's curve
// once the stored curve passes the shape check.
#include "analysis/jitter_decomposition.h"

#include <algorithm>

#include "core/board_models.h"
#include "evaluation/analysis.h"
#include "measurements/measurements.h"
#include "signal/error_detector.h"

namespace kxbert {

namespace {

// The bathtub scan hands out one point more than it stores: the shape check
// reads the stored points, the analysis the caller's curve.
struct HorizontalCurveSize {
  std::int32_t checkedPoints;
  std::int32_t analysedPoints;
};

HorizontalCurveSize horizontalCurveSize(std::int32_t boardId) {
  if (board::usesSixtyFourPhaseSteps(boardId)) return {65, 64};
  return {static_cast<std::int32_t>(kBathtubPoints), static_cast<std::int32_t>(kBathtubPoints) + 1};
}

// The vertical scan's rows, less the topmost one.
constexpr std::int32_t kVerticalAnalysedPoints = static_cast<std::int32_t>(kVerticalBathtubPoints) - 1;

bool validChannel(std::int32_t channel) { return channel >= 0 && std::size_t(channel) < kMaxChannels; }

// The analyser's DJ and RJ; -1 and a failure when nothing was analysed on it
// since the connect, so no figure of another board or link is reported.
std::uint32_t readDjRj(const DualDirac& analyser, double* dj, double* rj) {
  if (!analyser.hasAnalysed()) {
    *dj = *rj = -1.0;
    return 0;
  }
  analyser.ReadDjRj(dj, rj);
  return 1;
}

}  // namespace

std::int32_t Analysis::analyseBathtub(std::uint32_t channel, double* position, double* ber) {
  if (channel >= kMaxChannels || position == nullptr || ber == nullptr) return refuse();
  const std::uint32_t c = blockOf(channel, ChannelRule::option9101Only).number;
  const auto size = horizontalCurveSize(state_.boardId);
  if (!measured_.isBathtubShapeValid(DualDirac::Orientation::Horizontal, c, size.checkedPoints)) {
    analysis::handBackStoredCurve(measured_.bathtubPosition[c], measured_.bathtubBer[c],
                                  std::size_t(size.checkedPoints), position, ber);
    return 0;
  }
  const std::int32_t result = measured_.horizontalDualDirac[c].Calculate(
      DualDirac::Orientation::Horizontal, state_.lineRate[c], size.analysedPoints, position, ber);
  if (result == 1) measured_.horizontalDualDiracValid[c] = true;
  return result;
}

std::int32_t Analysis::analyseVerticalBathtub(std::uint32_t channel, double* level, double* ber) {
  if (channel >= kMaxChannels || level == nullptr || ber == nullptr) return refuse();
  const std::uint32_t c = blockOf(channel, ChannelRule::option9101Only).number;
  // The vertical analysis runs first and the check after it: a refused curve
  // still leaves its figures in the analyser, only without the valid flag.
  const std::int32_t result = measured_.verticalDualDirac[c].Calculate(
      DualDirac::Orientation::Vertical, state_.lineRate[c], kVerticalAnalysedPoints, level, ber);
  if (!measured_.isBathtubShapeValid(DualDirac::Orientation::Vertical, c, kVerticalAnalysedPoints)) {
    analysis::handBackStoredCurve(measured_.verticalBathtubLevel[c], measured_.verticalBathtubBer[c],
                                  std::size_t(kVerticalAnalysedPoints), level, ber);
    return 0;
  }
  if (result == 1) measured_.verticalDualDiracValid[c] = true;
  return result;
}

std::uint32_t Analysis::readRjDj(std::int32_t channel, double* dj, double* rj) {
  if (!validChannel(channel) || dj == nullptr || rj == nullptr) return refuse();
  return readDjRj(measured_.horizontalDualDirac[blockOf(std::uint32_t(channel), ChannelRule::option9101Only).number],
                  dj, rj);
}

std::uint32_t Analysis::readVerticalRjDj(std::int32_t channel, double* dj, double* rj) {
  if (!validChannel(channel) || dj == nullptr || rj == nullptr) return refuse();
  return readDjRj(measured_.verticalDualDirac[blockOf(std::uint32_t(channel), ChannelRule::option9101Only).number], dj,
                  rj);
}

}  // namespace kxbert
