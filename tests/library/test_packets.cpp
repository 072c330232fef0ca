// The bytes each command puts on the wire.
#include <gtest/gtest.h>

#include <vector>

#include "link/packets.h"

namespace {

using kxbert::link::Request;

// The first bytes of a request; every byte after them must be zero.
void expectRequest(const Request& request, const std::vector<std::uint8_t>& head) {
  // Compares every byte of the request, with 0 expected past head, so a stray byte in the padding
  // fails and its index is reported.
  for (std::size_t i = 0; i < request.size(); ++i) {
    const std::uint8_t expected = i < head.size() ? head[i] : 0;
    EXPECT_EQ(request[i], expected) << "byte " << i;
  }
}

TEST(RequestPackets, RegisterAccessLayout) {
  struct Case {
    const char* what;
    Request request;
    std::vector<std::uint8_t> head;
  };
  using namespace kxbert::link;
  // Bytes 4 and 5 are a little-endian word holding the address in bits 10..0, the block in bits
  // 14..11 and the write flag in bit 15, with the value following little-endian. For block 2,
  // address 5, write: 0x1000 + 5 + 0x8000 = 0x9005, giving 0x05 0x90. For block 16: 16<<11 =
  // 0x8000.
  const Case cases[] = {
      {"read block 0 address 20", registerReadRequest(0, 20), {0xF0, 0, 0, 0, 0x14, 0x00}},
      {"write 0x1234 to block 2 address 5", registerWriteRequest(2, 5, 0x1234), {0xF0, 0, 0, 0, 0x05, 0x90, 0x34, 0x12}},
      {"read of the last register of block 15", registerReadRequest(15, 2047), {0xF0, 0, 0, 0, 0xFF, 0x7F}},
      // An address above 2047 spills into the block bits.
      {"read address 2048 of block 0", registerReadRequest(0, 2048), {0xF0, 0, 0, 0, 0x00, 0x08}},
      // A block above 15 spills into bit 15, which a read clears ...
      {"read block 16", registerReadRequest(16, 1), {0xF0, 0, 0, 0, 0x01, 0x00}},
      // ... and a write sets anyway.
      {"write block 16", registerWriteRequest(16, 1, 7), {0xF0, 0, 0, 0, 0x01, 0x80, 0x07, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRequest(c.request, c.head);
  }
}

TEST(RequestPackets, BulkCommandLayout) {
  using namespace kxbert::link;
  // The memory address goes little-endian into bytes 5..8, so 0x12345678 appears as 78 56 34 12.
  expectRequest(memoryPageReadRequest(0, 0x5000), {0xF1, 0x00, 0x01, 0x80, 0x00, 0x00, 0x50, 0x00, 0x00});
  expectRequest(memoryPageReadRequest(0, 0x12345678), {0xF1, 0x00, 0x01, 0x80, 0x00, 0x78, 0x56, 0x34, 0x12});
  expectRequest(capturePageRequest(3, 0x1FF), {0xF1, 0x02, 3, 0xFF, 0x00});
  expectRequest(scanResultRequest(2), {0xF1, 0x02, 2, 0x7F, 0x7F});
  expectRequest(sweepBlockRequest(1, 5, 9), {0xF1, 0x03, 1, 5, 9});
  expectRequest(verticalScanRequest(1, 4), {0xF1, 0x04, 1, 4, 0x7F});
  expectRequest(i2cBlockReadRequest(0xA0, 16, 0x80), {0xF1, 0x06, 0x01, 16, 0xA0, 0x80});
  const std::uint8_t data[] = {0xDE, 0xAD, 0xBE};
  // Byte 2 is 0 for a write and 1 for a read. Byte 3 is the length, byte 4 the device, byte 5 the
  // offset, and write data starts at byte 9.
  expectRequest(i2cBlockWriteRequest(0xA2, 0x10, data), {0xF1, 0x06, 0x00, 3, 0xA2, 0x10, 0, 0, 0, 0xDE, 0xAD, 0xBE});
}

TEST(RequestPackets, I2CWriteFillsTheRequestToItsLastByte) {
  std::vector<std::uint8_t> data(kxbert::link::kI2CMaxWriteLength);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  const Request request = kxbert::link::i2cBlockWriteRequest(0xA0, 0, data);
  // Byte 3 shows that kI2CMaxWriteLength is 119. The values i+1 put 1 at byte 9 and 119 at byte
  // 127.
  EXPECT_EQ(request[3], 119);
  EXPECT_EQ(request[9], 1);
  EXPECT_EQ(request[127], 119);
}

TEST(RequestPackets, RegisterValueComesFromReplyBytesOneAndTwo) {
  // The neighbouring bytes 0xAA and 0x55 are set so that a value taken from the wrong bytes would
  // differ from 0x1234.
  kxbert::link::Reply reply{};
  reply[0] = 0xAA;
  reply[1] = 0x34;
  reply[2] = 0x12;
  reply[3] = 0x55;
  EXPECT_EQ(kxbert::link::registerValueOf(reply), 0x1234);
}

}  // namespace
