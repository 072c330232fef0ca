// Clock outputs of each model family and the user pattern that makes a data
// channel into a clock.
#include <gtest/gtest.h>

#include "board_test.h"

namespace {

using kxtest::readOf;
using kxtest::RegisterAccess;
using kxtest::writeOf;

constexpr std::uint32_t kInstance = 18;

class ClockOutputs : public kxtest::BoardTest {
 protected:
  ClockOutputs() : BoardTest(kInstance) {}
  // Gives the tests the board's register accesses as a list that compares whole against the
  // expected one.
  std::vector<RegisterAccess> registerAccesses() const { return boardAccesses(); }
  // Stored setting 2 of channel 0 is where the clock-out calls keep their selection value.
  double storedSelection() { return emulator().storedSetting(0, 2); }
};

TEST_F(ClockOutputs, GeneralModelKeepsItsSelectionOnEveryChannel) {
  connect(7279);
  // On 7279, output 1 with selection 2 is a single write of 16 to register 781 of block 1. Every
  // channel's stored setting 2 becomes 6, not just channel 0's.
  EXPECT_EQ(APIClockOut(kInstance, 1, 2), 1u);
  EXPECT_EQ(registerAccesses(), std::vector<RegisterAccess>{writeOf(1, 781, 16)});
  for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(emulator().storedSetting(c, 2), 6.0);
  board->clearRequests();
  EXPECT_EQ(APIClockOut(kInstance, 2, 1), 1u);
  EXPECT_EQ(registerAccesses(), std::vector<RegisterAccess>{writeOf(2, 781, 8)});
  APIDisconnect(kInstance);

  // Boards 9457 and 7505 take the same call as one write of 0 to register 259, in block 1 and
  // block 0 respectively.
  for (const auto& [id, block] : {std::pair{9457, 1u}, std::pair{7505, 0u}}) {
    connect(static_cast<std::uint16_t>(id));
    EXPECT_EQ(APIClockOut(kInstance, 0, 0), 1u);
    EXPECT_EQ(registerAccesses(), std::vector<RegisterAccess>{writeOf(block, 259, 0)});
    APIDisconnect(kInstance);
  }
}

TEST_F(ClockOutputs, SelectionsOfThe79AAndThe8475AndTheTdaBoard) {
  connect(9457, {{31, 0}, {32, 170}});  // clean-jitter revision 1: the clock generator is in block 4
  EXPECT_EQ(APIClockOut79A(kInstance, 7, 3, 5), 1u);
  // The stored value is 3 + 12 + 160 = 175.
  EXPECT_EQ(storedSelection(), 3 + 12 + 160);
  board->clearRequests();
  // Register 513 of block 4 is preset, so the following write of 0x8000 shows that none of the
  // bits read back are carried into it.
  emulator().setRegister(4, 513, 0x1234);
  EXPECT_EQ(APIClockOut79A(kInstance, 3, 0, 0), 1u);
  // With revision 1 the generator sits in block 4, so this selection also writes 259, 512 and 513
  // there after the block-0 selector.
  EXPECT_EQ(registerAccesses(), (std::vector<RegisterAccess>{writeOf(0, 259, 3), writeOf(4, 259, 2),
                                                             writeOf(4, 512, 45), readOf(4, 513),
                                                             writeOf(4, 513, 0x8000)}));
  board->clearRequests();
  EXPECT_EQ(APIClockOut79A(kInstance, 2, 4, 6), 1u);
  EXPECT_EQ(registerAccesses(),
            (std::vector<RegisterAccess>{writeOf(0, 259, 2), writeOf(0, 265, 4), writeOf(2, 266, 6)}));
  APIDisconnect(kInstance);

  connect(8475);
  EXPECT_EQ(APIClockOut8475(kInstance, 1, 2, 5, 3), 1u);
  // 1 + 5 * 4 + 3 * 32 = 117.
  EXPECT_EQ(storedSelection(), 1 + 5 * 4 + 3 * 32);
  EXPECT_EQ(registerAccesses(),
            (std::vector<RegisterAccess>{writeOf(5, 265, 0), writeOf(2, 266, 3), writeOf(4, 259, 2)}));
  board->clearRequests();
  EXPECT_EQ(APIClockOutTDArevB(kInstance, 1, 3, 6), 1u);
  // 6 + 3 * 8 + 32 = 62.
  EXPECT_EQ(storedSelection(), 6 + 3 * 8 + 32);
  EXPECT_EQ(registerAccesses(), (std::vector<RegisterAccess>{writeOf(1, 256, 0), writeOf(3, 259, 6)}));
  board->clearRequests();
  EXPECT_EQ(APITXClockOut_RateOverEight(kInstance), 1u);
  EXPECT_EQ(registerAccesses(),
            (std::vector<RegisterAccess>{writeOf(0, 259, 1), writeOf(0, 512, 60), writeOf(0, 513, 18)}));
}

TEST_F(ClockOutputs, SelectionsOutsideTheMapWriteNoOutputRegister) {
  connect(7883);
  // On 7883, selection 2 is written to register 259 as 5.
  EXPECT_EQ(APIClockOut79B(kInstance, 2), 1u);
  EXPECT_EQ(registerAccesses(), std::vector<RegisterAccess>{writeOf(0, 259, 5)});
  board->clearRequests();
  // Selection 5 is outside the map, so the call fails and touches no register, yet the stored
  // selection still becomes 5.
  EXPECT_EQ(APIClockOut79B(kInstance, 5), 0u);
  EXPECT_TRUE(registerAccesses().empty());
  EXPECT_EQ(storedSelection(), 5.0);
}

TEST_F(ClockOutputs, UserPatternOfThe79BShiftsInTenBitChunks) {
  connect(7883);
  EXPECT_EQ(APISetTxUserPattern79B(kInstance, 1, 0x3456789A, 0x12, 0x000003FF, 0xFF01), 1u);
  // Word A is 0x12 above 0x3456789A, which is 0x123456789A, sent high chunk first: 0x123456789A >>
  // 30 = 0x048. Word B is written the same way to 0x212, and a final 0 goes to 0x213.
  EXPECT_EQ(registerAccesses(), (std::vector<RegisterAccess>{
                                    writeOf(1, 0x211, 0x048), writeOf(1, 0x211, 0x345), writeOf(1, 0x211, 0x19E),
                                    writeOf(1, 0x211, 0x09A),
                                    // word B keeps 40 bits: 0x01_0000_03FF
                                    writeOf(1, 0x212, 0x004), writeOf(1, 0x212, 0x000), writeOf(1, 0x212, 0x000),
                                    writeOf(1, 0x212, 0x3FF), writeOf(1, 0x213, 0)}));
  // The stored settings keep the full words: 40 bits for A, and all 48 bits of B, 0xFF01000003FF,
  // before its truncation to 40.
  EXPECT_EQ(emulator().storedSetting(1, 28), static_cast<double>(0x123456789AULL));
  EXPECT_EQ(emulator().storedSetting(1, 6), static_cast<double>(0xFF01000003FFULL));
}

TEST_F(ClockOutputs, Bert1BClockFromChannelTwosPattern) {
  connect(9101);
  // Selection 0 needs only the selector write of 1.
  EXPECT_EQ(APIClockOut1b(kInstance, 0, 0), 1u);
  EXPECT_EQ(registerAccesses(), std::vector<RegisterAccess>{writeOf(0, 259, 1)});
  board->clearRequests();
  // Selection 2 writes the selector, then nine pattern writes to channel 2's block. The first is
  // the top ten bits of the 40-bit 0xCCCCCCCCCC pattern.
  EXPECT_EQ(APIClockOut1b(kInstance, 0, 2), 1u);
  const auto accesses = registerAccesses();
  ASSERT_EQ(accesses.size(), 1u + 9u);
  EXPECT_EQ(accesses[0], writeOf(0, 259, 2));
  EXPECT_EQ(accesses[1], writeOf(2, 0x211, 0xCCCCCCCCCCULL >> 30 & 0x3FF));
  EXPECT_EQ(storedSelection(), 2.0);
}

TEST_F(ClockOutputs, The9775DrivesItsClockFromADataChannel) {
  connect(9775);
  // Selection 0 is one selector write of 3. Selection 4 selects 2, then programs data channel 6.
  EXPECT_EQ(APIClockOut9775(kInstance, 1, 0), 1u);
  EXPECT_EQ(registerAccesses(), std::vector<RegisterAccess>{writeOf(0, 259, 3)});
  board->clearRequests();
  APIClockOut9775(kInstance, 1, 4);
  const auto accesses = registerAccesses();
  EXPECT_EQ(accesses.front(), writeOf(0, 259, 2));
  // Data channel 6 serves output 1: its rate register and its pattern, runs of 5.
  std::vector<std::uint16_t> patternA;
  std::size_t rateWrites = 0;
  for (const auto& a : accesses) {
    if (a.write && a.block == 6 && a.address == 0x211) patternA.push_back(a.value);
    if (a.write && a.block == 6 && a.address == 517) ++rateWrites;
  }
  // 0x3E0 is five ones then five zeros in each ten-bit chunk, repeated in all four chunks.
  EXPECT_EQ(patternA, (std::vector<std::uint16_t>{0x3E0, 0x3E0, 0x3E0, 0x3E0}));
  EXPECT_GE(rateWrites, 1u);
  EXPECT_LE(rateWrites, 3u);  // bounded however long the channel fails to lock
}

}  // namespace
