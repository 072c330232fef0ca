/*
 * Keeps the last value written to each stressor register of each block and, after every write,
 * rebuilds the link-model state derived from those values. A write to one of block 0's FM
 * registers recomputes the board's clock modulation. Any other write to a channel block recomputes
 * that channel's whole Stressors value from all of its stored registers. Reads only return stored
 * values.
 */
#include "board/stressor_registers.h"

#include "link/stressors.h"

namespace kxsim {
namespace {

// Block 0 is both the FM block and, on a board with channels, channel 0's stressor block.
constexpr unsigned kClockBlock = 0;

// The range 1037 to 1042 also takes in 1040 and 1041, so writes to them go to the clock modulation
// as well.
bool isFmRegister(unsigned reg) { return reg >= kRegisterFmEnable && reg <= kRegisterFmAmplitude; }

}  // namespace

StressorRegisters::StressorRegisters(LinkModel& link, unsigned channelCount)
    : link_(link), channelCount_(channelCount) {}

bool StressorRegisters::claims(RegisterAddress address) const {
  // Block 0 is claimed even on a board with no channels, so the FM registers are always present.
  const bool ours = address.block < channelCount_ || address.block == kClockBlock;
  return ours && address.reg >= kFirstRegister && address.reg <= kLastRegister;
}

std::uint16_t StressorRegisters::read(RegisterAddress address) const { return value(address.block, address.reg); }

void StressorRegisters::write(RegisterAddress address, std::uint16_t newValue) {
  // Stored first, because stressorsOf and clockModulation read their inputs back from values_.
  values_.at(address.block).at(address.reg - kFirstRegister) = newValue;
  // An FM write returns before channel 0's stressors are rebuilt; those stressors read no FM
  // register, so they stay current.
  if (address.block == kClockBlock && isFmRegister(address.reg)) {
    link_.setClockModulation(clockModulation());
    return;
  }
  if (address.block < channelCount_) link_.editTransmitter(address.block).stressors = stressorsOf(address.block);
}

Stressors StressorRegisters::stressorsOf(unsigned block) const {
  Stressors stressors;
  // SJ has no enable of its own: a code of 0 gives zero amplitude.
  stressors.sjPpPs = value(block, kRegisterSjAmplitude) * kSjPsPerCode;
  stressors.sjFrequencyHz =
      (static_cast<double>(value(block, kRegisterPmFrequencyHigh)) * 65536.0) + value(block, kRegisterPmFrequencyLow);
  // A disabled stressor keeps the Stressors default, whatever code its amplitude register holds.
  if (value(block, kRegisterPmRjEnable) != 0) stressors.pmRjRmsPs = value(block, kRegisterPmRjAmplitude) * kPmRjPsPerCode;
  if (value(block, kRegisterAmEnable) != 0) stressors.amRjRmsMv = value(block, kRegisterAmRjAmplitude) * kAmRjMvPerCode;
  if (value(block, kRegisterBujEnable) != 0) stressors.bujPpPs = value(block, kRegisterBujAmplitude) * kBujPsPerCode;
  return stressors;
}

ClockModulation StressorRegisters::clockModulation() const {
  const bool enabled =
      value(kClockBlock, kRegisterFmEnable) != 0 || value(kClockBlock, kRegisterFmEnableAlternative) != 0;
  // With both enables zero the link gets a default-constructed modulation.
  if (!enabled) return {};
  return {.deviationPpm = value(kClockBlock, kRegisterFmAmplitude) * kFmPpmPerCode,
          .frequencyHz = static_cast<double>(value(kClockBlock, kRegisterFmFrequencyHigh)) * 65536.0 +
                         value(kClockBlock, kRegisterFmFrequencyLow)};
}

}  // namespace kxsim
