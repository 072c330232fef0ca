// The vertical bathtub: the board scans every decision threshold at the
// channel's current phase and hands over one page of 256 rows.
#include <algorithm>
#include <span>
#include <utility>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/stored_setting.h"
#include "signal/error_detector.h"
#include "measurements/bathtub_curve.h"
#include "measurements/eye_pages.h"
#include "measurements/measurements.h"
#include "scans/result_files.h"
#include "measurements/scan_pages.h"
#include "scans/scans.h"

namespace kxbert {
namespace {

// The stored channel setting holding the eye's amplitude in mV.

}  // namespace

void Scans::verticalBathtub(std::uint32_t channel, std::uint8_t setting, double* voltage, double* ber) {
  if (voltage == nullptr || ber == nullptr || channel >= kMaxChannels) return;
  static_cast<void>(detector_.setBerGate(detector_.kept().berGate));
  const std::uint32_t hardware = blockOf(channel, ChannelRule::option9101Only).number;
  if (detector_.verifyPattern(hardware) == 0) return;

  // The eye scale follows the monitored amplitude over the last eye's height;
  // an eye without height (or no amplitude) leaves the scale as it was.
  double monitorMv = 0.0;
  if (boardMemory_.storedSetting(hardware, StoredSetting::outputLevel, &monitorMv) != 0) {
    const std::int32_t heightRows = measured_.eyeTopRow[hardware] - measured_.eyeBottomRow[hardware];
    const auto scale = scans::eyeScaleOf(monitorMv, calibration_.attenuatorFactor(hardware), heightRows);
    if (scale) calibration_.eyeScale(hardware) = *scale;
  }

  scans::ScanPage page{};
  if (!link_.verticalScanRead(static_cast<std::uint8_t>(hardware), setting, page)) return;

  const bool sixtyFourSteps = profile().sixtyFourPhaseSteps();
  double rowStepMv = calibration_.eyeLevelStep();
  if (sixtyFourSteps) {
    static_cast<void>(detector_.setBerGate(scans::kSixtyFourStepVerticalGate));
    rowStepMv = detector_.verticalStepMv(hardware, state_.lineRate[hardware]);
  }
  const std::span<double> berOut(ber, scans::kVerticalBathtubRows);
  auto curve = scans::decodeVerticalBathtubCurve(page, sixtyFourSteps, rowStepMv);
  std::copy(curve.ber.begin(), curve.ber.end(), berOut.begin());
  measured_.verticalBathtubCurve[hardware] = std::move(curve);
  auto& rowBer = measured_.verticalBathtubBer[hardware];
  auto& rowLevel = measured_.verticalBathtubLevel[hardware];
  for (std::size_t row = 0; row < scans::kVerticalBathtubRows; ++row) {
    voltage[row] = static_cast<double>(row) * rowStepMv;
    rowBer[row] = ber[row];
    rowLevel[row] = voltage[row];
  }
  measured_.verticalDualDiracValid[hardware] = false;
  static_cast<void>(writeBathtubFile(scans::kVerticalBathtubFilePrefix, hardware,
                                     std::span<const double>(voltage, scans::kVerticalBathtubRows), berOut));
}

}  // namespace kxbert
