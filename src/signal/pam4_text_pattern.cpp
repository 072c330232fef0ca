// Long PAM4 patterns given as text, loaded block by block into the pattern
// memory of the retimer that serves a pair of channels.
#include "memory/board_memory.h"
#include "core/device_registers.h"
#include "rx/receiver.h"
#include "signal/pam4_text.h"
#include "signal/pattern_registers.h"
#include "signal/transmitter.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

// The memory's block b holds the 80 bits starting at bit 80b of the text
// repeated without end; the text is indexed modulo its length rather than
// copied out to the memory's size.
bool writeBlock(HwLayer& link, std::uint16_t bank, const pam4::LaneRegisters& lane, std::string_view text,
                pam4::TextFormat format, std::uint16_t block) {
  const auto digitsPerBlock = static_cast<std::size_t>(pam4::kBlockBits / pam4::bitsPerDigit(format));
  const auto digitsPerWord = static_cast<std::size_t>(pam4::digitsPerWord(format));
  if (!device::write(link, bank, lane.blockAddress, block)) return false;
  for (int k = 0; k < pam4::kBlockWords; ++k) {
    const auto word = pam4::wordAt(text, block * digitsPerBlock + static_cast<std::size_t>(k) * digitsPerWord, format);
    if (!word) return false;
    const auto reg = static_cast<std::uint16_t>(lane.blockData0 + k);
    if (!device::write(link, bank, reg, *word)) return false;
  }
  for (std::uint16_t strobe : pam4::kStrobeSequence) {
    if (!device::write(link, bank, lane.blockStrobe, strobe)) return false;
  }
  return true;
}

}  // namespace

std::uint8_t Transmitter::setPam4TextPattern(std::int32_t channel, const std::string& pattern, std::uint32_t format) {
  if (channel < 0 || channel >= static_cast<std::int32_t>(kMaxChannels)) return 0;
  // Two lanes per retimer, by the caller's channel number.
  const auto retimer = static_cast<std::uint16_t>(channel / 2);
  const pam4::LaneRegisters& lane = pam4::kLanes[channel % 2];
  const std::uint16_t offset = profile().relocatedDeviceGroupOffset;
  const std::uint16_t controlBank = device::groupBank(offset, retimer, pam4::kControlGroup);
  const std::uint16_t laneBank = device::groupBank(offset, retimer, pam4::kLaneGroup);
  const std::uint16_t memoryBank = device::groupBank(offset, retimer, pam4::kMemoryGroup);
  if (!device::modify(link_, controlBank, pam4::kRetimerControl, pam4::kRetimerControlClearBits, 0)) return 0;
  // The lane sends nothing while its memory is rewritten; a failed load leaves it off.
  if (!device::modify(link_, laneBank, lane.patternControl, pam4::kPatternEnable, 0)) return 0;

  // The whole text is checked before the first block goes out, so a refused
  // pattern leaves no partial one behind.
  const pam4::TextFormat textFormat = pam4::textFormatOf(format);
  if (pattern.empty()) return 0;
  const std::size_t blocks = pam4::blocksFor(pattern.size(), textFormat);
  if (blocks > static_cast<std::size_t>(pam4::kMaxBlocks)) return 0;
  if (!pam4::isValidText(pattern, textFormat)) return 0;

  for (std::size_t b = blocks; b-- > 0;) {
    if (!writeBlock(link_, memoryBank, lane, pattern, textFormat, static_cast<std::uint16_t>(b))) return 0;
  }
  // The length counts the symbols of the text as given, not of its repeats.
  const std::size_t bits = pattern.size() * static_cast<std::size_t>(pam4::bitsPerDigit(textFormat));
  const auto symbols = static_cast<std::uint16_t>(bits / 2);
  if (!device::write(link_, laneBank, lane.patternLength, symbols)) return 0;
  if (!device::modify(link_, laneBank, lane.patternControl, 0, pam4::kPatternEnable)) return 0;
  return 1;
}

}  // namespace kxbert
