// Receiver equalizers, loopbacks and the divider calibration.
#include <gtest/gtest.h>

#include <bit>

#include "board_test.h"

namespace {

using kxtest::readOf;
using kxtest::RegisterAccess;
using kxtest::writeOf;

constexpr std::uint32_t kInstance = 19;

class Receiver : public kxtest::BoardTest {
 protected:
  Receiver() : BoardTest(kInstance) {}
  std::vector<RegisterAccess> registerAccesses() const { return boardAccesses(); }
};

// Each CTLE value writes three fixed words, then its band's words, each as 0x26 to 0x200 followed
// by the word to 0x201. The values 15.5, 29.5 and 0.5 still return 1 but write only the fixed
// words.
TEST_F(Receiver, CtleBands) {
  connect(7279);
  const std::vector<std::uint16_t> fixed{0x2060, 0x218A, 0x2440};
  struct Case {
    double ctle;
    std::vector<std::uint16_t> band;
  };
  const Case cases[] = {{1.0, {0x220D, 0x2310}}, {15.0, {0x220D, 0x2310}}, {15.5, {}},
                        {16.0, {0x2212, 0x2310}}, {26.0, {0x2212, 0x2310}}, {27.0, {0x2223, 0x233B}},
                        {29.5, {}},               {30.0, {0x221F, 0x233C}}, {0.5, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctle);
    // Cleared for each case, so every comparison covers only that case's accesses.
    board->clearRequests();
    EXPECT_EQ(APISetAvagoCTLEvalue(kInstance, 3, c.ctle), 1u);
    std::vector<RegisterAccess> expected;
    auto values = fixed;
    values.insert(values.end(), c.band.begin(), c.band.end());
    for (auto v : values) {
      expected.push_back(writeOf(3, 0x200, 0x26));
      expected.push_back(writeOf(3, 0x201, v));
    }
    EXPECT_EQ(registerAccesses(), expected);
  }
}

TEST_F(Receiver, DfeEnableAndValueFollowTheSharedChannel) {
  connect(9101, {{57, 0x40}});  // channel 1 is served by channel 0
  // Disabling DFE on channel 1 writes 1 and then 0 to 0x21D in block 0, yet stores 15.0 under
  // setting 17 for channel 1. Channel 8 is refused with 0.
  EXPECT_EQ(apiDFEEnable(kInstance, 1, 0), 1u);
  EXPECT_EQ(registerAccesses(), (std::vector<RegisterAccess>{writeOf(0, 0x21D, 1), writeOf(0, 0x21D, 0)}));
  EXPECT_EQ(emulator().storedSetting(1, 17), 15.0);  // saved for the caller's channel
  board->clearRequests();
  EXPECT_EQ(APIDFESetValue(kInstance, 1, 9), 1u);
  EXPECT_EQ(registerAccesses(), std::vector<RegisterAccess>{writeOf(0, 0x21E, 9)});
  EXPECT_EQ(emulator().storedSetting(1, 17), 9.0);
  EXPECT_EQ(apiDFEEnable(kInstance, 8, 1), 0u);
}

// Equalizer registers are reached indirectly: the index is written to 0x21F, then data is read or
// written at 0x220 in the channel's block. Tuning modes write 10 to 0x200, then the mode code to
// 0x201: halt 0, coarse 1, fine 2, continuous 6. The divider is written to block 5 at 0x04C and
// read back into *divider.
TEST_F(Receiver, EqualizerRegistersAndTuningModes) {
  connect(7279);
  emulator().setRegister(2, 0x220, 0xABCD);
  std::uint16_t value = 0;
  EXPECT_EQ(APIReadEqualizerRegister(kInstance, 2, 0x77, &value), 1u);
  EXPECT_EQ(value, 0xABCD);
  EXPECT_EQ(APIWriteEqualizerRegister(kInstance, 3, 0x78, 0x1234), 1u);
  EXPECT_EQ(APIHaltTuning(kInstance, 1), 1u);
  EXPECT_EQ(APICoarseTuning(kInstance, 1), 1u);
  EXPECT_EQ(APIFineTuning(kInstance, 1), 1u);
  EXPECT_EQ(APIContinuousTuning(kInstance, 1), 1u);
  std::uint32_t divider = 0x1F;
  EXPECT_EQ(APIFPGA_Clk_Output_Divider(kInstance, 5, 1, &divider), 1u);
  divider = 0;
  EXPECT_EQ(APIFPGA_Clk_Output_Divider(kInstance, 5, 0, &divider), 1u);
  EXPECT_EQ(divider, 0x1Fu);
  EXPECT_EQ(registerAccesses(),
            (std::vector<RegisterAccess>{
                writeOf(2, 0x21F, 0x77), readOf(2, 0x220), writeOf(3, 0x21F, 0x78), writeOf(3, 0x220, 0x1234),
                writeOf(1, 0x200, 10), writeOf(1, 0x201, 0), writeOf(1, 0x200, 10), writeOf(1, 0x201, 1),
                writeOf(1, 0x200, 10), writeOf(1, 0x201, 2), writeOf(1, 0x200, 10), writeOf(1, 0x201, 6),
                writeOf(5, 0x04C, 0x1F), readOf(5, 0x04C)}));
}

TEST_F(Receiver, InternalLoopbackReadsModifiesAndWritesEachDeviceRegister) {
  connect(7279);
  EXPECT_EQ(APIEnableInternalLoopbcak(kInstance, 1), 1u);
  const auto accesses = registerAccesses();
  // Bank 1, device register 0, then bank 0, device registers 16 to 19.
  const std::vector<std::pair<unsigned, std::uint16_t>> order{{1, 0}, {0, 16}, {0, 17}, {0, 18}, {0, 19}};
  // Five device registers at four accesses each make 20. The device register is selected again
  // before the write-back, and only the write's address is checked, not its value.
  ASSERT_EQ(accesses.size(), order.size() * 4);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto [bank, reg] = order[i];
    EXPECT_EQ(accesses[4 * i], writeOf(bank, 0x200, reg));
    EXPECT_EQ(accesses[4 * i + 1], readOf(bank, 0x201));
    EXPECT_EQ(accesses[4 * i + 2], writeOf(bank, 0x200, reg));
    EXPECT_EQ(accesses[4 * i + 3].address, 0x201u);
  }
  for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(emulator().storedSetting(c, 29), 1.0);
}

