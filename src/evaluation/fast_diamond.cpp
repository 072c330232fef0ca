// The eye's width and height as the board measures them itself.
#include <cmath>

#include "evaluation/analysis.h"
#include "core/board_models.h"
#include "signal/error_detector.h"
#include "measurements/eye_pages.h"
#include "measurements/measurements.h"

namespace kxbert {

// Writing the capture trigger and reading the same register back yields one word holding both
// height and width in steps. A failed write skips the read, and either failure returns 0 with the
// outputs untouched.
std::uint32_t Analysis::fastDiamond(std::uint32_t channel, double* width, double* height) {
  if (width == nullptr || height == nullptr) return refuse();
  const auto hardware = resolve(channel, ChannelRule::fullResolution);
  if (!hardware) return 0;
  const double rate = state_.lineRate[hardware->number];
  // Without a unit interval the width would be infinite.
  if (!(rate > 0.0) || !std::isfinite(rate)) return 0;

  // The channel's block number also serves as the register bank.
  const auto bank = static_cast<std::uint16_t>(hardware->number);
  std::uint16_t diamond = 0;
  const bool ok = link_.registerWrite(bank, scans::kEyeCaptureRegister, scans::kEyeCaptureTrigger) &&
                  link_.registerRead(bank, scans::kEyeCaptureRegister, diamond);
  if (!ok) return 0;
  const unsigned heightSteps = scans::EyeHeightSteps::get(diamond);
  const unsigned widthSteps = scans::EyeWidthSteps::get(diamond);

  const double unitIntervalPs = 1000.0 / rate;
  // Width is the fraction of a unit interval in phase steps. At 10 Gb/s the unit interval is 100
  // ps, so 32 steps out of kPhaseStepsPerUnitInterval of 64 would be 50 ps. Sixty-four-step boards
  // divide by one more than their step count.
  if (profile().sixtyFourPhaseSteps()) {
    double rowStepMv = detector_.verticalStepMv(hardware->number, rate);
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
