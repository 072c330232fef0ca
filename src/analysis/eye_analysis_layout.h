// Where the eye analysis finds things: the stored eye map's shape on each
// board family, and the sampling point the eye-centre search moves to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxbert::analysis {

inline constexpr int kEyeMapRows = 256;
inline constexpr int kOrdinaryEyeColumns = 128;
inline constexpr int kSixtyFourStepEyeColumns = 64;

// The phase of the sampling point the eye-centre search moves to: mid unit interval.
inline constexpr std::uint8_t kOrdinaryCentrePhase = 64;
inline constexpr std::uint8_t kSixtyFourStepCentrePhase = 32;

constexpr std::size_t eyeMapCells(int columns) { return static_cast<std::size_t>(kEyeMapRows) * columns; }

}  // namespace kxbert::analysis
