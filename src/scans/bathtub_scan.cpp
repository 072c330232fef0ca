// The horizontal bathtub of one channel: the board scans every phase step
// of a unit interval at the current threshold and hands over one page.
#include <array>
#include <span>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "signal/error_detector.h"
#include "measurements/bathtub_curve.h"
#include "measurements/measurements.h"
#include "scans/result_files.h"
#include "measurements/scan_pages.h"
#include "scans/scans.h"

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
  const double step = state_.phaseStep[hardware];
  const bool sixtyFourSteps = profile().sixtyFourPhaseSteps();
  auto& curve = measured_.bathtubCurve[hardware];
  curve = scans::decodeBathtub(page, sixtyFourSteps ? scans::BathtubPageKind::sixtyFourStep
                                                    : scans::BathtubPageKind::ordinary,
                               detector_.kept().berGate, step);
  auto& rowBer = measured_.bathtubBer[hardware];
  std::size_t points = 0;
  std::int32_t shapePoints = 0;
  if (sixtyFourSteps) {
    storeSixtyFourStepBathtub(hardware, curve.ber);
    points = scans::kSixtyFourStepBathtubPoints;
    shapePoints = kSixtyFourStepShapePoints;
  } else {
    auto& rowPosition = measured_.bathtubPosition[hardware];
    for (std::size_t i = 0; i < kOrdinaryStoredPoints; ++i) {
      rowBer[i] = curve.ber[i];
      rowPosition[i] = curve.points[i].positionPs;
    }
    points = kOrdinaryStoredPoints;
    shapePoints = static_cast<std::int32_t>(kOrdinaryStoredPoints);
  }

  const bool usable = measured_.isBathtubShapeValid(kHorizontal, hardware, shapePoints);
  if (usable) measured_.cleanBathtubShape(kHorizontal, hardware, shapePoints);
  for (std::size_t i = 0; i < points; ++i) {
    time[i] = curve.points[i].positionPs;
    ber[i] = rowBer[i];
  }
  if (!sixtyFourSteps) {
    // The closing crossing is not in the rows, so it is handed out as measured.
    const std::size_t last = scans::kOrdinaryBathtubPoints - 1;
    time[last] = curve.points[last].positionPs;
    ber[last] = curve.ber[last];
  }

  // The cleaned walls are judged again before they go to a file: cleaning
  // flattens the points it drops, which the check may count against them.
  if (!usable || !measured_.isBathtubShapeValid(kHorizontal, hardware, shapePoints)) return 1;
  const bool written = writeBathtubFile(scans::kBathtubFilePrefix, hardware, std::span<const double>(time, points),
                                        std::span<const double>(ber, points));
  return written ? 1 : 0;
}

}  // namespace kxbert
