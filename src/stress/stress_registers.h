// Stressor and modulation registers, the stored settings that keep them
// across a power cycle, and where board memory keeps their calibration.
#pragma once

#include <cstdint>

#include "core/register_fields.h"
#include "core/stored_setting.h"

namespace kxbert::stress {

// In a channel's stressor block.
inline constexpr std::uint16_t kJitterEnable = 1025;     // SJ, RJ and BUJ together
inline constexpr std::uint16_t kPmFrequencyLow = 1026;   // Hz, low 16 bits
inline constexpr std::uint16_t kPmFrequencyHigh = 1027;  // Hz, high 16 bits
inline constexpr board::RegisterPair kPmFrequency{.high = kPmFrequencyHigh, .low = kPmFrequencyLow};
inline constexpr std::uint16_t kSjAmplitude = 1028;      // 0 is off
inline constexpr std::uint16_t kPmRjEnable = 1030;
inline constexpr std::uint16_t kPmRjAmplitude = 1031;
inline constexpr std::uint16_t kAmEnable = 1032;
inline constexpr std::uint16_t kAmRjAmplitude = 1036;
inline constexpr std::uint16_t kBujEnable = 1049;
inline constexpr std::uint16_t kBujFrequency = 1050;
inline constexpr std::uint16_t kBujAmplitude = 1051;
// Reads kSjResponseMarker on modulators whose SJ amplitude is not linear in the code.
inline constexpr std::uint16_t kSjResponseRegister = 29;
inline constexpr std::uint16_t kSjResponseMarker = 0xFACE;

// Amplitude codes of the stressors.
inline constexpr double kMaxAmplitudeCode = 4095.0;

// Dynamic stressers: a table of 12 entries in each of blocks 0 to 2, and
// their parameters and mode in block 0.
inline constexpr std::uint16_t kDynamicStresserParameter2 = 545;
inline constexpr std::uint16_t kDynamicStresserIndex = 546;
inline constexpr std::uint16_t kDynamicStresserValue = 547;
inline constexpr std::uint16_t kDynamicStresserParameter1 = 548;
inline constexpr std::uint16_t kDynamicStresserParameter3 = 549;
inline constexpr std::uint16_t kDynamicStresserMode = 770;
inline constexpr std::uint16_t kDynamicStresserBlocks = 3;
inline constexpr std::uint16_t kDynamicStresserEntries = 12;

// Frequency modulation and the VCO, block 0.
inline constexpr std::uint16_t kVcoFrequencyLow = 36;   // Hz / 10, low 16 bits
inline constexpr std::uint16_t kVcoFrequencyHigh = 37;  // Hz / 10, high 16 bits
inline constexpr std::uint16_t kVcoClockSelect = 257;
inline constexpr std::uint16_t kVcoReferenceLow = 265;   // Hz, low 16 bits
inline constexpr std::uint16_t kVcoReferenceHigh = 266;  // Hz, high 16 bits
inline constexpr std::uint16_t kFmEnable = 1037;
inline constexpr std::uint16_t kFmEnableJitterBoard = 1041;
inline constexpr std::uint16_t kFmFrequencyHigh = 1038;  // Hz, high 16 bits
inline constexpr std::uint16_t kFmFrequencyLow = 1039;   // Hz, low 16 bits
inline constexpr board::RegisterPair kFmFrequency{.high = kFmFrequencyHigh, .low = kFmFrequencyLow};
inline constexpr std::uint16_t kFmAmplitude = 1042;
inline constexpr std::uint16_t kVcoLock = 1047;

// Board memory of the optimized calibrations: a state double per channel and,
// per channel and band, a row of 7 doubles (c0..c4, then two values the host
// gets back).
inline constexpr std::uint32_t kSjStatePage = 20430;  // double c of the page
inline constexpr std::uint32_t kSjTable = 20480;
inline constexpr std::uint32_t kPmRjStatePage = 28622;  // double c of the page
inline constexpr std::uint32_t kPmRjTable = 28672;
inline constexpr std::uint32_t kBujState = 69582;  // + 8c, first double of its page
inline constexpr std::uint32_t kBujTable = 69632;
inline constexpr std::uint32_t kCalibrationChannelStride = 768;
inline constexpr std::uint32_t kCalibrationBandStride = 56;
inline constexpr std::size_t kBujBands = 5;
inline constexpr std::uint32_t kFmState = 36864;  // first double of its page
inline constexpr std::uint32_t kFmTable = 36914;

}  // namespace kxbert::stress
