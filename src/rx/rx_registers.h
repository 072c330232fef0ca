// Receiver registers of a channel's block.
#pragma once

#include <cstdint>

namespace kxbert::rx {

inline constexpr std::uint16_t kDfeEnable = 0x21D;
inline constexpr std::uint16_t kDfeValue = 0x21E;
inline constexpr std::uint16_t kEqualizerRegisterNumber = 0x21F;
inline constexpr std::uint16_t kEqualizerRegisterValue = 0x220;
inline constexpr std::uint16_t kFpgaClockOutputDivider = 0x04C;
inline constexpr std::uint16_t kDividerCalibrationRate = 0x228;   // rate code written (Mb/s)
inline constexpr std::uint16_t kDividerCalibrationValue = 0x22B;  // calibration read back

// Device register of the retimer's tuning control and its modes.
inline constexpr std::uint16_t kTuningControl = 10;
inline constexpr std::uint16_t kTuningHalt = 0;
inline constexpr std::uint16_t kTuningCoarse = 1;
inline constexpr std::uint16_t kTuningFine = 2;
inline constexpr std::uint16_t kTuningContinuous = 6;
// Device register that takes the CTLE settings.
inline constexpr std::uint16_t kCtleControl = 0x26;

// The DFE value a disabled equalizer is remembered with.
inline constexpr double kDisabledDfeValue = 15.0;

}  // namespace kxbert::rx
