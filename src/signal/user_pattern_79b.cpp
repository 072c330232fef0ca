// The 79B boards' user pattern: two 40-bit words, each shifted into its
// register as four 10-bit chunks, most significant first.
#include "memory/board_memory.h"
#include "core/stored_setting.h"
#include "rx/receiver.h"
#include "signal/pattern_registers.h"
#include "signal/transmitter.h"
#include "stress/stressors.h"

namespace kxbert {
namespace {

// Keeps the low 40 bits, the width the two user-word registers take.
constexpr std::uint64_t kWordMask = (std::uint64_t{1} << 40) - 1;

std::uint64_t word40(std::uint32_t low, std::uint32_t high) { return std::uint64_t{high} << 32 | low; }

bool shiftInTenBitChunks(HwLayer& link, std::uint16_t block, std::uint16_t reg, std::uint64_t word) {
  // Counting k down from 3 sends bits 30–39 first and bits 0–9 last, so four writes carry the
  // whole 40-bit word.
  for (int k = 3; k >= 0; --k) {
    // The first failed write stops the shift and leaves the later chunks unsent.
    if (!link.registerWrite(block, reg, static_cast<std::uint16_t>((word >> (10 * k)) & 0x3FF))) return false;
  }
  return true;
}

}  // namespace

std::uint32_t Transmitter::setUserWords79B(std::uint32_t channel, std::uint32_t lowA, std::uint32_t highA,
                                           std::uint32_t lowB, std::uint32_t highB) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  // The stored settings and the register writes both go to the mapped block, not to the caller's
  // channel number.
  const std::uint32_t hardware = blockOf(channel, ChannelRule::mapped).number;
  // Both words are kept before any register write, so they stay kept even when a write fails. Word
  // B is kept as userWord and word A as userWordFirst.
  boardMemory_.keepSetting(hardware, StoredSetting::userWord, static_cast<double>(word40(lowB, highB)));
  boardMemory_.keepSetting(hardware, StoredSetting::userWordFirst, static_cast<double>(word40(lowA, highA)));
  return writeUserPattern79B(static_cast<std::uint16_t>(hardware), word40(lowA, highA), word40(lowB, highB));
}

std::uint32_t Transmitter::writeUserPattern79B(std::uint16_t block, std::uint64_t wordA, std::uint64_t wordB) {
  // The && chain writes word A, then word B, then clears kUserWordC. The first failure stops the
  // later writes and gives 0.
  const bool ok = shiftInTenBitChunks(link_, block, pattern::kUserWordA, wordA & kWordMask) &&
                  shiftInTenBitChunks(link_, block, pattern::kUserWordB, wordB & kWordMask) &&
                  link_.registerWrite(block, pattern::kUserWordC, 0);
  return ok ? 1 : 0;
}

}  // namespace kxbert
