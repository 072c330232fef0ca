// A bathtub decoded once from the board's page: per point its phase (or,
// for a vertical bathtub, its threshold in mV), its errors and its bits,
// and the BER the exports hand out (the board's own formula, kept bit for
// bit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/bathtub_counts.h"
#include "measurements/scan_pages.h"

namespace kxbert::scans {

struct BathtubCurve {
  std::vector<analysis::CountedPoint> points;
  std::vector<double> ber;  // one per point
};

// How a page lays out the points of one channel.
enum class BathtubPageKind {
  ordinary,       // 129 points, errors and gate word each (the gate word says the bits)
  sixtyFourStep,  // 64 32-bit counts of gate x 10 bits, from firstWord
  fullSweep,      // 129 32-bit counts of gate x 25,000 bits
};

// gate: the host's gate the board counted with (unused by the ordinary page,
// whose points carry their own gate word).
BathtubCurve decodeBathtub(const ScanPage& page, BathtubPageKind kind, std::uint64_t gate, double phaseStepPs,
                           std::size_t firstWord = 0);

// A vertical bathtub's 256 rows: per row its threshold (row x rowStepMv, in
// the points' position), its errors and bits, and the BER the export hands
// out (decodeVerticalBathtub's, bit for bit).
BathtubCurve decodeVerticalBathtubCurve(const ScanPage& page, bool sixtyFourStepBoard, double rowStepMv);

}  // namespace kxbert::scans
