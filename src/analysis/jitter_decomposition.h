// What the dual-Dirac exports hand back when the shape check refuses the
// stored curve: the measured points themselves, so the caller can still plot
// what the board saw.
#pragma once

#include <cstddef>
#include <span>

namespace kxbert::analysis {

// Zeroes entries 0..1023 of both caller arrays, then copies every stored
// point among the first `points` whose BER is nonzero into the same entry.
// Never reads past the stored rows, whatever `points` says.
void handBackStoredCurve(std::span<const double> storedPosition, std::span<const double> storedBer,
                         std::size_t points, double* position, double* ber);

}  // namespace kxbert::analysis
