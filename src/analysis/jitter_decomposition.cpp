// The dual-Dirac exports: the channel's analyser run on the caller's curve
// once the stored curve passes the shape check.
#include "analysis/jitter_decomposition.h"

#include <algorithm>

#include "board/board_models.h"
#include "instance/kxbert_api.h"

namespace kxbert {
namespace analysis {

void handBackStoredCurve(std::span<const double> storedPosition, std::span<const double> storedBer,
                         std::size_t points, double* position, double* ber) {
  std::fill(position, position + DualDirac::kCurveCapacity, 0.0);
  std::fill(ber, ber + DualDirac::kCurveCapacity, 0.0);
  const std::size_t copied = std::min({points, storedPosition.size(), storedBer.size(),
                                       std::size_t{DualDirac::kCurveCapacity}});
  for (std::size_t i = 0; i < copied; ++i) {
    if (storedBer[i] == 0) continue;
    position[i] = storedPosition[i];
    ber[i] = storedBer[i];
  }
}

}  // namespace analysis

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

std::int32_t KXBert_API::APICalculateBathtubDualDirac(std::uint32_t channel, double* position, double* ber) {
  if (channel >= kMaxChannels || position == nullptr || ber == nullptr) return 0;
  const std::uint32_t c = servedBy9101Option(channel);
  const auto size = horizontalCurveSize(state_.boardId);
  if (!IsBathtubShapeValid(DualDirac::Orientation::Horizontal, c, size.checkedPoints)) {
    analysis::handBackStoredCurve(state_.bathtubPosition[c], state_.bathtubBer[c], std::size_t(size.checkedPoints),
                                  position, ber);
    return 0;
  }
  const std::int32_t result = horizontalDualDirac_[c].Calculate(DualDirac::Orientation::Horizontal,
                                                                state_.lineRate[c], size.analysedPoints, position, ber);
  if (result == 1) state_.horizontalDualDiracValid[c] = true;
  return result;
}

std::int32_t KXBert_API::APICalculateVerticalBathtubDualDirac(std::uint32_t channel, double* level, double* ber) {
  if (channel >= kMaxChannels || level == nullptr || ber == nullptr) return 0;
  const std::uint32_t c = servedBy9101Option(channel);
  // The vertical analysis runs first and the check after it: a refused curve
  // still leaves its figures in the analyser, only without the valid flag.
  const std::int32_t result = verticalDualDirac_[c].Calculate(DualDirac::Orientation::Vertical, state_.lineRate[c],
                                                              kVerticalAnalysedPoints, level, ber);
  if (!IsBathtubShapeValid(DualDirac::Orientation::Vertical, c, kVerticalAnalysedPoints)) {
    analysis::handBackStoredCurve(state_.verticalBathtubLevel[c], state_.verticalBathtubBer[c],
                                  std::size_t(kVerticalAnalysedPoints), level, ber);
    return 0;
  }
  if (result == 1) state_.verticalDualDiracValid[c] = true;
  return result;
}

std::uint32_t KXBert_API::APIReadRJDJ(std::int32_t channel, double* dj, double* rj) {
  if (!validChannel(channel) || dj == nullptr || rj == nullptr) return 0;
  return readDjRj(horizontalDualDirac_[servedBy9101Option(std::uint32_t(channel))], dj, rj);
}

std::uint32_t KXBert_API::APIReadVerticalRJDJ(std::int32_t channel, double* dj, double* rj) {
  if (!validChannel(channel) || dj == nullptr || rj == nullptr) return 0;
  return readDjRj(verticalDualDirac_[servedBy9101Option(std::uint32_t(channel))], dj, rj);
}

}  // namespace kxbert
