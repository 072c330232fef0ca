/*
 * Stores each channel's transmitter register values and pushes every write into the link model. A
 * pattern register updates the channel's transmitter pattern and its receiver's expected pattern
 * together. The other registers set swing, emphasis, inserted error ratio or enable. Register
 * 0x400 is held in its own array because it lies outside the 0x20B to 0x21A range values_ covers.
 * Both amplitude registers write swingMv, so whichever was written last sets the swing.
 */
#include "board/transmitter_registers.h"

#include <algorithm>
#include <cmath>

namespace kxsim {
namespace {

constexpr unsigned kUserWordChunkBits = 16;

PatternSelection withPatternRegister(PatternSelection pattern, unsigned reg, std::uint16_t value) {
  switch (reg) {
    case kRegisterPatternSelect:
      pattern.code = value;
      break;
    case kRegisterPatternOption1:
      pattern.option1 = value;
      break;
    case kRegisterPatternOption2:
      pattern.option2 = value;
      break;
    case kRegisterPatternPolarity:
      pattern.inverted = value != 0;
      break;
    default: {
      // Reached only for user words, because applyPattern is called only for pattern registers:
      // 0x211, 0x212 and 0x213 map to indices 0, 1 and 2.
      std::uint64_t& word = pattern.userWords.at(reg - kRegisterUserWordA);
      // Each chunk shifts the word up 16 bits, so writing 0x1234 and then 0xABCD gives 0x1234ABCD,
      // and the 64-bit word keeps only the last four chunks.
      word = (word << kUserWordChunkBits) | value;
    }
  }
  return pattern;
}

bool isPatternRegister(unsigned reg) {
  return reg == kRegisterPatternSelect || reg == kRegisterPatternOption1 || reg == kRegisterPatternOption2 ||
         reg == kRegisterPatternPolarity || (reg >= kRegisterUserWordA && reg <= kRegisterUserWordC);
}

}  // namespace

double insertedErrorRatio(std::uint16_t mode) {
  // Mode 0 and modes above 12 insert no errors.
  if (mode == 0 || mode > kMaxErrorInsertionMode) return 0;
  // Mode 3 gives 10^-3, one flipped bit in a thousand.
  return std::pow(10.0, -static_cast<double>(mode));
}

TransmitterRegisters::TransmitterRegisters(LinkModel& link, unsigned channelCount)
    : link_(link), channelCount_(channelCount) {
  // Only the stored value is set here, so the enable register reads 1 before any write.
  for (BlockValues& block : values_) block[kRegisterTransmitterEnable - kFirstRegister] = 1;
}

bool TransmitterRegisters::claims(RegisterAddress address) const {
  // Blocks at or beyond the channel count belong to no transmitter.
  if (address.block >= channelCount_) return false;
  if (address.reg == kRegisterWideAmplitudeStep) return true;
  // Registers inside the range but not listed, 0x214 to 0x217, are not claimed.
  const bool inBlock = address.reg >= kFirstRegister && address.reg <= kLastRegister;
  return inBlock && (isPatternRegister(address.reg) || address.reg == kRegisterErrorInsertionMode ||
                     address.reg == kRegisterPreEmphasis || address.reg == kRegisterPostEmphasis ||
                     address.reg == kRegisterAmplitudeStep || address.reg == kRegisterTransmitterEnable);
}

std::uint16_t TransmitterRegisters::read(RegisterAddress address) const {
  if (address.reg == kRegisterWideAmplitudeStep) return wideAmplitude_.at(address.block);
  return values_.at(address.block).at(address.reg - kFirstRegister);
}

void TransmitterRegisters::write(RegisterAddress address, std::uint16_t value) {
  const unsigned channel = address.block;
  if (address.reg == kRegisterWideAmplitudeStep) {
    wideAmplitude_.at(channel) = value;
    // The stored value reads back unclamped; only the swing handed to the link is capped at 4095.
    link_.editTransmitter(channel).swingMv = std::min<unsigned>(value, kMaxWideAmplitudeStep);
    return;
  }
  // Stored before the link is updated, so a read returns the raw value even when the applied value
  // is clamped.
  values_.at(channel).at(address.reg - kFirstRegister) = value;
  if (isPatternRegister(address.reg)) {
    applyPattern(channel, address.reg, value);
    return;
  }
  Transmitter& transmitter = link_.editTransmitter(channel);
  switch (address.reg) {
    case kRegisterErrorInsertionMode:
      transmitter.insertedErrorRatio = insertedErrorRatio(value);
      break;
    case kRegisterPreEmphasis:
      // The value is unsigned, so only the upper limit of 100 needs a clamp.
      transmitter.preEmphasisPercent = std::min<double>(value, kMaxEmphasisPercent);
      break;
    case kRegisterPostEmphasis:
      transmitter.postEmphasisPercent = std::min<double>(value, kMaxEmphasisPercent);
      break;
    case kRegisterAmplitudeStep:
      // Unlike 0x400, this register's value is applied without a cap.
      transmitter.swingMv = value;
      break;
    case kRegisterTransmitterEnable:
      transmitter.enabled = value != 0;
      break;
  }
}

void TransmitterRegisters::applyPattern(unsigned channel, unsigned reg, std::uint16_t value) {
  Transmitter& transmitter = link_.editTransmitter(channel);
  // Transmitter and receiver each keep their own user-word shift state; they stay equal only
  // because every chunk is pushed into both.
  transmitter.pattern = withPatternRegister(transmitter.pattern, reg, value);
  Receiver& receiver = link_.editReceiver(channel);
  receiver.expected = withPatternRegister(receiver.expected, reg, value);
}

}  // namespace kxsim
