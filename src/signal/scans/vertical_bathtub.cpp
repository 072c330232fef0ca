// The vertical bathtub: the board scans every decision threshold at the
// channel's current phase and hands over one page of 256 rows.
#include <span>

#include "board/board_models.h"
#include "instance/kxbert_api.h"
#include "signal/scans/eye_pages.h"
#include "signal/scans/result_files.h"
#include "signal/scans/scan_pages.h"

namespace kxbert {
namespace {

// The stored channel setting holding the eye's amplitude in mV.
constexpr std::uint8_t kEyeAmplitudeMonitor = 9;

}  // namespace

void KXBert_API::APIGetVBathTub(std::uint32_t channel, std::uint8_t setting, double* voltage, double* ber) {
  if (voltage == nullptr || ber == nullptr || channel >= kMaxChannels) return;
  APISetBERCounter(state_.berGate);
  const std::uint32_t hardware = servedBy9101Option(channel);
  if (APIPRBSVerfication(hardware) == 0) return;

  // The eye scale follows the monitored amplitude over the last eye's height;
  // an eye without height (or no amplitude) leaves the scale as it was.
  double monitorMv = 0.0;
  if (APIMonitor(static_cast<std::uint8_t>(hardware), kEyeAmplitudeMonitor, &monitorMv) != 0) {
    const std::int32_t heightRows = state_.eyeTopRow[hardware] - state_.eyeBottomRow[hardware];
    const auto scale = scans::eyeScaleOf(monitorMv, calibration_.attenuatorFactor(hardware), heightRows);
    if (scale) calibration_.eyeScale(hardware) = *scale;
  }

  scans::ScanPage page{};
  if (!link_.verticalScanRead(static_cast<std::uint8_t>(hardware), setting, page)) return;

  const bool sixtyFourSteps = profile().sixtyFourPhaseSteps();
  double rowStepMv = calibration_.eyeLevelStep();
  if (sixtyFourSteps) {
    APISetBERCounter(scans::kSixtyFourStepVerticalGate);
    rowStepMv = verticalStepMv(hardware, state_.lineRate[hardware]);
  }
  const std::span<double> berOut(ber, scans::kVerticalBathtubRows);
  scans::decodeVerticalBathtub(page, sixtyFourSteps, berOut);
  auto& rowBer = state_.verticalBathtubBer[hardware];
  auto& rowLevel = state_.verticalBathtubLevel[hardware];
  for (std::size_t row = 0; row < scans::kVerticalBathtubRows; ++row) {
    voltage[row] = static_cast<double>(row) * rowStepMv;
    rowBer[row] = ber[row];
    rowLevel[row] = voltage[row];
  }
  state_.verticalDualDiracValid[hardware] = false;
  writeBathtubFile(scans::kVerticalBathtubFilePrefix, hardware,
                   std::span<const double>(voltage, scans::kVerticalBathtubRows), berOut);
}

}  // namespace kxbert
