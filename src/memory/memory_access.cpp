/*
 * Moves doubles to and from board memory one byte at a time: each byte takes an address-register
 * write followed by a data-register access, so the two must stay adjacent on the link. It also
 * decodes doubles and 16-bit words from whole pages. Doubles travel as their IEEE 754 bit pattern,
 * with the least significant byte at the lowest address.
 */
#include "memory/memory_access.h"

#include <bit>
#include <cstring>

#include "link/little_endian.h"
#include "platform/pause.h"

namespace kxbert::memory {

bool writeDouble(HwLayer& link, std::uint16_t bank, std::uint32_t address, double value, unsigned pauseAfterByteMs) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (unsigned k = 0; k < 8; ++k) {
    const auto byteAddress = static_cast<std::uint16_t>(address + k);
    // Byte k is bits 8k to 8k+7, so address + k gets the k-th least significant byte.
    const auto byte = static_cast<std::uint16_t>((bits >> (8 * k)) & 0xFF);
    if (!link.registerWrite(bank, kRegisterAddress, byteAddress)) return false;
    if (!link.registerWrite(bank, kRegisterData, byte)) return false;
    if (pauseAfterByteMs != 0) platform::pauseMilliseconds(pauseAfterByteMs);
  }
  return true;
}

bool readDouble(HwLayer& link, std::uint32_t address, double& value) {
  std::uint64_t bits = 0;
  for (unsigned k = 0; k < 8; ++k) {
    std::uint16_t data = 0;
    if (!link.registerWrite(0, kRegisterAddress, static_cast<std::uint16_t>(address + k))) return false;
    if (!link.registerRead(0, kRegisterData, data)) return false;
    // Only the low 8 bits of the data register count; shifting byte k by 8k undoes writeDouble's
    // order.
    bits |= std::uint64_t{static_cast<std::uint8_t>(data & 0xFF)} << (8 * k);
    platform::pauseMilliseconds(kStoredSettingPauseMs);
  }
  value = std::bit_cast<double>(bits);
  return true;
}

bool writeDoubles(HwLayer& link, std::uint32_t address, std::span<const double> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Uses bank 0 with no pause after each byte; element i starts 8 * i bytes past address, and
    // the first failure stops the loop, leaving earlier doubles already written.
    if (!writeDouble(link, 0, static_cast<std::uint32_t>(address + 8 * i), values[i])) return false;
  }
  return true;
}

bool readPage(HwLayer& link, std::uint32_t address, Page& page) {
  return link.memoryPageRead(0, address, page);
}

double doubleAt(const Page& page, std::size_t index) {
  std::uint64_t bits = 0;
  // page.at throws once index * 8 + 7 passes the page end, so index must stay below
  // kDoublesPerPage.
  for (unsigned k = 0; k < 8; ++k) bits |= std::uint64_t{page.at(index * 8 + k)} << (8 * k);
  return std::bit_cast<double>(bits);
}

std::uint16_t wordAt(const Page& page, std::size_t byteOffset) { return le::u16(page, byteOffset); }

}  // namespace kxbert::memory
