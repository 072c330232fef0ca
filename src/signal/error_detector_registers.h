// Error-detector registers of a channel's block, and the stored channel
// settings of the sampling point.
#pragma once

#include <cstdint>

#include "core/ber_gate.h"
#include "core/register_fields.h"

namespace kxbert::detector {

inline constexpr std::uint16_t kVerificationTrigger = 0x21B;
inline constexpr std::uint16_t kVerificationStatus = 0x21C;
inline constexpr std::uint16_t kGateLow = 0x300;
inline constexpr std::uint16_t kGateHigh = 0x301;
inline constexpr std::uint16_t kCounterControl = 0x302;
inline constexpr std::uint16_t kCounterA = 0x303;  // 48 bits: 0x303, 0x304, 0x305, low word first
inline constexpr std::uint16_t kCounterB = 0x306;  // 32 bits: 0x306, 0x307, low word first
inline constexpr std::uint16_t kSamplingPoint = 0x30A;
inline constexpr board::RegisterPair kGate{.high = kGateHigh, .low = kGateLow};
inline constexpr board::RegisterPair kCounterBWords{.high = kCounterB + 1, .low = kCounterB};
// The sampling point register: the threshold step and the phase step.
using SamplingThresholdStep = board::RegisterField<8, 8>;
using SamplingPhaseStep = board::RegisterField<0, 7>;

// Counter control: an instant measurement writes this; real-time counting
// takes a mode, where 0 stands for the free-running mode.
inline constexpr std::uint16_t kInstantMeasurement = 0;
inline constexpr std::uint16_t kFreeRunningMode = 2;

// The gate is written to the detector bank of each group of four channels.
inline constexpr std::uint16_t kGateBanks[] = {0, 4};
inline constexpr std::uint16_t kUpperGroupBank = 4;

// Counter A of the word-counting models counts 64-bit words.
inline constexpr double kBitsPerCountedWord = 64.0;

}  // namespace kxbert::detector
