// Board-wide registers (block 0) that describe the board itself.
#pragma once

#include <cstdint>

#include "core/register_fields.h"

namespace kxbert::board::reg {

inline constexpr std::uint16_t kFirmwareRevision = 9;  // in tenths
inline constexpr std::uint16_t kTemperature = 16;      // of the block read
inline constexpr std::uint16_t kBoardId = 20;
inline constexpr std::uint16_t kSerialLow = 21;
inline constexpr std::uint16_t kSerialHigh = 22;
inline constexpr RegisterPair kSerial{.high = kSerialHigh, .low = kSerialLow};
inline constexpr std::uint16_t kSerialWord3 = 23;
inline constexpr std::uint16_t kSerialWord4 = 24;
inline constexpr std::uint16_t kSerialCheck = 25;  // long format when kSerialCheck / 5 == kSerialWord4
inline constexpr std::uint16_t kRevision30 = 30;
inline constexpr std::uint16_t kRevision31 = 31;
inline constexpr std::uint16_t kRevision32 = 32;
inline constexpr std::uint16_t kRevision33 = 33;
inline constexpr std::uint16_t kRevision38 = 38;
inline constexpr std::uint16_t kRevision57 = 57;

// Values the revision registers use as markers.
inline constexpr std::uint16_t kPresenceMarker = 170;      // 0xAA
inline constexpr std::uint16_t kAteVariantMarker = 51966;  // 0xCAFE
inline constexpr std::uint16_t kOptionAbsentMarker = 47834;  // 0xBADA

}  // namespace kxbert::board::reg
