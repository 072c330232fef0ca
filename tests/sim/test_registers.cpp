// Register access over the wire, and the registers through which the board
// tells the host what it is.
#include <gtest/gtest.h>

#include <cctype>

#include "board_client.h"

namespace simtest {
namespace {

// Cells chosen so that a block shifted or masked by one bit, or a register
// number cut short, lands somewhere else.
struct RegisterCell {
  unsigned block;
  unsigned reg;
  std::uint16_t value;
};
// Blocks 7 and 8 share register 100, and blocks 15 and 0 share registers 0 and 2047, so a lost
// block bit makes two cells collide.
const RegisterCell kCells[] = {
    {0, 0, 0x0001},   {0, 2047, 0x0203}, {1, 0, 0x0405},  {1, 1024, 0x0607}, {2, 5, 0x1234},
    {7, 100, 0x89AB}, {8, 100, 0xCDEF},  {15, 0, 0x1357}, {15, 2047, 0xFFFF}, {4, 262, 0x2468},
};

TEST(RegisterAccess, EachBlockAndRegisterIsItsOwnCell) {
  ConnectedBoard board(boardConfig(7279));
  // All writes come before any read, so a write that lands in the wrong cell overwrites an earlier
  // one and shows up as a mismatch.
  for (const RegisterCell& cell : kCells) board.host->writeRegister(cell.block, cell.reg, cell.value);

  for (const RegisterCell& cell : kCells) {
    SCOPED_TRACE("block " + std::to_string(cell.block) + " register " + std::to_string(cell.reg));
    EXPECT_EQ(board.emulator.registerValue(cell.block, cell.reg), cell.value);
    EXPECT_EQ(board.host->readRegister(cell.block, cell.reg), cell.value);
  }
  // Block 3 differs from block 2 only in its lowest bit. If that bit were dropped, this read would
  // return block 2's 0x1234.
  EXPECT_EQ(board.host->readRegister(3, 5), 0) << "never written";
}

TEST(RegisterAccess, HandWrittenWriteLandsInBlockTwoRegisterFive) {
  ConnectedBoard board(boardConfig(7279));
  Request write{};
  // The frame is assembled by hand instead of through registerRequest, so the wire layout is
  // checked apart from the client's own encoder.
  const std::uint8_t bytes[] = {0xF0, 0x00, 0x00, 0x00, 0x05, 0x90, 0x34, 0x12};
  std::copy(std::begin(bytes), std::end(bytes), write.begin());

  const Reply reply = board.host->exchange(write);

  EXPECT_EQ(board.emulator.registerValue(2, 5), 0x1234);
  // A write's reply echoes only the 0xF0 first byte and is zero everywhere else.
  EXPECT_EQ(reply[0], 0xF0);
  EXPECT_TRUE(std::all_of(reply.begin() + 1, reply.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(RegisterAccess, ReadReplyCarriesTheValueInBytesOneAndTwoOnly) {
  ConnectedBoard board(boardConfig(7279));
  board.emulator.setRegister(3, 200, 0xA55A);

  const Reply reply = board.host->exchange(registerRequest(false, 3, 200));

  EXPECT_EQ(reply[0], 0xF0);
  // The value goes low byte first: 0xA55A is sent as 0x5A, then 0xA5.
  EXPECT_EQ(reply[1], 0x5A);
  EXPECT_EQ(reply[2], 0xA5);
  EXPECT_TRUE(std::all_of(reply.begin() + 3, reply.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(RegisterAccess, TestSideAccessRefusesRegistersTheBoardDoesNotHave) {
  kxsim::Emulator emulator(boardConfig(7279));
  EXPECT_THROW(emulator.registerValue(16, 0), std::out_of_range);
  EXPECT_THROW(emulator.setRegister(0, 2048, 1), std::out_of_range);
}

// ---- Identity -----------------------------------------------------------

// What the host concludes from registers 21 to 25.
struct HostSerial {
  std::uint64_t serial = 0;
  bool longFormat = false;
};

// Register 25 marks the format: it is long when register 25 divided by 5 equals register 24. For a
// short serial, register 24 reads 0, so register 25 must read 5 or more. With a top word of
// 0x3333, register 25 can only be 0xFFFF, because 5 × 0x3333 = 0xFFFF.
HostSerial readSerialAsHost(BoardClient& host) {
  std::uint16_t words[5];
  for (unsigned i = 0; i < 5; ++i) words[i] = host.readRegister(0, 21 + i);
  if (words[4] / 5 == words[3]) {
    // In the long format, registers 21 to 24 make up the serial low word first. For example,
    // {0x1111, 0x2222, 0x3333, 0x0004} gives 0x0004333322221111.
    return {static_cast<std::uint64_t>(words[3]) << 48 | static_cast<std::uint64_t>(words[2]) << 32 |
                static_cast<std::uint64_t>(words[1]) << 16 | words[0],
            true};
  }
  // In the short format only registers 21 and 22 count, and registers 23 and 24 are ignored.
  return {static_cast<std::uint64_t>(words[1]) << 16 | words[0], false};
}

struct IdentityCase {
  const char* name;
  std::uint16_t boardId;
  std::uint64_t serial;
  bool longSerial;
  double firmware;
  // Register 9 holds firmware × 10, rounded to the nearest whole number: 2.96 gives 30, not 29.
  std::uint16_t firmwareRegister;
  std::array<std::uint16_t, 4> serialWords;  // registers 21..24
};

const IdentityCase kIdentityCases[] = {
    {"short serial", 9101, 0x12345678, false, 2.3, 23, {0x5678, 0x1234, 0, 0}},
    {"short serial zero", 7279, 0, false, 1.0, 10, {0, 0, 0, 0}},
    {"short serial all ones", 8475, 0xFFFFFFFF, false, 2.9, 29, {0xFFFF, 0xFFFF, 0, 0}},
    {"long serial", 9775, 0x0004333322221111, true, 0.7, 7, {0x1111, 0x2222, 0x3333, 0x0004}},
    {"long serial, small number", 7126, 77, true, 12.5, 125, {77, 0, 0, 0}},
    {"long serial, widest top word", 8601, 0x3333000000000001, true, 2.96, 30, {1, 0, 0, 0x3333}},
};

// GoogleTest uses this overload to print a case by its name alone in failure messages.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class BoardIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(BoardIdentity, HostReadsTheConfiguredIdentity) {
  const IdentityCase& c = GetParam();
  kxsim::BoardConfig config = boardConfig(c.boardId);
  config.serial = c.serial;
  config.longSerial = c.longSerial;
  config.firmware = c.firmware;
  ConnectedBoard board(config);
  BoardClient& host = *board.host;

  EXPECT_EQ(host.readRegister(0, 20), c.boardId);
  EXPECT_EQ(host.readRegister(0, 9), c.firmwareRegister);
  // Register 25 is not compared directly. It is checked through the format that readSerialAsHost
  // decides from it.
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(host.readRegister(0, 21 + i), c.serialWords[i]) << "register " << 21 + i;
  const HostSerial seen = readSerialAsHost(host);
  EXPECT_EQ(seen.longFormat, c.longSerial);
  EXPECT_EQ(seen.serial, c.serial);
}

INSTANTIATE_TEST_SUITE_P(Formats, BoardIdentity, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // Parameterised test names may hold only letters, digits and
                           // underscores, so "long serial, small number" becomes
                           // long_serial__small_number.
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

TEST(BoardIdentity, HostCanWriteANewSerialAndReadItBack) {
  kxsim::BoardConfig config = boardConfig(7279);
  config.serial = 1001;
  ConnectedBoard board(config);

  board.host->writeRegister(0, 21, 0xBEEF);
  board.host->writeRegister(0, 22, 0x00C0);

  // The configured serial 1001 is in the short format, so the host's writes to registers 21 and 22
  // replace all of it.
  EXPECT_EQ(readSerialAsHost(*board.host).serial, 0x00C0BEEFu);
}

TEST(BoardIdentity, RevisionRegistersComeFromTheConfigAndOthersReadZero) {
  kxsim::BoardConfig config = boardConfig(7126);
  config.revisionRegisters = {{31, 0xCAFE}, {32, 170}, {33, 12}, {38, 47834}, {57, 68}};
  ConnectedBoard board(config);

  // Registers left out of revisionRegisters, such as 30, read 0.
  EXPECT_EQ(board.host->readRegister(0, 30), 0);
  EXPECT_EQ(board.host->readRegister(0, 31), 0xCAFE);
  EXPECT_EQ(board.host->readRegister(0, 32), 170);
  EXPECT_EQ(board.host->readRegister(0, 33), 12);
  EXPECT_EQ(board.host->readRegister(0, 38), 47834);
  EXPECT_EQ(board.host->readRegister(0, 57), 68);
  EXPECT_EQ(board.host->readRegister(1, 57), 0) << "revision registers live in block 0 only";
}

TEST(BoardIdentity, EachBlockReportsItsOwnTemperature) {
  kxsim::BoardConfig config = boardConfig(8601);
  config.temperatures = {41, 42, 55};
  ConnectedBoard board(config);

  // The configured temperatures fill the first blocks in order, and every block after them reads
  // 40.
  const std::uint16_t expected[16] = {41, 42, 55, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40};
  for (unsigned block = 0; block < 16; ++block) {
    EXPECT_EQ(board.host->readRegister(block, 16), expected[block]) << "block " << block;
  }
}

TEST(BoardIdentity, TemperatureIgnoresTheHostButFollowsTheTest) {
  ConnectedBoard board(boardConfig(7279));

  // The host's write to the temperature register is ignored, while the test-side setRegister below
  // does take effect.
  board.host->writeRegister(2, 16, 99);
  EXPECT_EQ(board.host->readRegister(2, 16), 40);

  board.emulator.setRegister(2, 16, 71);
  EXPECT_EQ(board.host->readRegister(2, 16), 71);
}

TEST(BoardModels, ChannelCountsFollowTheModelTable) {
  // Most models have four channels. The 7126 and 6155 have two, and the 8601 and 8475 have eight.
  const std::pair<std::uint16_t, int> models[] = {
      {7279, 4}, {8625, 4}, {5897, 4}, {7701, 4}, {7395, 4}, {9091, 4}, {7883, 4}, {8161, 4}, {9101, 4},
      {5497, 4}, {9775, 4}, {7126, 2}, {9457, 4}, {6155, 2}, {7505, 4}, {8601, 8}, {8475, 8}, {5513, 4},
  };
  for (const auto& [boardId, channels] : models) {
    EXPECT_EQ(kxsim::channelCountOf(boardId), channels) << "board " << boardId;
    EXPECT_TRUE(kxsim::isKnownBoardId(boardId)) << "board " << boardId;
  }
  EXPECT_FALSE(kxsim::isKnownBoardId(1234));
  // An unknown id is not refused: the emulator still starts, with four channels.
  EXPECT_EQ(kxsim::Emulator(boardConfig(1234)).channelCount(), 4) << "an unknown id is a four-channel board";
}

}  // namespace
}  // namespace simtest
