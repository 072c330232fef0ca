// Board memory as the board exposes it: an address register (10) and a data
// register (11) per 64 KiB bank, one byte at a time, plus 128-byte page reads.
// Doubles are kept as their 8 IEEE 754 bytes, least significant first.
//
// The address register is shared state on the board: a sequence here must
// not be interleaved with other traffic on the same link.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "link/hw_layer.h"

namespace kxbert::memory {

inline constexpr std::uint16_t kRegisterAddress = 10;
inline constexpr std::uint16_t kRegisterData = 11;
inline constexpr std::uint32_t kBankSize = 65536;
inline constexpr unsigned kStoredSettingPauseMs = 10;

// Writes the 8 bytes of `value` at address..address+7 of `bank`, pausing
// `pauseAfterByteMs` after each byte. True only when every access succeeded:
// a half-written value is a failed write. Stops at the first failed access.
bool writeDouble(HwLayer& link, std::uint16_t bank, std::uint32_t address, double value,
                 unsigned pauseAfterByteMs = 0);

// Reads 8 bytes through the address and data registers of bank 0, pausing
// 10 ms after each byte as the board needs. True only when every access
// succeeded; `value` is then the assembled double, else left unchanged.
// Stops at the first failed access.
bool readDouble(HwLayer& link, std::uint32_t address, double& value);

// Consecutive doubles starting at `address`.
bool writeDoubles(HwLayer& link, std::uint32_t address, std::span<const double> values);

using Page = std::array<std::uint8_t, link::kMemoryPageLength>;
inline constexpr std::size_t kDoublesPerPage = link::kMemoryPageLength / 8;

bool readPage(HwLayer& link, std::uint32_t address, Page& page);
double doubleAt(const Page& page, std::size_t index);
std::uint16_t wordAt(const Page& page, std::size_t byteOffset);

}  // namespace kxbert::memory
