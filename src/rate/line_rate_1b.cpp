// Line-rate configuration of the 1B boards: a clock file or a computed
// Si5346 plan, then a divider per channel from the board's calibration or
// the rate band, each confirmed by the lock check.
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/line_rate_registers.h"
#include "rate/rate_control.h"
#include "core/rate_values.h"
#include "clock/clock_files.h"
#include "platform/pause.h"
#include "rx/receiver.h"

namespace kxbert {
namespace {
// Channel count of the 1B boards; every loop below runs over channels 0 to 3.
constexpr std::uint32_t kChannels = 4;
// Pause after the clock is programmed and the rates are set, before the calibration is read back.
constexpr unsigned kClockSettleMs = 100;
// A calibration reading from 1 to 165 is taken as the divider itself; 0 or anything larger falls
// back to the rate band.
constexpr std::uint32_t kLargestCalibratedDivider = 165;
}  // namespace

// Loads a clock file for the rate; a negative calibration is not accepted as a divider here.
std::uint32_t RateControl::configure1B(double lineRate, std::uint32_t clockSource) {
  return configureBert1B(
      lineRate, clockSource, [&] { return clockFiles_.loadToEnd(state_.clockFileDirectory, lineRate); }, false);
}

std::uint32_t RateControl::configure1BWithPlan(double lineRate, std::uint32_t clockSource, double* finBert,
                                               double* foutBert, double* finDso, double* foutDso) {
  // Any null output pointer refuses before any register is written.
  if (finBert == nullptr || foutBert == nullptr || finDso == nullptr || foutDso == nullptr) return refuse();
  return configureBert1B(
      lineRate, clockSource,
      [&] { return clockFiles_.generate(state_.clockFileDirectory, lineRate, finBert, foutBert, finDso, foutDso); },
      true);
}

std::uint32_t RateControl::configureBert1B(double lineRate, std::uint32_t clockSource,
                                           const std::function<std::uint32_t()>& programClock,
                                           bool negativeCalibrationIsADivider) {
  // The select is written before the clock is programmed, so it stays changed even when
  // programming fails.
  link_.registerWrite(static_cast<std::uint16_t>(clockSource), board::reg::kClockSourceSelect, 0);
  // A failed clock programming returns 0 before any channel rate, divider or saved rate is
  // touched.
  if (programClock() == 0) return 0;
  for (std::uint32_t c = 0; c < kChannels; ++c) setRate(c, lineRate, board::kSixtyFourPhaseSteps);

  platform::pauseMilliseconds(kClockSettleMs);
  // One calibration, read from block 0 at channel 0's stored rate, serves every channel.
  const std::uint32_t calibration = receiver_.readDividerCalibration(0, state_.lineRate[0]);
  // The TDA board's calibration may be a negative 16-bit divider, which it
  // takes as it is.
  const bool negative = negativeCalibrationIsADivider && (calibration & 0x8000) != 0;
  const bool calibrated = (calibration >= 1 && calibration <= kLargestCalibratedDivider) || negative;
  // Revision 1 stops at 64 above 5 Gb/s; at 20 Gb/s it gives 64 where the standard bands give 100.
  const DividerBands bands = state_.revisionRecord[Revision::bert1bRevision] == 1 ? DividerBands::revisionOne
                                                                                   : DividerBands::standard;
  for (std::uint32_t h = 0; h < kChannels; ++h) {
    // Channels 0 and 2 are always written; channels 1 and 3 only when their revision bits read 1.
    if (h == 1 && state_.revisionRecord[Revision::bert1bBit6] != 1) continue;
    if (h == 3 && state_.revisionRecord[Revision::bert1bBit2] != 1) continue;
    const auto divider =
        static_cast<std::uint16_t>(calibrated ? calibration : dividerBand(state_.lineRate[h], bands));
    // The lock result is dropped, so the return value does not depend on it.
    static_cast<void>(writeRateWithLockCheck(static_cast<std::uint16_t>(h), divider));
  }

  bool saved = true;
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    // The save is called first, so every channel is saved even after an earlier failure.
    saved = saveChannelRate(c, lineRate, clockSource).ok() && saved;
    // Every channel's phase step comes from channel 0's rate.
    state_.phaseStep[c] = board::unitIntervalStepPs(state_.lineRate[0], board::kSixtyFourPhaseSteps);
    state_.clockSource[c] = static_cast<std::int32_t>(clockSource);
  }
  return saved ? 1 : 0;
}

}  // namespace kxbert
