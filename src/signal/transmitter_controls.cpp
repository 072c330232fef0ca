// Transmitter output controls besides the amplitude: error insertion, inner
// eye level, emphasis, phase skew, the attenuator correction and the enables.
#include <cmath>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "signal/register_values.h"
#include "signal/transmitter.h"
#include "signal/transmitter_registers.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

// The optimal skew: on the 5897 with jitter board revision 12 (the profile
// knows which), and on every other board.
constexpr double kOptimizedSkewRevision12 = 0.22;
constexpr double kOptimizedSkew = 0.65;

// Only exactly 1 turns the enable on. Any other value, such as 2 or 255, writes 0.
std::uint16_t enableValue(std::uint8_t enable) { return enable == 1 ? 1 : 0; }

}  // namespace

std::uint32_t Transmitter::setErrorInsertion(std::uint32_t channel, std::uint16_t mode) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  // Both the stored setting and the register write use the block chosen by the 7126 rule, not the
  // caller's channel number.
  const std::uint32_t served = blockOf(channel, ChannelRule::option7126Only).number;
  boardMemory_.keepSetting(served, StoredSetting::errorInsertionMode, mode);
  return flag(link_.registerWrite(static_cast<std::uint16_t>(served), transmitter::kErrorInsertionMode, mode));
}

std::uint32_t Transmitter::setInnerEyeLevel(std::uint32_t channel, std::int32_t level) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  // No channel mapping is applied. A negative level is written as its low 16 bits, so -1 becomes
  // 0xFFFF.
  boardMemory_.keepSetting(channel, StoredSetting::innerEyeLevel, level);
  return flag(link_.registerWrite(static_cast<std::uint16_t>(channel), transmitter::kInnerEyeLevel,
                                  static_cast<std::uint16_t>(level)));
}

std::uint32_t Transmitter::setPreEmphasis(std::uint32_t channel, std::int32_t percent) {
  return writeEmphasis(channel, percent, StoredSetting::preEmphasis, transmitter::kPreEmphasis);
}

std::uint32_t Transmitter::setPostEmphasis(std::uint32_t channel, std::int32_t percent) {
  return writeEmphasis(channel, percent, StoredSetting::postEmphasis, transmitter::kPostEmphasis);
}

std::uint32_t Transmitter::writeEmphasis(std::uint32_t channel, std::int32_t percent, StoredSetting setting,
                                         std::uint16_t reg) {
  // Both 0 and kMaxEmphasisPercent are allowed. Unlike the other setters, a refusal here names no
  // failure.
  if (percent < 0 || percent > transmitter::kMaxEmphasisPercent || channel >= kMaxChannels) return refuse();
  const std::uint32_t hardware = blockOf(channel, ChannelRule::mapped).number;
  boardMemory_.keepSetting(hardware, setting, percent);
  // The value is stored under the mapped channel number but written to the block from
  // mappedThen7126Option, and the two numbers can differ.
  const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::mappedThen7126Option).number);
  return flag(link_.registerWrite(block, reg, static_cast<std::uint16_t>(percent)));
}

std::uint32_t Transmitter::setPhaseSkew(std::uint32_t channel, double skew) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const std::uint32_t hardware = blockOf(channel, ChannelRule::mapped).number;
  boardMemory_.keepSetting(hardware, StoredSetting::phaseSkew, skew);
  const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::mappedThen7126Option).number);
  // For example, a skew of 2.7 writes 2, -1.5 writes 0xFFFF (from -1), and NaN writes 0.
  return flag(link_.registerWrite(block, transmitter::kPhaseSkew, signal::registerWordOf(skew)));
}

double Transmitter::optimizedSkew(std::uint32_t) const {
  // The wide-band phase modulator's revision has a skew of its own.
  return profile().hasWideBandPhaseModulator(state_.revisionRecord) ? kOptimizedSkewRevision12 : kOptimizedSkew;
}

void Transmitter::setAttenuator(std::uint32_t channel, double attenuationDb) {
  if (channel >= kMaxChannels) return;
  // The scans scale their vertical axis by the voltage the attenuator took away.
  calibration_.attenuatorFactor(blockOf(channel, ChannelRule::option9101Only).number) =
      std::pow(10.0, attenuationDb / 20.0);
}

std::uint32_t Transmitter::enableTransmitter(std::uint32_t channel, std::uint8_t enable) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::option7126Only).number);
  // The transmitter enable uses the 7126 rule, while the receiver enable below uses the 9101 rule,
  // so one channel number can reach different blocks for the two.
  return flag(link_.registerWrite(block, transmitter::kEnable, enableValue(enable)));
}

std::uint32_t Transmitter::enableReceiver(std::uint32_t channel, std::uint8_t enable) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::option9101Only).number);
  return flag(link_.registerWrite(block, transmitter::kReceiverEnable, enableValue(enable)));
}

}  // namespace kxbert
