// A board configured, powered off and on again (registers cleared, memory
// kept), then restored: every register the restore re-applies holds the
// value it held before.
#include <gtest/gtest.h>

#include <fstream>

#include "emulated_board.h"
#include "temp_directory.h"

namespace {

using kxtest::EmulatedBoard;
using kxtest::TempDirectory;

constexpr std::uint32_t kInstance = 8;

// std::tie orders by block and then by address, which is the strict weak ordering std::map needs.
struct Register {
  unsigned block;
  unsigned address;
  bool operator<(const Register& other) const {
    return std::tie(block, address) < std::tie(other.block, other.address);
  }
};

// Reads straight from the emulator, not through the library, so taking a snapshot sends no
// requests of its own.
std::map<Register, std::uint16_t> snapshot(kxsim::Emulator& emulator, const std::vector<Register>& registers) {
  std::map<Register, std::uint16_t> values;
  for (const Register& r : registers) values[r] = emulator.registerValue(r.block, r.address);
  return values;
}

// Writes an optional header line, then the pairs 100+i,i%256: 100,0 for i = 0 and 400,44 for i =
// 300.
void writeClockFile(const std::string& path, const char* header, std::size_t pairs) {
  std::ofstream out(path);
  if (header != nullptr) out << header << "\n";
  for (std::size_t i = 0; i < pairs; ++i) out << 100 + i << "," << i % 256 << "\n";
}

class Restore : public ::testing::Test {
 protected:
  // The memory file lives in the temporary directory, and the configured prefix lets the library
  // find the clock files written there. Configure and connect must both succeed.
  EmulatedBoard& powerOn(std::uint16_t boardId, std::map<std::uint16_t, std::uint16_t> revisions = {}) {
    kxsim::BoardConfig config;
    config.boardId = boardId;
    config.revisionRegisters = std::move(revisions);
    config.memoryFile = (files.path() / "board.mem").string();
    board = std::make_unique<EmulatedBoard>(config);
    kxtest::instance(kInstance);
    EXPECT_TRUE(APIConfigureApplication(kInstance, files.prefix().c_str(), "", "", 0, 0));
    EXPECT_EQ(APIConnect(kInstance, board->ip()), 1u);
    return *board;
  }
  // Power cycle, reconnect, restore; the registers must come back.
  void expectRestored(const std::vector<Register>& registers) {
    const auto before = snapshot(board->emulator(), registers);
    APIDisconnect(kInstance);
    board->powerCycle();
    // Nothing survives in the registers ...
    std::size_t cleared = 0;
    // More than half must differ after the power cycle; with 38 registers that means at least 20.
    // This shows the restore actually rewrites them, while tolerating registers whose power-on
    // value equals the configured one.
    for (const auto& [r, value] : snapshot(board->emulator(), registers)) cleared += value != before.at(r);
    EXPECT_GT(cleared, registers.size() / 2);
    // ... until the restore brings the configuration back from memory.
    ASSERT_EQ(APIConnect(kInstance, board->ip()), 1u);
    EXPECT_EQ(APIRestoreAllConfig(kInstance), 1u);
    const auto after = snapshot(board->emulator(), registers);
    for (const Register& r : registers) {
      EXPECT_EQ(after.at(r), before.at(r)) << "block " << r.block << " register " << r.address;
    }
  }
  // Restores the "./clk/" prefix so the instance does not keep this fixture's temporary prefix for
  // later tests.
  void TearDown() override {
    APIDisconnect(kInstance);
    APIConfigureApplication(kInstance, "./clk/", "", "", 0, 0);
  }
  // Declared before board, so the board, whose memory file lives in this directory, is destroyed
  // first.
  TempDirectory files;
  std::unique_ptr<EmulatedBoard> board;
};

TEST_F(Restore, FourChannelsWithPatternsLevelsEqualizersAndEmphasis) {
  // The file is named after the line rate configured below: 10.3125 with no header and 45 pairs.
  writeClockFile(files.prefix() + "10.3125.clk", nullptr, 45);
  powerOn(7279);
  ASSERT_EQ(APILineRateConfiguration(kInstance, 10.3125, 0), 1u);
  ASSERT_EQ(APIClockOut(kInstance, 1, 2), 1u);
  for (std::uint32_t c = 0; c < 4; ++c) {
    // Channels 0 to 3 get patterns 3, 5, 5 and 6.
    ASSERT_EQ(APISetPRBSPattern(kInstance, c, c == 1 ? 5 : 3 + c, 1 + c, c % 2, 2), 1u);
    ASSERT_EQ(APIOutputLevel(kInstance, c, 400.0 + 25 * c), 1u);
    ASSERT_EQ(APIDFESetValue(kInstance, c, 3 + c), 1u);
    ASSERT_EQ(APIPreEmphasis(kInstance, c, 10 + c), 1u);
    ASSERT_EQ(APIPostEmphasis(kInstance, c, 20 + c), 1u);
  }
  // Channel 1 sends a user word, inverted: the board keeps it complemented.
  ASSERT_EQ(APISetTxUserPattern(kInstance, 1, static_cast<std::int32_t>(0x89ABCDEF), 0x42), 1u);

  // 3 shared registers, 8 for each of 4 channels, and the 3 block 1 registers that hold the user
  // word make 38.
  std::vector<Register> registers{{0, 517}, {0, 261}, {1, 781}};
  for (unsigned c = 0; c < 4; ++c) {
    for (unsigned address : {0x20Fu, 0x210u, 0x218u, 0x219u, 0x20Eu, 0x21Eu, 0x20Cu, 0x20Du}) {
      registers.push_back({c, address});
    }
  }
  for (unsigned address : {0x211u, 0x212u, 0x213u}) registers.push_back({1, address});
  expectRestored(registers);
  EXPECT_EQ(kxtest::instance(kInstance).state().lineRate[0], 10.3125);
}

TEST_F(Restore, OneChannelWithSkewAndStressors) {
  // 25.78125 gets a header line "1" and 379 pairs, for a single-channel board.
  writeClockFile(files.prefix() + "25.78125.clk", "1", 379);
  powerOn(9457);
  ASSERT_EQ(APILineRateConfiguration(kInstance, 25.78125, 1), 1u);
  ASSERT_EQ(APISetPRBSPattern(kInstance, 0, 4, 0, 1, 0), 1u);
  ASSERT_EQ(APIOutputLevel(kInstance, 0, 500.0), 1u);
  ASSERT_EQ(APIPhaseSkew(kInstance, 0, 12.0), 1u);
  ASSERT_EQ(APISetPMFrequency(kInstance, 0, 2.5), 1u);
  ASSERT_EQ(APIPMSJAmplitude(kInstance, 0, 300.0), 1u);
  ASSERT_EQ(APIPMRJAmplitude(kInstance, 0, 50.0), 1u);
  ASSERT_EQ(APIAMRJAmplitude(kInstance, 0, 30.0), 1u);
  // 3 shared plus 10 block 0 registers make 13, so at least 7 must change on power cycle.
  std::vector<Register> registers{{0, 517}, {1, 517}, {0, 261}};
  for (unsigned address : {0x20Fu, 0x210u, 0x218u, 0x219u, 0x405u, 1026u, 1027u, 1028u, 1031u, 1036u}) {
    registers.push_back({0, address});
  }
  expectRestored(registers);
}

TEST_F(Restore, ABoardWithNothingStoredReportsFailure) {
  // Configure and connect still succeed here; only the restore is expected to fail.
  powerOn(7279);
  // No line rate was ever stored: there is no clock file for it.
  EXPECT_EQ(APIRestoreAllConfig(kInstance), 0u);
}

}  // namespace
