/*
 * Decodes one channel's bathtub from a board scan page into points and BER values, one of each per
 * position. decodeBathtub picks the layout from the page kind. The three kinds differ in word
 * stride, count width and how the bits are formed. decodeVerticalBathtubCurve takes its BER from
 * decodeVerticalBathtub and builds the points beside it row by row.
 */
#include "measurements/bathtub_curve.h"

#include <limits>

namespace kxbert::scans {
namespace {

// Point i uses word 2i for errors and word 2i+1 for the gate word. A gate word of 1 counts as one
// gate unit and any other value is scaled by kGateUnitsPerGateWord, so a gate word of 0 gives 0
// bits. The last field is true when the errors word holds 65535, its largest value.
analysis::CountedPoint ordinaryPoint(const ScanPage& page, std::size_t i, double step) {
  const std::uint16_t errors = scanWord(page, 2 * i);
  const std::uint16_t gateWord = scanWord(page, 2 * i + 1);
  const double units = gateWord == 1 ? 1.0 : kGateUnitsPerGateWord * gateWord;
  return {static_cast<double>(i) * step, static_cast<double>(errors), units * kBitsPerGateUnit,
          errors == std::numeric_limits<std::uint16_t>::max()};
}

// The last field is true when the count holds the largest 32-bit value.
analysis::CountedPoint countPoint(std::uint32_t count, double bits, std::size_t i, double step) {
  return {static_cast<double>(i) * step, static_cast<double>(count), bits,
          count == std::numeric_limits<std::uint32_t>::max()};
}

}  // namespace

BathtubCurve decodeBathtub(const ScanPage& page, BathtubPageKind kind, std::uint64_t gate, double phaseStepPs,
                           std::size_t firstWord) {
  BathtubCurve curve;
  switch (kind) {
    case BathtubPageKind::ordinary:
      for (std::size_t i = 0; i < kOrdinaryBathtubPoints; ++i) {
        curve.points.push_back(ordinaryPoint(page, i, phaseStepPs));
        curve.ber.push_back(ordinaryBathtubBer(page, i));
      }
      break;
    case BathtubPageKind::sixtyFourStep: {
      // The board forms the bits as a 32-bit product, and so does the BER.
      const auto gate32 = static_cast<std::uint32_t>(gate);
      // Unsigned 32-bit multiplication wraps modulo 2^32, the same way the board does. Gate bits
      // above the low 32 are dropped by the cast.
      const std::uint32_t bits = gate32 * kSixtyFourStepBitsPerGate;
      for (std::size_t i = 0; i < kSixtyFourStepBathtubPoints; ++i) {
        // Counts start at firstWord and take two words each.
        const std::uint32_t count = scanCount(page, firstWord + 2 * i);
        curve.points.push_back(countPoint(count, bits, i, phaseStepPs));
        curve.ber.push_back(gatedCountBer(count, gate32));
      }
      break;
    }
    case BathtubPageKind::fullSweep:
      for (std::size_t i = 0; i < kSweepPoints; ++i) {
        const std::uint32_t count = scanCount(page, 2 * i);
        // The full sweep forms its bits in double, so unlike the 64-step page nothing wraps.
        curve.points.push_back(countPoint(count, static_cast<double>(gate) * kBitsPerGateUnit, i, phaseStepPs));
        curve.ber.push_back(sweepCountBer(count, gate));
      }
      break;
  }
  return curve;
}

BathtubCurve decodeVerticalBathtubCurve(const ScanPage& page, bool sixtyFourStepBoard, double rowStepMv) {
  BathtubCurve curve;
  // The rows are sized first because decodeVerticalBathtub fills the span in place.
  curve.ber.resize(kVerticalBathtubRows);
  decodeVerticalBathtub(page, sixtyFourStepBoard, curve.ber);
  for (std::size_t row = 0; row < kVerticalBathtubRows; ++row) {
    const double thresholdMv = static_cast<double>(row) * rowStepMv;
    // 64-step boards hold a 32-bit count at word 2*row. Other boards hold a 16-bit error word at
    // word row.
    if (sixtyFourStepBoard) {
      curve.points.push_back(countPoint(scanCount(page, 2 * row), kSixtyFourStepVerticalRowBits, row, rowStepMv));
    } else {
      const std::uint16_t errors = scanWord(page, row);
      curve.points.push_back({thresholdMv, static_cast<double>(errors), kOrdinaryVerticalRowBits,
                              errors == std::numeric_limits<std::uint16_t>::max()});
    }
  }
  return curve;
}

}  // namespace kxbert::scans
