// Line-rate configuration shared by the board families, and the general,
// evaluation-board, VCO-calibration and option-word variants.
//
// A rate is taken over only once the clock plan for it has been programmed:
// a board whose clock plan failed keeps running at its previous rate, and so
// do the instance's rate and phase step.
#include <algorithm>
#include <array>
#include <cmath>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/line_rate_registers.h"
#include "rate/rate_control.h"
#include "core/rate_values.h"
#include "core/stored_setting.h"
#include "clock/clock_files.h"
#include "platform/pause.h"
#include "rx/receiver.h"

namespace kxbert {
namespace {

// At or above this rate the high-rate flag is set and shifted into the rate options register.
constexpr double kHighRateGbps = 20.0;
// Rates at or above this restore the from-fifteen DFE value; the eye level step compares strictly,
// so exactly 15 Gb/s gets the slower step.
constexpr double kEqualizerSplitGbps = 15.0;
constexpr double kEyeLevelStepFastMv = 1.73;
constexpr double kEyeLevelStepMv = 1.5;

// Rates the evaluation boards know, in order of their rate code (1 to 9).
constexpr std::array<double, 9> kEvaluationRateCodes{10.3125,  12.16512, 14.025, 14.0625, 24.33024,
                                                     25.78125, 25.9524,  28.03,  28.05};
// Rates the 7279 evaluation board of revision 1 accepts.
constexpr std::array<double, 10> kEvaluationRevision1Rates{8.5,      10.3125, 12.16512, 14.025, 14.0625,
                                                           24.33024, 25.78125, 27.9524, 28.03,  28.05};

// Returns the 1-based table position by exact comparison, so 14.025 gives 3 and any unlisted rate
// gives 0, which configure79Evb then uses as the block.
std::uint16_t evaluationRateCode(double rate) {
  for (std::size_t i = 0; i < kEvaluationRateCodes.size(); ++i) {
    if (rate == kEvaluationRateCodes[i]) return static_cast<std::uint16_t>(i + 1);
  }
  return 0;
}

}  // namespace

// Truncates toward zero and keeps the low 16 bits, so 25.78125 stores low byte 25 and high byte 0;
// a non-finite or huge rate stores 0.
std::uint32_t RateControl::saveLineRateToBoard(std::uint16_t block, double lineRate) {
  // The firmware keeps the whole gigabits only.
  const bool representable = std::isfinite(lineRate) && std::fabs(lineRate) < 1e9;
  const auto whole = static_cast<std::uint16_t>(representable ? static_cast<std::int64_t>(lineRate) & 0xFFFF : 0);
  link_.registerWrite(block, board::reg::kFirmwareRateLow, whole & 0xFF);
  // Only the high-byte write decides the result.
  const bool ok = link_.registerWrite(block, board::reg::kFirmwareRateHigh, whole >> 8);
  return ok ? 1 : 0;
}

// The rate and source are kept in board memory first, whatever the firmware write does afterwards.
Result RateControl::saveChannelRate(std::uint32_t channel, double lineRate, double clockSource) {
  boardMemory_.keepSetting(channel, StoredSetting::lineRate, lineRate);
  boardMemory_.keepSetting(channel, StoredSetting::clockSource, clockSource);
  // What counts is that the firmware took the rate; the stored copies are
  // what a restore replays.
  return board_.linkResult(saveLineRateToBoard(static_cast<std::uint16_t>(channel), lineRate) != 0);
}

// Changes instance state only; nothing is written to the board.
void RateControl::setRate(std::uint32_t channel, double lineRate, int phaseStepsPerUnitInterval) {
  state_.lineRate[channel] = lineRate;
  state_.phaseStep[channel] = board::unitIntervalStepPs(lineRate, phaseStepsPerUnitInterval);
}

// A stored DFE value outside 0 to 15 leaves that channel's equalizer as it is; an accepted value
// is truncated, so 7.9 sets 7.
void RateControl::restoreEqualizers(double lineRate, std::uint32_t channels) {
  const StoredSetting setting =
      lineRate >= kEqualizerSplitGbps ? StoredSetting::dfeFromFifteen : StoredSetting::dfeBelowFifteen;
  for (std::uint32_t c = 0; c < channels; ++c) {
    double dfe = 0.0;
    static_cast<void>(boardMemory_.storedSetting(c, setting, &dfe));
    if (dfe >= 0.0 && dfe <= 15.0) {
      static_cast<void>(receiver_.enableDfe(c, 1));
      static_cast<void>(receiver_.setDfeValue(c, static_cast<std::int32_t>(dfe)));
    }
  }
}

// Each channel is saved at its own current lineRate entry, so channels the caller did not set keep
// their previous rates; the equalizer band and eye step follow the lineRate argument.
void RateControl::settleEveryChannel(double lineRate, std::uint32_t clockSource) {
  // All eight channels keep what the board now runs: the stored rate and
  // source, the phase step, the equalizer of the rate's band.
  for (std::uint32_t c = 0; c < kMaxChannels; ++c)
    static_cast<void>(saveChannelRate(c, state_.lineRate[c], clockSource));
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) setRate(c, state_.lineRate[c], board::kPhaseStepsPerUnitInterval);
  restoreEqualizers(lineRate, kMaxChannels);
  state_.clockSource.fill(static_cast<std::int32_t>(clockSource));
  setEyeLevelStep(lineRate);
}

