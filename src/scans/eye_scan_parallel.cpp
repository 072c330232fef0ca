// The parallel eye scan: up to four channels at once, one column a call, the
// caller asking for columns 0, 1, 2, ... in turn. The 64-step boards measure
// each channel's eye scale once the last column is in.
#include <span>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/stored_setting.h"
#include "signal/error_detector.h"
#include "measurements/eye_pages.h"
#include "measurements/measurements.h"
#include "scans/scans.h"

namespace kxbert {
namespace {

// Each channel owns a block of this many entries of the caller's arrays.
constexpr std::size_t kOrdinaryChannelBlock = kEyeCells;
constexpr std::size_t kSixtyFourStepChannelBlock = scans::kSixtyFourStepEyeCells;

}  // namespace

std::uint32_t Scans::parallelEyeColumn(const std::uint32_t* mask, std::uint32_t column, double* time, double* voltage,
                                       double* ber) {
  if (mask == nullptr || time == nullptr || voltage == nullptr || ber == nullptr) return refuse();
  const bool sixtyFourSteps = profile().sixtyFourPhaseSteps();
  const std::size_t columns = sixtyFourSteps ? scans::kSixtyFourStepEyeColumns : scans::kOrdinaryEyeColumns;
  const std::size_t block = sixtyFourSteps ? kSixtyFourStepChannelBlock : kOrdinaryChannelBlock;
  // A column past the map would land past the page buffers and the map.
  if (column >= columns || column >= kParallelEyePages) return 0;

  if (column == 0) static_cast<void>(detector_.setBerGate(scans::kEyeScanGate));
  auto& buffers = measured_.buffers();
  bool allRead = true;
  for (std::uint32_t c = 0; c < kParallelEyeChannels; ++c) {
    if (mask[c] != 1) continue;
    auto& page = buffers.parallelPages[c][column];
    if (!link_.capturePageReadSingle(static_cast<std::uint8_t>(c), static_cast<std::uint16_t>(column), page)) {
      // An earlier scan's page must not pass for this column.
      allRead = false;
      continue;
    }
    const auto counts = scans::columnCounts(page);

    double rowStepMv = calibration_.eyeLevelStep();
    if (sixtyFourSteps) {
      // The map is laid out in rows until the last column measures the scale.
      double& eyeScale = calibration_.eyeScale(c);
      if (!measured_.eyeScaleBeforeParallelScan[c]) measured_.eyeScaleBeforeParallelScan[c] = eyeScale;
      eyeScale = 1.0;
      rowStepMv = detector_.verticalStepMv(c, state_.lineRate[c]);
    }
    auto& map = buffers.eyeBer[c];
    for (std::size_t row = 0; row < kEyeRows; ++row) {
      const std::size_t cell = row * columns + column;
      const std::size_t i = c * block + cell;
      time[i] = column * state_.phaseStep[c];
      voltage[i] = static_cast<double>(row) * rowStepMv;
      ber[i] = counts[row] / scans::kGatedCellBits;
      map[cell] = ber[i];
    }
    measured_.eyeCaptured[c] = true;
  }

  if (sixtyFourSteps && column == columns - 1) {
    for (std::uint32_t c = 0; c < kParallelEyeChannels; ++c) {
      if (mask[c] != 1) continue;
      double monitorMv = 0.0;
      std::optional<double> amplitudeMv;
      if (boardMemory_.storedSetting(c, StoredSetting::outputLevel, &monitorMv) != 0) amplitudeMv = monitorMv;
      const std::span<const double> berBlock(ber + c * block, block);
      const double before = measured_.eyeScaleBeforeParallelScan[c].value_or(calibration_.eyeScale(c));
      measured_.eyeScaleBeforeParallelScan[c].reset();
      const auto scale = measureEyeScale(c, amplitudeMv, berBlock, before);
      if (scale) scans::rescaleOpenCells(berBlock, *scale, std::span<double>(voltage + c * block, block));
    }
  }
  return allRead ? 1 : 0;
}

}  // namespace kxbert
