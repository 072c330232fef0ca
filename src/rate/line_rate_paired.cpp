// Line-rate configuration of the 79B boards, whose channels run in pairs
// (0 and 1, 2 and 3), each pair from its own clock chip, and of the 79Brv2's
// auxiliary clock source.
#include <utility>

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

// At 15 Gb/s or more the high-rate flag is 1; for example, 15.0 gives 1 and 14.9 gives 0.
constexpr double kPairHighRateGbps = 15.0;
constexpr unsigned kClockSettleMs = 100;
constexpr std::uint32_t kLargestCalibratedDivider = 165;
// Clock source 2 sends configure79Brv2 to the auxiliary synthesizer and is stored as each
// channel's source.
constexpr std::uint32_t kAuxiliaryClockSource = 2;

// The two channels of a pair, each with its rate; nothing for another pair.
std::optional<std::array<std::pair<std::uint32_t, double>, 2>> pairChannels(std::int32_t pair, double rateA,
                                                                           double rateB) {
  // rateA always goes to the pair's lower channel. Pair 0 gives {0 at rateA, 1 at rateB}; pair 1
  // gives {2, 3}.
  if (pair == 0) return std::array{std::pair{0u, rateA}, std::pair{1u, rateB}};
  if (pair == 1) return std::array{std::pair{2u, rateA}, std::pair{3u, rateB}};
  return std::nullopt;
}

}  // namespace

// Writes the caller's rate values with no calibration, band or lock check.
std::uint32_t RateControl::configure79B(std::int32_t pair, double rateA, double rateB, std::uint32_t clockSource,
                                        std::uint16_t rateValueA, std::uint16_t rateValueB) {
  // The select is written before the pair is checked, so an invalid pair still changes it.
  link_.registerWrite(static_cast<std::uint16_t>(clockSource), board::reg::kClockSourceSelect, 0);
  const auto channels = pairChannels(pair, rateA, rateB);
  if (!channels) return 0;
  // A failed clock load returns 0 after the select but before any rate is set.
  if (clockFiles_.loadSi5326DualRate(static_cast<std::uint16_t>(pair), state_.clockFileDirectory, rateA, rateB) == 0)
    return 0;

  const std::uint16_t rateValues[2] = {rateValueA, rateValueB};
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    const auto [channel, rate] = (*channels)[i];
    setRate(channel, rate, board::kSixtyFourPhaseSteps);
    const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::mapped).number);
    // highRateFlag is shared state overwritten per channel, so afterwards it holds the pair's
    // second channel's flag.
    state_.highRateFlag = rate >= kPairHighRateGbps ? 1 : 0;
    // Each write comes before the && so both channels are written even after a failure.
    ok = link_.registerWrite(block, board::reg::kRateOptions,
                             static_cast<std::uint16_t>(state_.highRateFlag << board::reg::kHighRateBit)) && ok;
    ok = link_.registerWrite(block, board::reg::kRate, rateValues[i]) && ok;
  }
  for (const auto& [channel, rate] : *channels) {
    ok = saveChannelRate(channel, rate, clockSource).ok() && ok;
  }
  // All four channels record the source, including the other pair's.
  for (std::uint32_t c = 0; c < 4; ++c) state_.clockSource[c] = static_cast<std::int32_t>(clockSource);
  return ok ? 1 : 0;
}

std::uint32_t RateControl::configure79Brv2(std::int32_t pair, double rateA, double rateB, std::uint32_t clockSource,
                                           std::uint32_t setting) {
  // The auxiliary path takes only rateA and applies it to all four channels; pair and rateB are
  // ignored.
  if (clockSource == kAuxiliaryClockSource) return configureFromAuxiliaryClock(rateA, setting);
  // Sources above 2 are refused before any register write.
  if (clockSource > 1) return 0;
  link_.registerWrite(static_cast<std::uint16_t>(clockSource), board::reg::kClockSourceSelect, 0);
  const auto channels = pairChannels(pair, rateA, rateB);
  if (!channels) return 0;
  if (clockFiles_.loadDualRateToBlock(static_cast<std::uint16_t>(pair), state_.clockFileDirectory, rateA, rateB) == 0) {
    return 0;
  }
  for (const auto& [channel, rate] : *channels) setRate(channel, rate, board::kSixtyFourPhaseSteps);

  platform::pauseMilliseconds(kClockSettleMs);
  bool ok = true;
  for (const auto& [channel, rate] : *channels) {
    const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::mapped).number);
    // Unlike the 1B path, each channel is calibrated on its own mapped block at its own rate.
    const std::uint32_t calibration = receiver_.readDividerCalibration(block, rate);
    const bool calibrated = calibration >= 1 && calibration <= kLargestCalibratedDivider;
    // With the paired bands, 4 Gb/s gives 32, 10 gives 66 and 20 gives 100.
    const auto divider = static_cast<std::uint16_t>(calibrated ? calibration : dividerBand(rate, DividerBands::paired));
    ok = writeRateWithLockCheck(block, divider) && ok;
  }
  for (const auto& [channel, rate] : *channels) {
    ok = saveChannelRate(channel, rate, clockSource).ok() && ok;
    // Only this pair's two channels record the source.
    state_.clockSource[channel] = static_cast<std::int32_t>(clockSource);
  }
  return ok ? 1 : 0;
}

std::uint32_t RateControl::configureFromAuxiliaryClock(double lineRate, std::uint32_t candidate) {
  // The auxiliary synthesizer's divider is the rate register's value.
  const auto setting = clockSource_.FindDividerSettings(lineRate, candidate);
  // With no divider setting found, nothing is written and 0 returns.
  if (!setting) return 0;
  const auto divider = static_cast<std::uint16_t>(setting->divider);
  // The select write passes 0 where the other paths pass the clock source.
  link_.registerWrite(0, board::reg::kClockSourceSelect, 0);
  for (std::uint32_t c = 0; c < 4; ++c) setRate(c, lineRate, board::kSixtyFourPhaseSteps);
  // The four channels share one budget of two rewrites.
  int rewritesLeft = lockRewritesPerChannel();
  bool ok = true;
  for (std::uint16_t block = 0; block < 4; ++block) ok = writeRateWithLockCheck(block, divider, rewritesLeft) && ok;
  // Kept as every other configuration keeps it, or a later connection finds
  // no rate: its scans would have no time axis. What the call returns stays
  // the lock's result.
  for (std::uint32_t c = 0; c < 4; ++c) {
    // The save result is discarded.
    static_cast<void>(saveChannelRate(c, lineRate, kAuxiliaryClockSource));
    state_.clockSource[c] = static_cast<std::int32_t>(kAuxiliaryClockSource);
  }
  return ok ? 1 : 0;
}

}  // namespace kxbert
