/*
 * Emulates the per-bank error-detector registers over a LinkModel. Each channel owns an
 * ErrorCounter whose counts advance lazily, on reads and before the sampling point changes, using
 * the link's BER at that channel's sampling point and its line rate. Gate and control writes are
 * stored per bank, and a control write starts an instant or real-time measurement on the channels
 * it governs. Reading a counter's low word latches both counters so the high-word reads come from
 * one snapshot.
 */
#include "board/error_detector_registers.h"

#include <algorithm>

#include "board/detector_family.h"

namespace kxsim {
namespace {

// Counter A is 48 bits and counter B 32 bits. These are the saturation limits and the wrap mask.
constexpr std::uint64_t kCounterAMax = (std::uint64_t{1} << 48) - 1;
constexpr std::uint64_t kCounterBMax = 0xFFFFFFFF;
constexpr unsigned kChannelsPerGateBank = 4;
// FEC counters of channel g sit at bank 4g plus these offsets: bank 9 is channel 2's corrected
// codewords, bank 10 its uncorrectable ones.
constexpr unsigned kFecCorrectedBank = 1;       // bank 4g + 1
constexpr unsigned kFecUncorrectableBank = 2;   // bank 4g + 2

std::uint16_t wordOf(std::uint64_t value, unsigned word) {
  // The cast keeps only the 16 bits of the chosen word. Word 1 of 0x123456789 is 0x2345.
  return static_cast<std::uint16_t>(value >> (16 * word));
}

}  // namespace

ErrorDetectorRegisters::ErrorDetectorRegisters(LinkModel& link, const LinkClock& clock, LinkModel::LineRate lineRate,
                                               const BoardModel& model, unsigned channelCount)
    : link_(link), clock_(clock), lineRate_(std::move(lineRate)), model_(model) {
  for (unsigned channel = 0; channel < channelCount; ++channel) {
    // Each channel's noise is drawn from the link seed and the channel index, so channels count
    // independently but repeatably.
    counters_.emplace_back(CountingNoise(link.parameters().seed, channel));
  }
  samplingPoint_.fill(powerUpSamplingPoint(model));
}

bool ErrorDetectorRegisters::claims(RegisterAddress address) const {
  switch (address.reg) {
    case kRegisterReceiverEnable:
    case kRegisterPatternLock:
    case kRegisterSamplingPoint:
      return isChannel(address.block);
    default:
      // The gate, control and counter registers 0x300 to 0x307 are claimed on every block,
      // including banks beyond the channels, which carry the FEC counters.
      return address.reg >= kRegisterGateLow && address.reg <= kRegisterCounterB + 1;
  }
}

std::uint16_t ErrorDetectorRegisters::read(RegisterAddress address) const {
  const unsigned bank = address.block;
  switch (address.reg) {
    case kRegisterReceiverEnable:
    case kRegisterPatternLock:
      return link_.patternLocked(bank) ? 1 : 0;
    case kRegisterGateLow:
      return gateLow_.at(bank);
    case kRegisterGateHigh:
      return gateHigh_.at(bank);
    case kRegisterCounterControl:
      return control_.at(bank);
    case kRegisterSamplingPoint:
      return samplingPoint_.at(bank);
    default:
      return readCounterWord(bank, address.reg);
  }
}

void ErrorDetectorRegisters::write(RegisterAddress address, std::uint16_t value) {
  const unsigned bank = address.block;
  switch (address.reg) {
    case kRegisterReceiverEnable:
      link_.editReceiver(bank).enabled = value != 0;
      return;
    case kRegisterGateLow:
      gateLow_.at(bank) = value;
      return;
    case kRegisterGateHigh:
      gateHigh_.at(bank) = value;
      return;
    case kRegisterCounterControl:
      control(bank, value);
      return;
    case kRegisterSamplingPoint:
      // Counts up to this moment must accrue at the old sampling point's BER before the point
      // moves.
      catchUp();
      samplingPoint_.at(bank) = value;
      return;
    default:
      // Covers 0x21C and 0x303 to 0x307.
      return;  // the pattern lock and the counters are the board's to set
  }
}

void ErrorDetectorRegisters::reseed(std::uint64_t seed) {
  for (unsigned channel = 0; channel < counters_.size(); ++channel) {
    counters_[channel].reseed(CountingNoise(seed, channel));
  }
}

void ErrorDetectorRegisters::catchUp() const {
  const auto now = clock_.now();
  for (unsigned channel = 0; channel < counters_.size(); ++channel) {
    // Counters in instant mode keep their measured counts and are not advanced.
    if (!counters_[channel].realTime()) continue;
    counters_[channel].advance(now, lineRate_(channel), berAtSamplingPoint(channel));
  }
}

SamplingPoint ErrorDetectorRegisters::samplingPoint(unsigned channel) const {
  // A channel without a line rate is placed as if the rate were 0.
  return samplingPointOf(model_, samplingPoint_.at(channel), lineRate_(channel).value_or(0));
}

double ErrorDetectorRegisters::berAtSamplingPoint(unsigned channel) const {
  return link_.ber(channel, samplingPoint(channel));
}

std::vector<unsigned> ErrorDetectorRegisters::governedChannels(unsigned controlBank) const {
  std::vector<unsigned> channels;
  // A bank divisible by 4 governs up to four channels, stopped at the board's last channel: on a
  // six-channel board bank 4 governs 4 and 5. Any other channel bank governs itself, and a bank
  // that is not a channel governs nothing but still keeps the value.
  if (controlBank % kChannelsPerGateBank == 0) {
    for (unsigned c = controlBank; c < controlBank + kChannelsPerGateBank && isChannel(c); ++c) channels.push_back(c);
    return channels;
  }
  if (isChannel(controlBank)) channels.push_back(controlBank);
  return channels;
}

std::uint64_t ErrorDetectorRegisters::gateBits(unsigned channel) const {
  // Channel 6 takes the gate of bank 4. Gate high 0 and low 40 gives 40 x 25,000 = 1,000,000 bits.
  const unsigned gateBank = channel / kChannelsPerGateBank * kChannelsPerGateBank;
  const std::uint64_t gate = (std::uint64_t{gateHigh_.at(gateBank)} << 16) | gateLow_.at(gateBank);
  return gate * kBitsPerGateUnit;
}

void ErrorDetectorRegisters::control(unsigned bank, std::uint16_t value) {
  control_.at(bank) = value;
  const auto now = clock_.now();
  for (const unsigned channel : governedChannels(bank)) {
    if (value == kInstantMeasurement) {
      counters_[channel].measureInstant(gateBits(channel), berAtSamplingPoint(channel));
    } else {
      // Every nonzero value restarts real-time counting from now.
      counters_[channel].startRealTime(now);
    }
  }
}

ErrorDetectorRegisters::LatchedCounters ErrorDetectorRegisters::currentCounters(unsigned bank) const {
  if (isChannel(bank)) {
    ErrorCounter& counter = counters_[bank];
    counter.advance(clock_.now(), lineRate_(bank), berAtSamplingPoint(bank));
    const DetectorCounts& counts = counter.counts();
    // Word-counting boards wrap A at 48 bits and saturate B. Other boards saturate A and let the
    // cast to 32 bits wrap B.
    if (model_.countsWordsInCounterA) {
      return {.a = (counts.bits / kBitsPerCountedWord) & kCounterAMax,
              .b = static_cast<std::uint32_t>(std::min(counts.errors, kCounterBMax))};
    }
    return {.a = std::min(counts.errors, kCounterAMax),
            .b = static_cast<std::uint32_t>(counts.bits / kBitsPerGateUnit)};
  }
  const unsigned decodedChannel = bank / kChannelsPerGateBank;
  const unsigned counterKind = bank % kChannelsPerGateBank;
  // A bank whose decoded channel or counter kind matches no FEC counter reads all zeros.
  if (!isChannel(decodedChannel)) return {};
  if (counterKind != kFecCorrectedBank && counterKind != kFecUncorrectableBank) return {};
  ErrorCounter& counter = counters_[decodedChannel];
  counter.advance(clock_.now(), lineRate_(decodedChannel), berAtSamplingPoint(decodedChannel));
  const DetectorCounts& counts = counter.counts();
  const std::uint64_t codewords =
      counterKind == kFecCorrectedBank ? counts.correctedCodewords : counts.uncorrectableCodewords;
  return {.a = std::min(codewords, kCounterAMax)};
}

std::uint16_t ErrorDetectorRegisters::readCounterWord(unsigned bank, unsigned reg) const {
  LatchedCounters& latched = latched_.at(bank);
  // Only low-word reads refresh the snapshot, so a read of 0x303 also fixes what 0x306 and 0x307
  // return until the next low-word read.
  if (reg == kRegisterCounterA || reg == kRegisterCounterB) latched = currentCounters(bank);
  if (reg >= kRegisterCounterB) return wordOf(latched.b, reg - kRegisterCounterB);
  return wordOf(latched.a, reg - kRegisterCounterA);
}

}  // namespace kxsim
