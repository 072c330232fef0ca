// User-defined patterns: the 40-bit NRZ word, the 160-bit PAM word and the
// FPGA's pattern memory.
#include <array>

#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "signal/pattern_registers.h"
#include "signal/transmitter.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

bool complementsUserWord(board::UserWordSense sense, const TransmitterRecord& kept, std::uint32_t hardware) {
  const std::uint32_t invert = kept.patternInvert[hardware];
  switch (sense) {
    case board::UserWordSense::complementedUnlessInverted:
      return invert == 0;
    case board::UserWordSense::firstTwoChannelsUnlessInverted:
      // Only the first two channels have the inverted sense; the others never complement.
      return hardware < 2 && invert == 0;
    case board::UserWordSense::complementedWhenInverted:
      break;
  }
  return invert == 1;
}

constexpr std::uint64_t kUserWordMask = (std::uint64_t{1} << 40) - 1;

std::uint16_t chunk16(std::uint64_t word, int index) { return static_cast<std::uint16_t>(word >> (16 * index)); }

// Most significant chunk first, as the shift-in port expects.
bool shiftInSixteenBitChunks(HwLayer& link, std::uint16_t block, std::uint16_t reg, std::uint64_t word, int chunks) {
  for (int k = chunks - 1; k >= 0; --k) {
    if (!link.registerWrite(block, reg, chunk16(word, k))) return false;
  }
  return true;
}

}  // namespace

std::uint32_t Transmitter::setUserWord(std::uint32_t channel, std::int32_t low32, std::uint32_t high32) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  auto low = static_cast<std::uint32_t>(low32);
  auto high = high32;
  const std::uint32_t hardware = blockOf(channel, ChannelRule::option7126ThenMapped).number;
  const std::uint32_t status = loadUserWordOn(hardware, low, high);
  if (status == 0) return 0;
  // With revision bit 6 the 9101's channel 0 transmits channel 1's word; it
  // applies its own polarity to the halves as channel 1 stored them.
  if (blockOf(hardware, ChannelRule::option9101Only).number == hardware) return status;
  return loadUserWordOn(blockOf(0, ChannelRule::mapped).number, low, high);
}

std::uint32_t Transmitter::restoreUserWord(std::uint32_t channel, std::uint64_t storedWord) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  // The stored word is the one that reached the board, after the polarity
  // rule; undo the rule so that loading it again sends the same bits.
  const std::uint32_t hardware = blockOf(channel, ChannelRule::option7126ThenMapped).number;
  std::uint64_t word = storedWord & kUserWordMask;
  if (hardware < kMaxChannels && complementsUserWord(profile().userWordSense, kept_, hardware)) {
    word = ~word & kUserWordMask;
  }
  return setUserWord(channel, static_cast<std::int32_t>(static_cast<std::uint32_t>(word)),
                     static_cast<std::uint32_t>(word >> 32));
}

std::uint32_t Transmitter::loadUserWordOn(std::uint32_t hardware, std::uint32_t& low32, std::uint32_t& high32) {
  if (hardware >= kMaxChannels) return refuse(Failure::noSuchChannel);
  if (complementsUserWord(profile().userWordSense, kept_, hardware)) {
    low32 = ~low32;
    high32 = ~high32;
  }
  const std::uint64_t word = std::uint64_t{high32} << 32 | low32;
  // The board takes 40 bits; kept to those, the word is exact as a double
  // (a complemented 64-bit word would lose its low bits in the store).
  boardMemory_.keepSetting(hardware, StoredSetting::userWord, static_cast<double>(word & kUserWordMask));

  const bool full = profile().takesFullUserWord || state_.lineRate[hardware] >= pattern::kFullUserWordRateGbps;
  const std::uint16_t wordA = chunk16(word, 0);
  const std::uint16_t wordB = full ? chunk16(word, 1) : wordA;
  const std::uint16_t wordC = full ? static_cast<std::uint16_t>(chunk16(word, 2) & 0xFF) : wordA;
  const auto block = static_cast<std::uint16_t>(hardware);
  const bool ok = link_.registerWrite(block, pattern::kUserWordA, wordA) &&
                  link_.registerWrite(block, pattern::kUserWordB, wordB) &&
                  link_.registerWrite(block, pattern::kUserWordC, wordC);
  return flag(ok);
}

std::uint32_t Transmitter::setPam4UserWords(std::uint32_t channel, std::uint64_t w0, std::uint64_t w1,
                                            std::uint64_t w2) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const auto block = static_cast<std::uint16_t>(blockOf(channel, ChannelRule::mapped).number);
  // The top 32 bits of the 160 come from the low half of w2.
  const bool ok = shiftInSixteenBitChunks(link_, block, pattern::kUserWordC, w2, 2) &&
                  shiftInSixteenBitChunks(link_, block, pattern::kUserWordB, w1, 4) &&
                  shiftInSixteenBitChunks(link_, block, pattern::kUserWordA, w0, 4);
  return flag(ok);
}

std::uint32_t Transmitter::writePatternLength(std::uint32_t channel, std::uint16_t length) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  return link_.registerAccess(1, static_cast<std::uint16_t>(channel), pattern::kFpgaPatternLength, &length);
}

std::uint32_t Transmitter::readPatternLength(std::uint32_t channel, std::uint16_t* length) {
  if (length == nullptr || channel >= kMaxChannels) return refuse();
  *length = 0;
  // A failed read would hand back the previous reply's bytes: the caller keeps 0.
  std::uint16_t value = 0;
  const std::uint32_t status =
      link_.registerAccess(0, static_cast<std::uint16_t>(channel), pattern::kFpgaPatternLength, &value);
  if (status != 0) *length = value;
  return status;
}

std::uint32_t Transmitter::patternData(std::uint32_t channel, std::uint32_t write, std::uint64_t* data) {
  if (data == nullptr || channel >= kMaxChannels) return refuse();
  std::array<std::uint16_t, pattern::kFpgaPatternDataChunks> chunks{};
  for (int k = 0; k < pattern::kFpgaPatternDataChunks; ++k) chunks[k] = chunk16(*data, k);
  const std::uint8_t writeFlag = write != 0 ? 1 : 0;
  for (int k = 0; k < pattern::kFpgaPatternDataChunks; ++k) {
    const auto reg = static_cast<std::uint16_t>(pattern::kFpgaPatternData + k);
    // One chunk missing makes the whole word wrong: the caller's value stays.
    if (link_.registerAccess(writeFlag, static_cast<std::uint16_t>(channel), reg, &chunks[k]) == 0) return 0;
  }
  std::uint64_t word = 0;
  for (int k = pattern::kFpgaPatternDataChunks - 1; k >= 0; --k) word = word << 16 | chunks[k];
  *data = word;
  return 1;
}

}  // namespace kxbert
