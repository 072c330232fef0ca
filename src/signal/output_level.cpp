// Output amplitude: millivolts to the hardware step through the channel's
// calibration rows, the CML output driver that selects among them, and the
// 727b's high-voltage amplifier.
#include <algorithm>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "signal/amplitude_conversion.h"
#include "signal/register_values.h"
#include "signal/transmitter.h"
#include "signal/transmitter_registers.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

// The 727b's high-voltage amplifier takes its high-rate calibration from this rate on.
constexpr double kHvHighRateGbps = 18.6;

// The CML driver settings step by 50 mV from 50.
constexpr std::int64_t kCmlDriverStepMv = 50;

}  // namespace

std::int64_t Transmitter::amplitudeStep(bool highRate, std::uint32_t hardware, double amplitudeMv) {
  if (hardware >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const board::BoardProfile& model = profile();
  if (model.driverSetTableBase != 0) {
    const std::size_t set =
        amplitude::driverSet(kept_.cmlDriverSetting[hardware], highRate, state_.lineModeFlag[hardware]);
    return amplitude::truncatedStep(amplitude::quadratic(calibration_.driverSet(hardware, set), amplitudeMv));
  }
  const amplitude::Row row =
      highRate ? calibration_.highRateAmplitude(hardware) : calibration_.lowRateAmplitude(hardware);
  if (model.amplitudeConversion == board::AmplitudeConversion::byCleanJitRevision) {
    const bool quadratic = model.hasCleanJitRv2Revision(state_.revisionRecord, {0, 2, 3});
    return amplitude::truncatedStep(quadratic ? amplitude::quadratic(row, amplitudeMv)
                                              : amplitude::quartic(row, amplitudeMv));
  }
  if (model.amplitudeConversion == board::AmplitudeConversion::quadratic) {
    return amplitude::truncatedStep(amplitude::quadratic(row, amplitudeMv));
  }
  // The breakpoints always come from the channel's own row: a row further
  // along would belong to another table, or to no channel at all.
  if (amplitude::isBreakpointRow(row)) return amplitude::truncatedStep(amplitude::percentStep(row, amplitudeMv));
  return amplitude::truncatedStep(amplitude::quartic(row, amplitudeMv));
}

std::uint32_t Transmitter::setOutputLevel(std::uint32_t channel, double amplitudeMv) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  boardMemory_.keepSetting(channel, StoredSetting::outputLevel, amplitudeMv);
  const std::uint32_t hardware = blockOf(channel, ChannelRule::mapped).number;
  if (hardware >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const board::BoardProfile& model = profile();
  const bool highRate = state_.lineRate[hardware] >= model.highRateAmplitudeFromGbps;
  const std::int64_t converted = amplitudeStep(highRate, hardware, amplitudeMv);
  const auto block = static_cast<std::uint16_t>(hardware);

  using board::AmplitudeStepPath;
  const AmplitudeStepPath path = model.amplitudeStepPath;
  const auto& revisions = state_.revisionRecord;
  if (path == AmplitudeStepPath::byCleanJitRevision && model.hasCleanJitRv2Revision(revisions, {2, 3})) {
    const auto value = static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(converted, 0, transmitter::kMaxEqualizerAmplitude));
    return flag(receiver_.writeEqualizerRegister(block, transmitter::kEqualizerAmplitude, value) != 0);
  }
  const std::int64_t step = std::max<std::int64_t>(converted, 0);
  // The 7883 without the high-voltage option sets its amplitude in the equalizer, in millivolts.
  if (path == AmplitudeStepPath::equalizerUnlessHv && revisions[Revision::eqlHvRevision] != 2) {
    const auto value = static_cast<std::uint16_t>(signal::integerPart(amplitudeMv) & transmitter::kMaxEqualizerAmplitude);
    return flag(receiver_.writeEqualizerRegister(block, transmitter::kEqualizerAmplitude, value) != 0);
  }
  const bool inBlock = path == AmplitudeStepPath::channelBlock || path == AmplitudeStepPath::equalizerUnlessHv ||
                       (path == AmplitudeStepPath::channelBlockButLast && hardware != 3) ||
                       (path == AmplitudeStepPath::byCleanJitRevision && model.hasCleanJitRv2Revision(revisions, {0}));
  if (inBlock) {
    return flag(link_.registerWrite(block, transmitter::kAmplitudeStep, signal::registerWordOf(step)));
  }
  // The other models set the amplitude through their modulator's amplitude path.
  if (stressors_.enableAm(hardware, 1) == 0) return flag(false);
  const auto wideStep = static_cast<std::uint16_t>(std::min<std::int64_t>(step, transmitter::kMaxWideAmplitudeStep));
  const auto wideBlock = static_cast<std::uint16_t>(blockOf(hardware, ChannelRule::option7126Only).number);
  return flag(link_.registerWrite(wideBlock, transmitter::kWideAmplitudeStep, wideStep));
}

std::uint32_t Transmitter::setCmlDriver(std::uint32_t channel, double drive) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const std::uint32_t saved = boardMemory_.writeStoredSetting(channel, StoredSetting::cmlOutputDriver, drive);
  const std::uint32_t hardware = blockOf(channel, ChannelRule::mapped).number;
  if (hardware >= kMaxChannels) return refuse(Failure::noSuchChannel);
  // Only the models with driver-set amplitude tables have a CML driver; on
  // the others saving the value is all there is to do.
  if (profile().driverSetTableBase == 0) return saved;
  const std::int64_t setting = signal::integerPart(drive) * kCmlDriverStepMv + kCmlDriverStepMv;
  kept_.cmlDriverSetting[hardware] = static_cast<std::uint32_t>(setting);
  return flag(link_.registerWrite(static_cast<std::uint16_t>(hardware), transmitter::kCmlOutputDriver,
                                  signal::registerWordOf(setting)));
}

std::uint32_t Transmitter::setHvAmplitude(double amplitudeMv, double value2, double value3) {
  using transmitter::kHvChannel;
  if (!link_.registerWrite(kHvChannel, transmitter::kAmplitudeStep, transmitter::kHvChannelAmplitudeStep)) {
    return flag(false);
  }
  boardMemory_.keepSetting(kHvChannel, StoredSetting::outputLevel, amplitudeMv);
  const bool highRate = state_.lineRate[kHvChannel] >= kHvHighRateGbps;
  const std::int64_t step = amplitudeStep(highRate, kHvChannel, amplitudeMv);
  // All three settings must reach the amplifier for the amplitude to hold.
  const bool ok = link_.registerWrite(0, transmitter::kHvAmplitudeStep, signal::registerWordOf(step)) &&
                  link_.registerWrite(0, transmitter::kHvValue2, signal::registerWordOf(value2)) &&
                  link_.registerWrite(0, transmitter::kHvValue3, signal::registerWordOf(value3));
  if (!ok) return flag(false);
  boardMemory_.keepSetting(0, StoredSetting::outputLevel, static_cast<double>(signal::integerPart(amplitudeMv)));
  return flag(true);
}

}  // namespace kxbert
