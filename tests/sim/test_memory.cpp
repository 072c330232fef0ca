// Board memory: the register ports, page reads, stored channel settings and
// persistence across power cycles.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "board_client.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

// Makes a unique directory under the system temp path and deletes the whole tree when destroyed.
// mkdtemp replaces the XXXXXX suffix in place, inside the string's buffer.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "kxbert-sim-test-XXXXXX").string();
    // A throw here means the object is never constructed, so its destructor never runs and nothing
    // is removed.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The host's way of storing and reading back a byte: address first, then data.
void hostWriteMemoryByte(BoardClient& host, unsigned bank, std::uint16_t address, std::uint16_t value) {
  host.writeRegister(bank, 10, address);
  host.writeRegister(bank, 11, value);
}

// The read also goes through address register 10, so it moves that bank's address as a side
// effect.
std::uint16_t hostReadMemoryByte(BoardClient& host, unsigned bank, std::uint16_t address) {
  host.writeRegister(bank, 10, address);
  return host.readRegister(bank, 11);
}

// Splits a double into 8 bytes, least significant first. Because it shifts the 64-bit pattern, the
// result does not depend on host byte order; it matches the layout the stored-settings tests
// expect in memory.
std::array<std::uint8_t, 8> doubleBytes(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::array<std::uint8_t, 8> bytes{};
  for (unsigned k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(bits >> (8 * k));
  return bytes;
}

// Reads one byte at an offset in binary mode. A read past the end yields EOF, which the cast turns
// into 0xFF.
std::uint8_t fileByte(const fs::path& file, std::uint32_t address) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(address);
  return static_cast<std::uint8_t>(in.get());
}

// ---- Register ports ------------------------------------------------------

struct PortCase {
  unsigned bank;
  std::uint16_t bankAddress;
  std::uint32_t memoryAddress;
};
// Bank 0 maps straight onto addresses 0..65535, and bank 1 adds 65536: bank 1 address 4464 is
// 65536 + 4464 = 70000.
const PortCase kPortCases[] = {
    {0, 0, 0}, {0, 0x1234, 0x1234}, {0, 0xFFFF, 65535}, {1, 0, 65536}, {1, 4464, 70000}, {1, 0xFFFF, 131071},
};

TEST(MemoryPort, EachBankReachesItsHalfOfMemory) {
  ConnectedBoard board(boardConfig(7279));
  std::uint8_t value = 0x11;
  for (const PortCase& c : kPortCases) {
    SCOPED_TRACE("bank " + std::to_string(c.bank) + " address " + std::to_string(c.bankAddress));
    // Flipping bit 16 gives the same offset in the other bank, which shows that a write lands in
    // one bank only.
    const std::uint32_t otherBankAddress = c.memoryAddress ^ 0x10000;
    const std::uint8_t otherBankByte = board.emulator.memoryByte(otherBankAddress);
    hostWriteMemoryByte(*board.host, c.bank, c.bankAddress, value);
    EXPECT_EQ(board.emulator.memoryByte(c.memoryAddress), value);
    EXPECT_EQ(hostReadMemoryByte(*board.host, c.bank, c.bankAddress), value);
    EXPECT_EQ(board.emulator.memoryByte(otherBankAddress), otherBankByte) << "the other bank is untouched";
    // value steps by 0x11, so each case writes a byte the earlier cases did not.
    value += 0x11;
  }
}

TEST(MemoryPort, StoresOnlyTheLowByteAndReadsItBackWithAZeroHighByte) {
  ConnectedBoard board(boardConfig(7279));
  // The port takes a 16-bit write, but memory keeps only the 0xFF of 0xA1FF.
  hostWriteMemoryByte(*board.host, 0, 500, 0xA1FF);
  EXPECT_EQ(board.emulator.memoryByte(500), 0xFF);
  EXPECT_EQ(hostReadMemoryByte(*board.host, 0, 500), 0x00FF);
}

TEST(MemoryPort, AddressStaysPutAndEachBankKeepsItsOwn) {
  ConnectedBoard board(boardConfig(7279));
  BoardClient& host = *board.host;
  host.writeRegister(0, 10, 300);
  host.writeRegister(1, 10, 400);

  host.writeRegister(0, 11, 0x01);
  host.writeRegister(0, 11, 0x02);  // same address again: the host must advance it itself
  host.writeRegister(1, 11, 0x03);

  EXPECT_EQ(board.emulator.memoryByte(300), 0x02);
  // The address does not step on a write, so 301 stays zero.
  EXPECT_EQ(board.emulator.memoryByte(301), 0x00);
  EXPECT_EQ(board.emulator.memoryByte(65536 + 400), 0x03);
  EXPECT_EQ(host.readRegister(0, 11), 0x02);
  // Reads do not step it either: two reads return the same byte, and register 10 still reads back
  // 300.
  EXPECT_EQ(host.readRegister(0, 11), 0x02);
  EXPECT_EQ(host.readRegister(0, 10), 300);
}

// ---- Page reads ---------------------------------------------------------

