// The eye's width and height as the board measures them itself.
#include <cmath>

#include "board/board_models.h"
#include "instance/kxbert_api.h"
#include "signal/scans/eye_pages.h"

namespace kxbert {

std::uint32_t KXBert_API::APIFastDiamond(std::uint32_t channel, double* width, double* height) {
  if (width == nullptr || height == nullptr) return 0;
  const auto hardware = hardwareChannel(channel);
  if (!hardware) return 0;
  const double rate = state_.lineRate[*hardware];
  // Without a unit interval the width would be infinite.
  if (!(rate > 0.0) || !std::isfinite(rate)) return 0;

  const auto bank = static_cast<std::uint16_t>(*hardware);
  std::uint16_t diamond = 0;
  // After a capture the register answers the eye's size: high byte the
  // height in threshold steps, low byte the width in phase steps.
  const bool ok = link_.registerWrite(bank, scans::kEyeCaptureRegister, scans::kEyeCaptureTrigger) &&
                  link_.registerRead(bank, scans::kEyeCaptureRegister, diamond);
  if (!ok) return 0;
  const unsigned heightSteps = diamond >> 8;
  const unsigned widthSteps = diamond & 0xFF;

  const double unitIntervalPs = 1000.0 / rate;
  if (profile().sixtyFourPhaseSteps()) {
    double rowStepMv = verticalStepMv(*hardware, rate);
    if (profile().eyeRowIsHalfVerticalStep) rowStepMv /= 2.0;
    *height = heightSteps * rowStepMv;
    *width = widthSteps / static_cast<double>(board::kSixtyFourPhaseSteps + 1) * unitIntervalPs;
  } else {
    *height = heightSteps * calibration_.eyeLevelStep();
    *width = widthSteps / static_cast<double>(board::kPhaseStepsPerUnitInterval) * unitIntervalPs;
  }
  return 1;
}

}  // namespace kxbert
