// The single-channel eye scan of the 64-step boards (7883, 9775, 9101): the
// board captures when its first page is asked for and hands over one phase
// step a page; the open rows of the map give the channel's eye scale.
#include <optional>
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

// The stored channel setting holding the eye's amplitude in mV.

}  // namespace

std::uint32_t Scans::getSixtyFourStepEye(std::uint32_t hardware, double* time, double* voltage, double* ber) {
  double monitorMv = 0.0;
  const bool monitorRead = boardMemory_.storedSetting(hardware, StoredSetting::outputLevel, &monitorMv) != 0;
  static_cast<void>(detector_.setBerGate(scans::kEyeScanGate));

  auto& buffers = measured_.buffers();
  const std::span<const scans::CapturePage> pages(buffers.captureArea.data(), scans::kSixtyFourStepEyeColumns);
  const bool pagesRead = link_.capturePageRead(
      static_cast<std::uint8_t>(hardware), static_cast<std::uint16_t>(pages.size()),
      std::span<std::uint8_t>(buffers.captureArea.front().data(), pages.size() * link::kReplyLength));
  const std::span<double> timeOut(time, scans::kSixtyFourStepEyeCells);
  const std::span<double> voltageOut(voltage, scans::kSixtyFourStepEyeCells);
  const std::span<double> berOut(ber, scans::kSixtyFourStepEyeCells);
  auto& map = buffers.eyeBer[hardware];
  if (!pagesRead) {
    // Pages of an earlier capture must not pass for this one.
    std::fill(berOut.begin(), berOut.end(), scans::kUnmeasuredBer);
    map.fill(scans::kUnmeasuredBer);
    return 0;
  }

  double& eyeScale = calibration_.eyeScale(hardware);
  const double scaleBeforeScan = eyeScale;
  // A parallel scan left unfinished no longer has a scale to restore.
  measured_.eyeScaleBeforeParallelScan[hardware].reset();
  // The map is laid out in rows (on 9775 and 9101 the vertical step is this scale).
  eyeScale = 1.0;
  const double rowStepMv = detector_.verticalStepMv(hardware, state_.lineRate[hardware]);
  scans::laySixtyFourStepEye(pages, state_.phaseStep[hardware], rowStepMv, {timeOut, voltageOut, berOut});

  // With connection status 0 the monitored amplitude is half the eye's.
  std::optional<double> amplitudeMv;
  if (monitorRead) amplitudeMv = state_.rxConnectionStatus[hardware] == 0 ? 2 * monitorMv : monitorMv;
  const auto scale = measureEyeScale(hardware, amplitudeMv, berOut, scaleBeforeScan);
  if (scale && profile().measuresOwnVerticalStep) scans::rescaleOpenCells(berOut, *scale, voltageOut);
  std::copy(berOut.begin(), berOut.end(), map.begin());
  completeEyeScan(hardware, time, voltage, ber, scans::kSixtyFourStepEyeCells);
  return 1;
}

}  // namespace kxbert
