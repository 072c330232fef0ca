// The horizontal bathtub of one channel: the board scans every phase step
// of a unit interval at the current threshold and hands over one page.
#include <array>
#include <span>

#include "analysis/analysis.h"
#include "board/board_memory_part.h"
#include "board/board_models.h"
#include "signal/detector.h"
#include "signal/scans/measurements.h"
#include "signal/scans/result_files.h"
#include "signal/scans/scan_pages.h"
#include "signal/scans/scans.h"

namespace kxbert {
namespace {

constexpr auto kHorizontal = DualDirac::Orientation::Horizontal;
// Points of a 129-step scan the rows keep; the last point (the closing
// crossing) is only handed out.
constexpr std::size_t kOrdinaryStoredPoints = kBathtubPoints;
// The 64-step rows are judged over their 64 points and the next crossing.
constexpr std::int32_t kSixtyFourStepShapePoints = 65;

}  // namespace

std::uint32_t Scans::bathtub(std::uint32_t channel, double* time, double* ber) {
  if (time == nullptr || ber == nullptr) return refuse();
  const auto mapped = resolve(channel, ChannelRule::fullResolution);
  if (!mapped || mapped->number >= kMaxChannels) return refuse();
  const std::uint32_t hardware = mapped->number;
  // Without lock there is nothing to scan; the caller's arrays stay as they were.
  if (detector_.verifyPattern(channel) == 0) {
    board_.note(Failure::noLock);
    return 1;
  }
  if (!detector_.kept().berGateWritten) static_cast<void>(detector_.setBerGate(detector_.kept().berGate));

  scans::ScanPage page{};
  if (!link_.scanResultRead(static_cast<std::uint8_t>(hardware), page)) return 0;

  // The rows change now: an analysis of the previous curve no longer holds.
  measured_.horizontalDualDiracValid[hardware] = false;
  auto& rowBer = measured_.bathtubBer[hardware];
  auto& rowPosition = measured_.bathtubPosition[hardware];
  const double step = state_.phaseStep[hardware];
  const bool sixtyFourSteps = profile().sixtyFourPhaseSteps();
  std::size_t points = 0;
  std::int32_t shapePoints = 0;
  if (sixtyFourSteps) {
    std::array<double, scans::kSixtyFourStepBathtubPoints> measured{};
    for (std::size_t i = 0; i < measured.size(); ++i)
      measured[i] = scans::gatedCountBer(scans::scanCount(page, 2 * i), detector_.kept().berGate);
    storeSixtyFourStepBathtub(hardware, measured);
    points = measured.size();
    shapePoints = kSixtyFourStepShapePoints;
  } else {
    for (std::size_t i = 0; i < kOrdinaryStoredPoints; ++i) {
      rowBer[i] = scans::ordinaryBathtubBer(page, i);
      rowPosition[i] = static_cast<double>(i) * step;
    }
    points = kOrdinaryStoredPoints;
    shapePoints = static_cast<std::int32_t>(kOrdinaryStoredPoints);
  }

  if (measured_.isBathtubShapeValid(kHorizontal, hardware, shapePoints))
    measured_.cleanBathtubShape(kHorizontal, hardware, shapePoints);
  for (std::size_t i = 0; i < points; ++i) {
    time[i] = static_cast<double>(i) * step;
    ber[i] = rowBer[i];
  }
  if (!sixtyFourSteps) {
    // The closing crossing is not in the rows, so it is handed out as measured.
    const std::size_t last = scans::kOrdinaryBathtubPoints - 1;
    time[last] = static_cast<double>(last) * step;
    ber[last] = scans::ordinaryBathtubBer(page, last);
  }

  if (!measured_.isBathtubShapeValid(kHorizontal, hardware, shapePoints)) return 1;
  const bool written = writeBathtubFile(scans::kBathtubFilePrefix, hardware, std::span<const double>(time, points),
                                        std::span<const double>(ber, points));
  return written ? 1 : 0;
}

}  // namespace kxbert