TEST(MemoryPageRead, ReturnsTheHundredTwentyEightBytesAtTheAddress) {
  ConnectedBoard board(boardConfig(7279));
  std::vector<std::uint8_t> pattern(200);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i + 1);
  board.emulator.writeMemory(0x5000, pattern);

  // The request is built by hand rather than through readMemoryPage. The reply must carry the 128
  // bytes from 0x5000, then zeros.
  Request handWritten{};
  const std::uint8_t bytes[] = {0xF1, 0x00, 0x01, 0x80, 0x00, 0x00, 0x50, 0x00, 0x00};
  std::copy(std::begin(bytes), std::end(bytes), handWritten.begin());
  const Reply reply = board.host->exchange(handWritten);

  for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(reply[i], pattern[i]) << "byte " << i;
  EXPECT_TRUE(std::all_of(reply.begin() + 128, reply.end(), [](std::uint8_t b) { return b == 0; }));

  // An unaligned start reads from exactly that byte, not from a page boundary.
  const auto shifted = board.host->readMemoryPage(0x5000 + 3);
  EXPECT_EQ(shifted[0], pattern[3]);
  EXPECT_EQ(shifted[127], pattern[130]);
}

TEST(MemoryPageRead, BytesPastTheEndOfMemoryReadZero) {
  ConnectedBoard board(boardConfig(7279));
  board.emulator.writeMemory(131072 - 64, std::vector<std::uint8_t>(64, 0xEE));
  board.emulator.writeMemory(0, std::vector<std::uint8_t>(128, 0xDD));

  // A page starting 64 bytes before the end of the 131072-byte memory returns those bytes, then
  // zeros. The 0xDD bytes at address 0 show that the read does not wrap to the start.
  const auto tail = board.host->readMemoryPage(131072 - 64);
  EXPECT_TRUE(std::all_of(tail.begin(), tail.begin() + 64, [](std::uint8_t b) { return b == 0xEE; }));
  EXPECT_TRUE(std::all_of(tail.begin() + 64, tail.end(), [](std::uint8_t b) { return b == 0; }));

  // 0xFFFFFFC0 plus 128 overflows 32 bits, and the whole page must still read zero.
  const auto wrapping = board.host->readMemoryPage(0xFFFFFFC0);
  EXPECT_TRUE(std::all_of(wrapping.begin(), wrapping.end(), [](std::uint8_t b) { return b == 0; }))
      << "a page near the top of the address space must not wrap to address 0";
}

TEST(BoardMemoryAccess, TestSideWritesMustFit) {
  kxsim::Emulator emulator(boardConfig(7279));
  // A test-side write that runs past the last address throws out_of_range rather than being
  // clipped; memoryByte past the end returns 0.
  EXPECT_NO_THROW(emulator.writeMemory(131071, {1}));
  EXPECT_THROW(emulator.writeMemory(131071, {1, 2}), std::out_of_range);
  EXPECT_EQ(emulator.memoryByte(131072), 0);
}

// ---- Stored channel settings ------------------------------------------------

struct SettingCase {
  std::uint16_t boardId;
  unsigned channel;
  unsigned setting;
  std::uint32_t address;
};
// Setting s of channel c is a double at base + 8s + 768c: board 7279, channel 2, setting 1 is 8192
// + 8 + 1536 = 9736. The base depends on the board model.
const SettingCase kSettingCases[] = {
    {7279, 2, 1, 9736},                    // base 8192
    {7279, 0, 0, 8192},
    {9457, 3, 1, 16384 + 8 + 3 * 768},     // base 16384
    {8475, 7, 95, 16384 + 95 * 8 + 7 * 768},
    {8601, 7, 95, 8192 + 95 * 8 + 7 * 768},
};

TEST(StoredSettings, LiveAtTheModelsAddressAsLittleEndianDoubles) {
  for (const SettingCase& c : kSettingCases) {
    SCOPED_TRACE("board " + std::to_string(c.boardId) + " channel " + std::to_string(c.channel) + " setting " +
                 std::to_string(c.setting));
    ConnectedBoard board(boardConfig(c.boardId));
    // Adding the channel makes each case's value different.
    const double value = 25.78125 + c.channel;

    // Stored by the host, byte by byte, decoded by the emulator.
    const auto bytes = doubleBytes(value);
    // All these addresses stay below 65536, so bank 0 reaches every one of them.
    for (unsigned k = 0; k < 8; ++k) hostWriteMemoryByte(*board.host, 0, static_cast<std::uint16_t>(c.address + k), bytes[k]);
    EXPECT_EQ(board.emulator.storedSetting(c.channel, c.setting), value);

    // Stored by the test, read back by the host.
    board.emulator.setStoredSetting(c.channel, c.setting, -value);
    const auto negated = doubleBytes(-value);
    for (unsigned k = 0; k < 8; ++k) {
      EXPECT_EQ(hostReadMemoryByte(*board.host, 0, static_cast<std::uint16_t>(c.address + k)), negated[k]);
    }
  }
}