void RateControl::setEyeLevelStep(double lineRate) {
  calibration_.eyeLevelStep() = lineRate > kEqualizerSplitGbps ? kEyeLevelStepFastMv : kEyeLevelStepMv;
}

std::uint32_t RateControl::configure(double lineRate, std::uint32_t clockSource) {
  const auto sourceBlock = static_cast<std::uint16_t>(clockSource);
  // On the jitter clock path, which is clock source 2 on boards that have it, no clock file is
  // loaded and the rate is taken over without a plan.
  const bool jitterClockPath = profile().hasJitterClockPath(state_.revisionRecord) && clockSource == 2;
  if (jitterClockPath) {
    link_.registerWrite(0, board::reg::kJitterClockPath, 1);
  } else {
    // The clock source number doubles as the block, so source 1 clears the selection on block 1.
    link_.registerWrite(sourceBlock, board::reg::kClockSourceSelect, 0);
    link_.registerWrite(0, board::reg::kJitterClockPath, 0);
    const std::uint32_t planned = profile().generalRateFromOutputSelectPlan
                                      ? clockFiles_.loadWithOutputSelect(state_.clockFileDirectory, lineRate)
                                      : clockFiles_.loadSi5326(state_.clockFileDirectory, lineRate);
    if (planned == 0) return 0;
  }
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) state_.lineRate[c] = lineRate;

  // For example, 25.78125 Gb/s sets the flag and 10.3125 clears it; every other option bit is
  // written as 0.
  state_.highRateFlag = state_.lineRate[0] >= kHighRateGbps ? 1 : 0;
  link_.registerWrite(0, board::reg::kRateOptions, static_cast<std::uint16_t>(state_.highRateFlag << board::reg::kHighRateBit));

  bool rateWritten = false;
  // Output-select boards receive the rate in Mb/s, the others the value 1; where block 1 also
  // takes it, only block 1's write decides rateWritten.
  if (profile().generalRateFromOutputSelectPlan) {
    rateWritten = link_.registerWrite(0, board::reg::kRate, rateMbps(lineRate));
    if (profile().generalRateAlsoOnBlock1) rateWritten = link_.registerWrite(1, board::reg::kRate, rateMbps(lineRate));
  } else {
    rateWritten = link_.registerWrite(0, board::reg::kRate, 1);
  }

  // Settling runs even when the rate register write failed; only the return value reflects the
  // failure.
  settleEveryChannel(lineRate, clockSource);
  return rateWritten ? 1 : 0;
}

std::uint32_t RateControl::configure79Evb(double lineRate, std::uint32_t clockSource) {
  const auto sourceBlock = static_cast<std::uint16_t>(clockSource);
  link_.registerWrite(sourceBlock, board::reg::kClockSourceSelect, 0);
  constexpr std::uint32_t kEvaluationChannels = 4;

  // Revision 1 boards of models with this option load an Si5326 plan and accept only the listed
  // rates.
  if (profile().evaluationRevisionOneRates && state_.evbRevision == 1) {
    if (clockFiles_.loadSi5326(state_.clockFileDirectory, lineRate) == 0) return 0;
    for (std::uint32_t c = 0; c < kEvaluationChannels; ++c) state_.lineRate[c] = lineRate;
    state_.highRateFlag = lineRate >= kHighRateGbps ? 1 : 0;
    // Sets option bit 0 in addition to the high-rate bit.
    link_.registerWrite(0, board::reg::kRateOptions,
                        static_cast<std::uint16_t>(state_.highRateFlag << board::reg::kHighRateBit | 1));
    bool known = false;
    for (double rate : kEvaluationRevision1Rates) known = known || rate == lineRate;
    // The rate list is checked after the plan, the channel rates and the options are already
    // applied, so an unlisted rate returns 0 with those changes in place.
    if (!known) return 0;
    const bool rateWritten = link_.registerWrite(0, board::reg::kRate, 1);
    // Settles all eight channels, though only the first four rates were set just above.
    settleEveryChannel(lineRate, clockSource);
    return rateWritten ? 1 : 0;
  }

  // The other evaluation boards take no clock plan: the rate code selects
  // the block whose rate register is set.
  for (std::uint32_t c = 0; c < kEvaluationChannels; ++c) state_.lineRate[c] = lineRate;
  // For example, 25.78125 Gb/s has code 6, so the rate register of block 6 gets 1.
  const bool rateWritten = link_.registerWrite(evaluationRateCode(lineRate), board::reg::kRate, 1);
  for (std::uint32_t c = 0; c < kEvaluationChannels; ++c) {
    static_cast<void>(saveChannelRate(c, lineRate, clockSource));
    setRate(c, lineRate, board::kPhaseStepsPerUnitInterval);
    state_.clockSource[c] = static_cast<std::int32_t>(clockSource);
  }
  restoreEqualizers(lineRate, kEvaluationChannels);
  setEyeLevelStep(lineRate);
  return rateWritten ? 1 : 0;
}

