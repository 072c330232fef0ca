// The 0xF1 family beyond memory pages, and commands the board does not know.
#include <gtest/gtest.h>

#include "board_client.h"

namespace simtest {
namespace {

bool allZero(const Reply& reply) {
  return std::all_of(reply.begin(), reply.end(), [](std::uint8_t b) { return b == 0; });
}

// The host writes three bytes to device 0x50 from register 0x10, then reads five from 0x0F. The
// expected bytes are 0x0F unwritten (zero), then A1 A2 A3 at 0x10 to 0x12, then 0x13 unwritten
// (zero). Reply bytes past the requested length must stay zero.
TEST(I2cBlock, WritesAreReadBackPerDeviceFromTheirRegister) {
  ConnectedBoard board(boardConfig(9101));
  board.host->exchange(i2cWriteRequest(0x50, 0x10, {0xA1, 0xA2, 0xA3}));
  board.host->exchange(i2cWriteRequest(0x68, 0x10, {0xB1}));

  const Reply fromFirst = board.host->exchange(i2cReadRequest(0x50, 0x0F, 5));
  const std::uint8_t expected[] = {0x00, 0xA1, 0xA2, 0xA3, 0x00};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(fromFirst[i], expected[i]) << "byte " << i;
  EXPECT_TRUE(std::all_of(fromFirst.begin() + 5, fromFirst.end(), [](std::uint8_t b) { return b == 0; }));

  // Device 0x68's single byte is kept apart from 0x50's at the same register, and device 0x51,
  // never written, gives an all-zero reply.
  EXPECT_EQ(board.host->exchange(i2cReadRequest(0x68, 0x10, 1))[0], 0xB1);
  EXPECT_TRUE(allZero(board.host->exchange(i2cReadRequest(0x51, 0x10, 3)))) << "an unwritten device reads zero";
}

// The three bytes written from 0xFE land at 0xFE and 0xFF, and the third wraps to register 0x00.
// That is why a one-byte read of 0x00 returns 3.
TEST(I2cBlock, TheRegisterPointerWrapsAndWritesCarryAtMost119Bytes) {
  ConnectedBoard board(boardConfig(9101));
  board.host->exchange(i2cWriteRequest(0x50, 0xFE, {1, 2, 3}));
  const Reply wrapped = board.host->exchange(i2cReadRequest(0x50, 0xFE, 3));
  EXPECT_EQ(wrapped[0], 1);
  EXPECT_EQ(wrapped[1], 2);
  EXPECT_EQ(wrapped[2], 3);
  EXPECT_EQ(board.host->exchange(i2cReadRequest(0x50, 0x00, 1))[0], 3);

  // A length beyond what a request holds stores only the carried bytes.
  Request tooLong = i2cWriteRequest(0x52, 0, std::vector<std::uint8_t>(119, 0x77));
  // The length byte is overwritten to claim 200 bytes, though only the 119 bytes copied from index
  // 9 on are in the request. The read back expects byte 118, the last one carried, to be 0x77 and
  // byte 119 to be zero.
  tooLong[3] = 200;
  board.host->exchange(tooLong);
  const Reply stored = board.host->exchange(i2cReadRequest(0x52, 0, 200));
  EXPECT_EQ(stored[118], 0x77);
  EXPECT_EQ(stored[119], 0x00);
}

TEST(BulkCommands, ScanPagesAndUnknownCommandsAnswerWithZeroPages) {
  ConnectedBoard board(boardConfig(9101));
  board.emulator.setRegister(0, 100, 0xFFFF);  // so stray register traffic would show

  // Each head is copied over an all-zero request, so every unlisted byte is zero. The "all zero"
  // entry sends a request that is zero throughout.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> requests = {
      {"capture page", {0xF1, 0x02, 0x01, 0x00, 0x00}},
      {"scan result", {0xF1, 0x02, 0x01, 0x7F, 0x7F}},
      {"sweep block", {0xF1, 0x03, 0x00, 0x05, 0x06}},
      {"vertical scan", {0xF1, 0x04, 0x00, 0x05, 0x7F}},
      {"unknown bulk command", {0xF1, 0x09, 0x00, 0x64, 0x00}},
      {"unknown command", {0xF2, 0x00, 0x00, 0x00, 0x64, 0x00}},
      {"all zero", {}},
  };
  for (const auto& [name, head] : requests) {
    Request request{};
    std::copy(head.begin(), head.end(), request.begin());
    EXPECT_TRUE(allZero(board.host->exchange(request))) << name;
  }
  // One log entry per request sent, seven here, so no request was dropped, doubled or split into
  // several.
  EXPECT_EQ(board.emulator.requestLog().size(), requests.size());
}

}  // namespace
}  // namespace simtest
