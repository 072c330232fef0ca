// Request packets of the board's command protocol.
//
// Every request is 128 bytes; the board answers each with one 1024-byte
// reply. Multi-byte fields are little-endian. Bytes a command does not use are
// sent as zeros, so the same call always puts the same bytes on the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kxbert::link {

inline constexpr std::size_t kRequestLength = 128;
inline constexpr std::size_t kReplyLength = 1024;
inline constexpr std::size_t kMemoryPageLength = 128;
// An I2C block write carries its data in request bytes 9 to 127.
inline constexpr std::size_t kI2CDataOffset = 9;
inline constexpr std::size_t kI2CMaxWriteLength = kRequestLength - kI2CDataOffset;

using Request = std::array<std::uint8_t, kRequestLength>;
using Reply = std::array<std::uint8_t, kReplyLength>;

inline constexpr std::uint8_t kRegisterCommand = 0xF0;
inline constexpr std::uint8_t kBulkCommand = 0xF1;

// Sub-commands of the bulk family (request byte 1).
enum class BulkCommand : std::uint8_t {
  memoryPage = 0x00,
  capturePage = 0x02,  // also the scan result page, with page bytes 0x7F 0x7F
  sweepBlock = 0x03,
  verticalScan = 0x04,
  i2cBlock = 0x06,
};

// Register address word: an 11-bit register number, the 4-bit block above
// it, and bit 15 telling a write from a read. Out-of-range numbers spill into
// the neighbouring fields exactly as the board's address decoder sees them.
std::uint16_t registerAddressWord(bool write, std::uint16_t block, std::uint16_t address);

Request registerReadRequest(std::uint16_t block, std::uint16_t address);
Request registerWriteRequest(std::uint16_t block, std::uint16_t address, std::uint16_t value);
// The register value a read reply carries (reply bytes 1 and 2).
std::uint16_t registerValueOf(std::span<const std::uint8_t, kReplyLength> reply);

Request memoryPageReadRequest(std::uint8_t device, std::uint32_t address);
// Capture pages, scan results, sweep blocks and vertical scans share one
// layout: sub-command, channel and two selector bytes.
Request pageRequest(BulkCommand command, std::uint8_t channel, std::uint8_t first, std::uint8_t second);
Request capturePageRequest(std::uint8_t channel, std::uint16_t page);
Request scanResultRequest(std::uint8_t channel);
Request sweepBlockRequest(std::uint8_t channel, std::uint8_t a, std::uint8_t b);
Request verticalScanRequest(std::uint8_t channel, std::uint8_t a);
// `data` holds at most kI2CMaxWriteLength bytes; the caller refuses longer blocks.
Request i2cBlockWriteRequest(std::uint8_t device, std::uint8_t reg, std::span<const std::uint8_t> data);
Request i2cBlockReadRequest(std::uint8_t device, std::uint8_t length, std::uint8_t reg);

}  // namespace kxbert::link
