// The commands a board answers and where their fields sit in a request.
// Multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "registers/registers.h"
#include "packet.h"

namespace kxsim {

inline constexpr std::uint8_t kCommandRegisterAccess = 0xF0;
inline constexpr std::uint8_t kCommandBulk = 0xF1;

// Byte 1 of a bulk command.
inline constexpr std::uint8_t kBulkMemoryPageRead = 0x00;
inline constexpr std::uint8_t kBulkCapturePageRead = 0x02;  // also the scan result page
inline constexpr std::uint8_t kBulkSweepBlockRead = 0x03;
inline constexpr std::uint8_t kBulkVerticalScanRead = 0x04;
inline constexpr std::uint8_t kBulkI2cBlock = 0x06;

inline constexpr std::size_t kRequestCommandByte = 0;
inline constexpr std::size_t kRequestBulkSubcommandByte = 1;

// Register access: an address word, and for a write the value.
inline constexpr std::size_t kRegisterAddressWordByte = 4;
inline constexpr std::size_t kRegisterWriteValueByte = 6;
inline constexpr std::size_t kRegisterReadValueReplyByte = 1;
inline constexpr std::uint16_t kAddressWordWriteBit = 0x8000;
inline constexpr unsigned kAddressWordBlockShift = 11;
inline constexpr std::uint16_t kAddressWordBlockMask = 0xF;
inline constexpr std::uint16_t kAddressWordRegisterMask = 0x7FF;

// Memory page read: 128 bytes of board memory from a 32-bit address.
inline constexpr std::size_t kMemoryPageAddressByte = 5;
inline constexpr std::size_t kMemoryPageBytes = 128;

// I2C block transfer.
inline constexpr std::size_t kI2cDirectionByte = 2;  // 0 write, 1 read
inline constexpr std::size_t kI2cLengthByte = 3;
inline constexpr std::size_t kI2cDeviceByte = 4;
inline constexpr std::size_t kI2cRegisterByte = 5;
inline constexpr std::size_t kI2cWriteDataByte = 9;
inline constexpr std::uint8_t kI2cDirectionRead = 1;

struct RegisterAccess {
  bool write = false;
  RegisterAddress address;
  std::uint16_t value = 0;  // writes only
};

inline std::uint16_t wordAt(const Request& request, std::size_t byte) {
  return static_cast<std::uint16_t>(request[byte] | (request[byte + 1] << 8));
}

inline std::uint32_t longAt(const Request& request, std::size_t byte) {
  return static_cast<std::uint32_t>(request[byte]) | static_cast<std::uint32_t>(request[byte + 1]) << 8 |
         static_cast<std::uint32_t>(request[byte + 2]) << 16 | static_cast<std::uint32_t>(request[byte + 3]) << 24;
}

inline RegisterAccess decodeRegisterAccess(const Request& request) {
  const std::uint16_t word = wordAt(request, kRegisterAddressWordByte);
  RegisterAccess access;
  access.write = (word & kAddressWordWriteBit) != 0;
  access.address.block = (word >> kAddressWordBlockShift) & kAddressWordBlockMask;
  access.address.reg = word & kAddressWordRegisterMask;
  access.value = wordAt(request, kRegisterWriteValueByte);
  return access;
}

}  // namespace kxsim
