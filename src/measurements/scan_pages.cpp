/*
 * Pure decoders that read little-endian words and 32-bit counts from a reply page and turn them
 * into bit-error ratios, giving 1.0 wherever no bits were counted.
 */
#include "measurements/scan_pages.h"

#include "link/little_endian.h"

namespace kxbert::scans {

std::uint16_t scanWord(const ScanPage& page, std::size_t word) { return le::u16(page, 2 * word); }

std::uint32_t scanCount(const ScanPage& page, std::size_t firstWord) { return le::u32(page, 2 * firstWord); }

double ordinaryBathtubBer(const ScanPage& page, std::size_t point) {
  const double errors = scanWord(page, 2 * point);
  const std::uint16_t gateWord = scanWord(page, 2 * point + 1);
  // Gate word 1 means 25,000 bits. Gate word 3 means 30 gate units, or 750,000 bits, so 75 errors
  // give 1e-4.
  const double divisor = gateWord == 1 ? 1.0 : kGateUnitsPerGateWord * gateWord;
  // A gate word of 0 means the board counted nothing at this point.
  if (divisor == 0.0) return 1.0;
  return errors / divisor / kBitsPerGateUnit;
}

double gatedCountBer(std::uint32_t count, std::uint32_t gate) {
  const std::uint32_t bits = gate * kSixtyFourStepBitsPerGate;
  if (bits == 0) return 1.0;
  return count / static_cast<double>(bits);
}

double sweepCountBer(std::uint32_t count, std::uint64_t gate) {
  if (gate == 0) return 1.0;
  return count / (static_cast<double>(gate) * kBitsPerGateUnit);
}

void decodeVerticalBathtub(const ScanPage& page, bool sixtyFourStepBoard, std::span<double> ber) {
  for (std::size_t row = 0; row < kVerticalBathtubRows && row < ber.size(); ++row) {
    // A 64-step row's count spans two words, so row r starts at word 2r.
    ber[row] = sixtyFourStepBoard ? scanCount(page, 2 * row) / kSixtyFourStepVerticalRowBits
                                  : scanWord(page, row) / kOrdinaryVerticalRowBits;
  }
}

}  // namespace kxbert::scans