// Stores clock source 0 for every channel and writes the rate to the caller's block;
// state_.clockSource, the equalizers and the eye step are left as they are.
std::uint32_t RateControl::configureVcoCalibration(double lineRate, std::uint16_t block) {
  if (clockFiles_.loadWithOutputSelect(state_.clockFileDirectory, lineRate) == 0) return 0;
  const bool rateWritten = link_.registerWrite(block, board::reg::kRate, rateMbps(lineRate));
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
    static_cast<void>(saveChannelRate(c, lineRate, 0.0));
    setRate(c, lineRate, board::kPhaseStepsPerUnitInterval);
  }
  return rateWritten ? 1 : 0;
}

std::uint32_t RateControl::configure04(double lineRate, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                                       std::uint32_t a4, std::uint32_t clockSource, std::uint32_t a6,
                                       std::uint32_t a7) {
  link_.registerWrite(static_cast<std::uint16_t>(clockSource), board::reg::kClockSourceSelect, 0);
  link_.registerWrite(0, board::reg::kClockOutput, clockSource == 1 ? 0 : 1);
  // The mid-rate bit covers 9.4 to 15 Gb/s inclusive, so 10.3125 sets it and 25.78125 does not.
  const std::uint32_t midRate = lineRate >= 9.4 && lineRate <= 15.0 ? 1 : 0;
  // Option bits 0 to 6 hold a1, a6, a3, a2, midRate, a4 and a7; the arguments are not masked, so
  // a3 of 3 sets bits 2 and 3.
  const std::uint32_t options = a1 | a6 << 1 | a3 << 2 | a2 << 3 | midRate << 4 | a4 << 5 | a7 << 6;
  link_.registerWrite(0, board::reg::kRateOptions, static_cast<std::uint16_t>(options));
  state_.lineModeBit5 = static_cast<std::int32_t>(a4);

  // The options and the line mode are already written when the clock file loads; a failed load
  // returns 0 with them in place but the rates unchanged.
  if (clockFiles_.loadToEnd(state_.clockFileDirectory, lineRate) == 0) return 0;
  // The channel count is clamped to 0 to 8, so a negative count updates no channel.
  const auto channels = static_cast<std::uint32_t>(std::clamp(state_.channelCount, 0, 8));
  for (std::uint32_t c = 0; c < channels; ++c) state_.lineRate[c] = lineRate;
  const bool rateWritten = link_.registerWrite(0, board::reg::kRate, 1);

  for (std::uint32_t c = 0; c < channels; ++c) {
    static_cast<void>(saveChannelRate(c, lineRate, clockSource));
    // Each line-mode argument is kept per channel next to its rate, so a restore can replay it.
    boardMemory_.keepSetting(c, StoredSetting::lineModeA3, a3);
    boardMemory_.keepSetting(c, StoredSetting::lineModeA2, a2);
    boardMemory_.keepSetting(c, StoredSetting::lineModeA4, a4);
    boardMemory_.keepSetting(c, StoredSetting::lineModeA1, a1);
    boardMemory_.keepSetting(c, StoredSetting::lineModeA7, a7);
    state_.lineModeFlag[c] = static_cast<std::int32_t>(a1);
    state_.clockSource[c] = static_cast<std::int32_t>(clockSource);
  }
  return rateWritten ? 1 : 0;
}

}  // namespace kxbert
