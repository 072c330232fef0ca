// Transmitter output registers of a channel's block, and the stored channel
// settings the output controls keep.
#pragma once

#include <cstdint>

namespace kxbert::transmitter {

inline constexpr std::uint16_t kInnerEyeLevel = 0x202;
inline constexpr std::uint16_t kErrorInsertionMode = 0x20B;
inline constexpr std::uint16_t kPreEmphasis = 0x20C;
inline constexpr std::uint16_t kPostEmphasis = 0x20D;
inline constexpr std::uint16_t kAmplitudeStep = 0x20E;
inline constexpr std::uint16_t kEnable = 0x21A;
inline constexpr std::uint16_t kReceiverEnable = 0x21B;
inline constexpr std::uint16_t kCmlOutputDriver = 0x228;
inline constexpr std::uint16_t kWideAmplitudeStep = 0x400;  // 0 to 4095, on the models with an amplitude path
inline constexpr std::uint16_t kPhaseSkew = 0x405;
inline constexpr std::uint16_t kMaxWideAmplitudeStep = 4095;

// Equalizer register that takes the amplitude on the equalizer-driven models.
inline constexpr std::uint16_t kEqualizerAmplitude = 9;
inline constexpr std::uint16_t kMaxEqualizerAmplitude = 63;

// The 727b's high-voltage amplifier, on channel 1 and in bank 0.
inline constexpr std::uint32_t kHvChannel = 1;
inline constexpr std::uint16_t kHvChannelAmplitudeStep = 50;
inline constexpr std::uint16_t kHvValue2 = 0x36;
inline constexpr std::uint16_t kHvValue3 = 0x37;
inline constexpr std::uint16_t kHvAmplitudeStep = 0x38;

inline constexpr std::int32_t kMaxEmphasisPercent = 100;

}  // namespace kxbert::transmitter