TEST_F(Receiver, DividerCalibrationFromTheBoardOrFromMemory) {
  connect(7279);
  // The rate 10.0 goes out as 10000 at 0x228, and the word is then read at 0x22B.
  emulator().setDividerCalibration(3, 10000, 66);
  EXPECT_EQ(APIReadAvogoDividerCalibration(kInstance, 3, 10.0), 66u);
  EXPECT_EQ(registerAccesses(), (std::vector<RegisterAccess>{writeOf(3, 0x228, 10000), readOf(3, 0x22B)}));
  // Disconnected first, so the same instance can connect again as a different board.
  APIDisconnect(kInstance);

  // The 9775 keeps the two standard rates' words in board memory.
  connect(9775);
  const auto bits = std::bit_cast<std::uint64_t>(77.0);
  std::vector<std::uint8_t> bytes;
  // Builds the double's bytes low byte first: the little-endian layout expected at memory offset
  // 344.
  for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
  emulator().writeMemory(344, bytes);
  EXPECT_EQ(APIReadAvogoDividerCalibration(kInstance, 1, 25.78125), 77u);
  EXPECT_TRUE(registerAccesses().empty());
}

TEST_F(Receiver, DeepSystemLoopbackAndConnectionStatus) {
  connect(7279);
  emulator().setRegister(1, 0x201, 0x00F0);
  EXPECT_EQ(APIEnable_Deep_System_Loopback_GB2(kInstance), 1u);
  // The register read back from block 1 as 0x00F0 is written back with bit 0 set, which gives
  // 0x00F1.
  EXPECT_EQ(registerAccesses(),
            (std::vector<RegisterAccess>{writeOf(0, 0x200, 0), readOf(1, 0x201), writeOf(1, 0x201, 0x00F1)}));
  APISetAvagoRxConnectionStatus(kInstance, 2, 1);
  APISetAvagoRxConnectionStatus(kInstance, 9, 1);  // no such channel: ignored
  EXPECT_EQ(kxtest::instance(kInstance).state().rxConnectionStatus[2], 1);
}

}  // namespace