TEST(StoredSettings, FreshMemoryHoldsTheConfiguredLineRates) {
  kxsim::BoardConfig config = boardConfig(8475);
  config.storedLineRates = {10.3125, 25.78125, 26.5625, 28.125, 53.125, 1.25, 9.95328, 56.25};
  kxsim::Emulator emulator(config);

  for (unsigned channel = 0; channel < 8; ++channel) {
    EXPECT_EQ(emulator.storedSetting(channel, 1), config.storedLineRates[channel]);
    const auto bytes = doubleBytes(config.storedLineRates[channel]);
    // Byte 7 at base 16384 + 8 + 768c confirms where board 8475 keeps setting 1 of each channel.
    EXPECT_EQ(emulator.memoryByte(16384 + 8 + channel * 768 + 7), bytes[7]) << "channel " << channel;
  }
  EXPECT_EQ(emulator.storedSetting(0, 0), 0.0) << "other settings stay zero";
}

// ---- Persistence ---------------------------------------------------------------

class PersistentMemory : public ::testing::Test {
 protected:
  PersistentMemory() {
    config.boardId = 9101;
    config.serial = 4242;
    config.storedLineRates = {10.3125, 25.78125};
    config.memoryFile = (folder / "board.mem").string();
  }

  ScratchFolder folder;
  kxsim::BoardConfig config;
  // Each fixture gets its own loopback address, so tests do not clash over it.
  std::string address = kxtest::uniqueLoopbackAddress();
};

TEST_F(PersistentMemory, PowerCycleKeepsMemoryAndClearsRegisters) {
  {
    kxsim::Emulator first(config);
    ASSERT_TRUE(first.start(address, kCommandPort));
    BoardClient host(address, kCommandPort);
    hostWriteMemoryByte(host, 1, 4464, 0xAB);
    host.writeRegister(3, 100, 7);
    first.setStoredSetting(0, 1, 28.05);
    first.stop();
  }

  kxsim::BoardConfig rebooted = config;
  // These rates must be ignored because the file already holds memory.
  rebooted.storedLineRates = {1.0, 2.0};  // only fresh memory takes these
  kxsim::Emulator second(rebooted);
  ASSERT_TRUE(second.start(address, kCommandPort)) << "the address must be free at once: " << second.lastError();
  BoardClient host(address, kCommandPort);

  EXPECT_EQ(host.readMemoryPage(70000)[0], 0xAB);
  // The value set by the test survives the power cycle, and channel 1 keeps the first boot's
  // 25.78125 rather than 2.0.
  EXPECT_EQ(second.storedSetting(0, 1), 28.05);
  EXPECT_EQ(second.storedSetting(1, 1), 25.78125);
  // Registers come back cleared, while register 21 of block 0 reports the configured serial.
  EXPECT_EQ(host.readRegister(3, 100), 0);
  EXPECT_EQ(host.readRegister(0, 21), 4242);
}

TEST_F(PersistentMemory, EveryWriteIsInTheFileWhileTheBoardRuns) {
  kxsim::Emulator emulator(config);
  ASSERT_TRUE(emulator.start(address, kCommandPort));
  BoardClient host(address, kCommandPort);

  hostWriteMemoryByte(host, 0, 1234, 0x5C);
  emulator.writeMemory(65536 + 99, {0x7E});

  // While the emulator is still running, the file is already the full 131072 bytes and holds each
  // write.
  EXPECT_EQ(fs::file_size(config.memoryFile), 131072u);
  EXPECT_EQ(fileByte(config.memoryFile, 1234), 0x5C);
  EXPECT_EQ(fileByte(config.memoryFile, 65536 + 99), 0x7E);
  // Channel 1's configured rate at 8192 + 768 + 8 is already in the file, so fresh memory is
  // written out in full.
  EXPECT_EQ(fileByte(config.memoryFile, 8192 + 768 + 8 + 7), doubleBytes(25.78125)[7]);
}

TEST_F(PersistentMemory, AnEmptyFileCountsAsFreshMemory) {
  // The zero-length file is filled from storedLineRates as if no file existed.
  std::ofstream(config.memoryFile).close();
  kxsim::Emulator emulator(config);
  EXPECT_EQ(emulator.storedSetting(1, 1), 25.78125);
}

TEST_F(PersistentMemory, UnusableFilesAreRefused) {
  config.memoryFile = (folder / "missing-folder" / "board.mem").string();
  EXPECT_THROW(kxsim::Emulator{config}, std::runtime_error);

  config.memoryFile = (folder / "too-big.mem").string();
  std::ofstream(config.memoryFile, std::ios::binary) << std::string(131073, '\0');
  EXPECT_THROW(kxsim::Emulator{config}, std::runtime_error);
  // The refused 131073-byte file must keep its size: the constructor throws without truncating it.
  EXPECT_EQ(fs::file_size(config.memoryFile), 131073u) << "a file that is not board memory is left alone";
}

}  // namespace
}  // namespace simtest
