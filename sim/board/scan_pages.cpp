/*
 * Converts gate words to bit counts, picks the adaptive gate word for a predicted error ratio, and
 * writes 16- and 32-bit values little-endian into pages, clamping counts to their word.
 */
#include "board/scan_pages.h"

#include <algorithm>
#include <cmath>

namespace kxsim {
namespace {

constexpr std::uint64_t kUnitsPerGateWordStep = 10;

}  // namespace

std::uint64_t bitsOfGateWord(std::uint16_t gateWord) {
  // Gate words 0 and 1 both count one unit; word 3 counts 25,000 x 10 x 3 = 750,000 bits.
  if (gateWord <= 1) return kBitsPerScanGateUnit;
  return kBitsPerScanGateUnit * kUnitsPerGateWordStep * gateWord;
}

std::uint16_t adaptiveGateWord(double ber, std::uint16_t maxGateWord) {
  const std::uint16_t most = std::max<std::uint16_t>(maxGateWord, 1);
  if (!(ber > 0)) return most;
  // At ber 1e-4, 1000 / 2.5 = 400 units gives word 40, about 1000 errors; word 1 means one unit,
  // so larger needs start at 2.
  const double units = kAdaptiveGateTargetErrors / (ber * kBitsPerScanGateUnit);
  if (units <= 1) return 1;
  const double word = std::max(2.0, std::ceil(units / kUnitsPerGateWordStep));
  return static_cast<std::uint16_t>(std::min<double>(word, most));
}

void putPageWord(Reply& page, std::size_t word, std::uint16_t value) {
  page.at(2 * word) = static_cast<std::uint8_t>(value & 0xFF);
  page.at(2 * word + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putPageCount(Reply& page, std::size_t firstWord, std::uint32_t count) {
  putPageWord(page, firstWord, static_cast<std::uint16_t>(count & 0xFFFF));
  putPageWord(page, firstWord + 1, static_cast<std::uint16_t>(count >> 16));
}

std::uint16_t saturatedWord(std::uint64_t count) {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(count, UINT16_MAX));
}

std::uint32_t saturatedCount(std::uint64_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
}

}  // namespace kxsim
