/*
 * Builds the 128-byte requests. Each starts zeroed, byte 0 selects the register family (0xF0) or
 * the bulk family (0xF1), and bulk requests carry their sub-command in byte 1. Each builder fills
 * only the fields of its command, writing 16-bit fields through le::put16.
 */
#include "link/packets.h"

#include <algorithm>

#include "link/little_endian.h"

namespace kxbert::link {
namespace {

constexpr std::uint16_t kWriteBit = 0x8000;
constexpr unsigned kBlockShift = 11;

void putLittleEndian16(Request& request, std::size_t offset, std::uint16_t value) { le::put16(request, offset, value); }

Request bulkRequest(BulkCommand command) {
  Request request{};
  request[0] = kBulkCommand;
  request[1] = static_cast<std::uint8_t>(command);
  return request;
}

}  // namespace

std::uint16_t registerAddressWord(bool write, std::uint16_t block, std::uint16_t address) {
  // Block 3, address 0x10: 3 << 11 = 0x1800, giving 0x1810, and 0x9810 for a write. Block 16
  // shifts into bit 15, which a read then clears.
  const auto word = static_cast<std::uint16_t>(address | (block << kBlockShift));
  return write ? static_cast<std::uint16_t>(word | kWriteBit) : static_cast<std::uint16_t>(word & ~kWriteBit);
}

Request registerReadRequest(std::uint16_t block, std::uint16_t address) {
  Request request{};
  request[0] = kRegisterCommand;
  // The address word goes in bytes 4 and 5; a write adds the value in bytes 6 and 7, and bytes 1
  // to 3 stay zero.
  putLittleEndian16(request, 4, registerAddressWord(false, block, address));
  return request;
}

Request registerWriteRequest(std::uint16_t block, std::uint16_t address, std::uint16_t value) {
  Request request{};
  request[0] = kRegisterCommand;
  putLittleEndian16(request, 4, registerAddressWord(true, block, address));
  putLittleEndian16(request, 6, value);
  return request;
}

// Reads reply bytes 1 and 2, low byte first.
std::uint16_t registerValueOf(std::span<const std::uint8_t, kReplyLength> reply) { return le::u16(reply, 1); }

Request memoryPageReadRequest(std::uint8_t device, std::uint32_t address) {
  Request request = bulkRequest(BulkCommand::memoryPage);
  request[2] = 0x01;
  request[3] = 0x80;
  request[4] = device;
  // The address goes low byte first into bytes 5 to 8: 0x00012345 becomes 45 23 01 00.
  for (int k = 0; k < 4; ++k) request[5 + k] = static_cast<std::uint8_t>(address >> (8 * k));
  return request;
}

Request pageRequest(BulkCommand command, std::uint8_t channel, std::uint8_t first, std::uint8_t second) {
  Request request = bulkRequest(command);
  request[2] = channel;
  request[3] = first;
  request[4] = second;
  return request;
}

Request capturePageRequest(std::uint8_t channel, std::uint16_t page) {
  // Only the low byte of page is sent, so page 257 puts the same bytes on the wire as page 1.
  return pageRequest(BulkCommand::capturePage, channel, static_cast<std::uint8_t>(page & 0xFF), 0x00);
}

Request scanResultRequest(std::uint8_t channel) {
  // A capture page request always has 0 as its second selector byte, so a 0x7F second byte keeps
  // this request apart from every capture page.
  return pageRequest(BulkCommand::capturePage, channel, 0x7F, 0x7F);
}

Request sweepBlockRequest(std::uint8_t channel, std::uint8_t a, std::uint8_t b) {
  return pageRequest(BulkCommand::sweepBlock, channel, a, b);
}

Request verticalScanRequest(std::uint8_t channel, std::uint8_t a) {
  return pageRequest(BulkCommand::verticalScan, channel, a, 0x7F);
}

Request i2cBlockWriteRequest(std::uint8_t device, std::uint8_t reg, std::span<const std::uint8_t> data) {
  Request request = bulkRequest(BulkCommand::i2cBlock);
  // The clamp keeps the copy inside the request even when a caller passes a longer block; byte 3
  // carries the length actually copied.
  const std::size_t length = std::min(data.size(), kI2CMaxWriteLength);
  request[2] = 0x00;
  request[3] = static_cast<std::uint8_t>(length);
  request[4] = device;
  request[5] = reg;
  std::copy_n(data.begin(), length, request.begin() + kI2CDataOffset);
  return request;
}

Request i2cBlockReadRequest(std::uint8_t device, std::uint8_t length, std::uint8_t reg) {
  Request request = bulkRequest(BulkCommand::i2cBlock);
  // Byte 2 tells an I2C read (0x01) from an I2C write (0x00) within the same sub-command.
  request[2] = 0x01;
  request[3] = length;
  request[4] = device;
  request[5] = reg;
  return request;
}

}  // namespace kxbert::link
