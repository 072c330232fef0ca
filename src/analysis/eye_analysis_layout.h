// Where the eye analysis finds things: the stored eye map's shape on each
// board family and the register that answers the board's own eye size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxbert::analysis {

inline constexpr int kEyeMapRows = 256;
inline constexpr int kOrdinaryEyeColumns = 128;
inline constexpr int kSixtyFourStepEyeColumns = 64;

// Written to capture, then read: high byte the eye height in threshold
// steps, low byte its width in phase steps.
inline constexpr std::uint16_t kEyeCaptureRegister = 0x30C;
inline constexpr std::uint16_t kFastDiamondRequest = 0;

// The sampling point the eye-centre search moves to: mid unit interval.
inline constexpr std::uint8_t kOrdinaryCentrePhase = 64;
inline constexpr std::uint8_t kSixtyFourStepCentrePhase = 32;

constexpr std::size_t eyeMapCells(int columns) { return static_cast<std::size_t>(kEyeMapRows) * columns; }

}  // namespace kxbert::analysis
