// Calibration and stored settings written to board memory and read back,
// through the exports against an emulated board.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "board_test.h"

namespace {


// The API instance number is shared by the fixture and every call made through the exports.
constexpr std::uint32_t kInstance = 7;

// This reads the eight bytes at the address, least significant first, as the bit pattern of a
// double.
double memoryDouble(kxsim::Emulator& emulator, std::uint32_t address) {
  std::uint64_t bits = 0;
  for (unsigned k = 0; k < 8; ++k) bits |= std::uint64_t{emulator.memoryByte(address + k)} << (8 * k);
  return std::bit_cast<double>(bits);
}

class CalibrationStoreTest : public kxtest::BoardTest {
 protected:
  CalibrationStoreTest() : BoardTest(kInstance) {}
  // This is the calibration block of the connected instance, inspected after loads and saves.
  kxbert::CalibrationBlock& block() { return api().calibration(); }
};

TEST_F(CalibrationStoreTest, StoredChannelSettingRoundTrip) {
  connect(9457);  // stores its settings from 16384 on
  EXPECT_EQ(APIWriteStatusToEEProm(kInstance, 3, 21, -0.125), 1u);
  // 16384 + 21 x 8 + 3 x 768: eight bytes per setting and 96 settings, 768 bytes, per channel.
  EXPECT_EQ(memoryDouble(emulator(), 16384 + 21 * 8 + 3 * 768), -0.125);
  double value = 0;
  EXPECT_EQ(APIMonitor(kInstance, 3, 21, &value), 1u);
  EXPECT_EQ(value, -0.125);
  // A setting or channel past the table would land on another channel's settings.
  EXPECT_EQ(APIWriteStatusToEEProm(kInstance, 0, 96, 1.0), 0u);
  EXPECT_EQ(APIWriteStatusToEEProm(kInstance, 8, 0, 1.0), 0u);
  EXPECT_EQ(APIMonitor(kInstance, 0, 96, &value), 0u);
}

TEST_F(CalibrationStoreTest, MemoryAboveSixtyFourKiBIsWrittenThroughBankOne) {
  connect(7279);
  // 70000 is past 65535, so it is written through bank one as 70000 - 65536 = 4464. Eight pairs of
  // writes to registers 10 and 11 follow, one pair per byte, least significant byte first.
  EXPECT_EQ(APIWriteEEPROMAddress(kInstance, 70000, 65535), 1u);
  std::vector<kxtest::RegisterAccess> expected;
  const double value = 65535.0;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (std::uint16_t k = 0; k < 8; ++k) {
    expected.push_back(kxtest::writeOf(1, 10, static_cast<std::uint16_t>(4464 + k)));
    expected.push_back(kxtest::writeOf(1, 11, static_cast<std::uint16_t>((bits >> (8 * k)) & 0xFF)));
  }
  EXPECT_EQ(accesses(), expected);
  EXPECT_EQ(memoryDouble(emulator(), 70000), 65535.0);

  // An address below 64 KiB is read back at the same place.
  EXPECT_EQ(APIWriteEEPROMAddress(kInstance, 1000, 42), 1u);
  EXPECT_EQ(memoryDouble(emulator(), 1000), 42.0);
  std::uint16_t word = 0;
  // The word is read little-endian: bytes 0x34, 0x12 give 0x1234, and the third byte is left out.
  emulator().writeMemory(0x5000, {0x34, 0x12, 0x99});
  EXPECT_EQ(APIReadEEPROMAddress(kInstance, 0x5000, &word), 1u);
  EXPECT_EQ(word, 0x1234);
}

TEST_F(CalibrationStoreTest, DividerCalibrationIsKeptForTwoRatesOnly) {
  connect(7279);
  struct Case {
    std::uint16_t kind;
    double rate;
    std::uint32_t result;
    std::uint32_t address;
  };
  const Case cases[] = {
      {0, 10.3125, 1, 256}, {0, 25.78125, 1, 264}, {1, 25.78125, 1, 344}, {2, 10.3125, 1, 512},
      {3, 25.78125, 1, 600}, {9, 10.3125, 1, 256}, {1, 25.0, 0, 0},
  };
  // Each kind has its own slot for each of the two rates; kind 0 uses 256 at 10.3125 and 264 at
  // 25.78125. Kind 9 lands on kind 0's slot, and a rate of 25.0 is refused before anything is sent
  // to the board.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Requests are cleared before each case, so a refused case can be shown to send nothing.
    board->clearRequests();
    const std::uint32_t value = 1000 + c.address;
    EXPECT_EQ(APISaveAvagoCalibrationSpecificRates(kInstance, c.kind, c.rate, value), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(board->requests().empty());
      continue;
    }
    EXPECT_EQ(memoryDouble(emulator(), c.address), value);
    std::uint32_t word = 0;
    EXPECT_EQ(kxtest::instance(kInstance).boardMemory().readDividerCalibrationWord(c.kind, c.rate, &word), 1u);
    EXPECT_EQ(word, value);
  }
  std::uint32_t word = 77;
  // 12.5 is neither of the kept rates, so the read fails and leaves the output word untouched.
  EXPECT_EQ(kxtest::instance(kInstance).boardMemory().readDividerCalibrationWord(0, 12.5, &word), 0u);
  EXPECT_EQ(word, 77u);
}

TEST_F(CalibrationStoreTest, AmplitudePolynomialsSavedAreLoadedAtTheNextConnect) {
  connect(7279);
  const double low[] = {1e-9, -2e-6, 3e-3, 4.5, 800.0};
  const double high[] = {-1e-9, 2e-6, -3e-3, 2.5, 900.0};
  // On channel 1, kind 1 is the low-rate amplitude polynomial and kind 2 the high-rate one, as the
  // reload below shows.
  EXPECT_EQ(APISaveCalibrationValues(kInstance, 1, 1, low), 1);
  EXPECT_EQ(APISaveCalibrationValues(kInstance, 1, 2, high), 1);
  // Each channel has a 1792-byte page. The low-rate polynomial starts 808 bytes in and the
  // high-rate one at 848, so high[4] sits at 848 + 4 x 8.
  EXPECT_EQ(memoryDouble(emulator(), 1792 + 808), low[0]);
  EXPECT_EQ(memoryDouble(emulator(), 1792 + 848 + 32), high[4]);
  EXPECT_EQ(APISaveCalibrationValues(kInstance, 1, 3, low), 0);  // no place for that kind

  // A fresh connect reads the stored polynomials back into the block.
  APIDisconnect(kInstance);
  ASSERT_EQ(APIConnect(kInstance, board->ip()), 1u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(block().lowRateAmplitude(1)[i], low[i]);
    EXPECT_EQ(block().highRateAmplitude(1)[i], high[i]);
  }
  // The buffer is filled with -1 so that entries the call leaves alone stay visible. Ten values
  // per channel, low then high, put channel 1's at 10 to 19.
  std::vector<double> out(320, -1.0);
  EXPECT_EQ(APIReadCalibrationValues(kInstance, out.data()), 1u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out[10 + i], low[i]);
    EXPECT_EQ(out[15 + i], high[i]);
  }
  EXPECT_EQ(out[40], -1.0);  // four channels of ten values, nothing more
}

TEST_F(CalibrationStoreTest, ABoardWithoutStoredCalibrationKeepsTheBuiltInOnes) {
  // Erased memory reads as all ones (no numbers); cleared memory as zeros,
  // which as a polynomial would set every amplitude to step 0.
  for (const std::uint8_t cell : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
    SCOPED_TRACE(static_cast<int>(cell));
    connect(7279);
    // 2 x 1792 + 808 is channel 2's low-rate polynomial. 80 bytes cover ten doubles, both
    // polynomials.
    emulator().writeMemory(2 * 1792 + 808, std::vector<std::uint8_t>(80, cell));
    APIDisconnect(kInstance);
    ASSERT_EQ(APIConnect(kInstance, board->ip()), 1u);
    // These values are channel 2's built-in defaults, kept because the stored rows are unusable.
    EXPECT_EQ(block().lowRateAmplitude(2)[4], 786.407054708228);
    EXPECT_EQ(block().highRateAmplitude(2)[4], 849.917542960572);
    APIDisconnect(kInstance);
  }
  // Only the cleared row is refused: the other one of the page still loads.
  connect(7279);
  const double high[] = {0, 0, 0, 2.0, 5.0};
  EXPECT_EQ(APISaveCalibrationValues(kInstance, 2, 2, high), 1);
  // Only the first 40 bytes, the low-rate row, are cleared. The high-rate row just saved stays
  // intact.
  emulator().writeMemory(2 * 1792 + 808, std::vector<std::uint8_t>(40, 0x00));
  APIDisconnect(kInstance);
  ASSERT_EQ(APIConnect(kInstance, board->ip()), 1u);
  EXPECT_EQ(block().lowRateAmplitude(2)[4], 786.407054708228);
  EXPECT_EQ(block().highRateAmplitude(2)[3], 2.0);
  EXPECT_EQ(block().highRateAmplitude(2)[4], 5.0);
}

TEST_F(CalibrationStoreTest, DriverSetPolynomialsOfTheBoardsThatHaveThem) {
  connect(7505);
  const double set3[] = {0.5, 1.5, 2.5, 3.5, 4.5};
  EXPECT_EQ(APISaveCalibrationValues(kInstance, 1, 3, set3), 1);
  // 20480 is 7505's driver-set base. Channel 1 begins 1280 bytes on, and set 3 is 40 + 3 x 40
  // bytes into it, five doubles per set.
  EXPECT_EQ(memoryDouble(emulator(), 20480 + 1280 + 40 + 3 * 40), 0.5);
  // Set 7 is read from the third page of the channel.
  const double set7[] = {7.0, 7.1, 7.2, 7.3, 7.4};
  EXPECT_EQ(APISaveCalibrationValues(kInstance, 1, 7, set7), 1);
  // Sets run from 0 to 7, so set 8 is refused.
  EXPECT_EQ(APISaveCalibrationValues(kInstance, 1, 8, set7), 0);
  EXPECT_EQ(APILoadCalibrationValue(kInstance), 1u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(block().driverSet(1, 3)[i], set3[i]);
    EXPECT_EQ(block().driverSet(1, 7)[i], set7[i]);
  }
  std::vector<double> out(320, -1.0);
  EXPECT_EQ(APIReadCalibrationValues(kInstance, out.data()), 1u);
  // In the read-back, channel 1's set 3 starts at out[55] and set 7 ends at out[79].
  EXPECT_EQ(out[40 + 15], 0.5);
  EXPECT_EQ(out[40 + 39], 7.4);
}

TEST_F(CalibrationStoreTest, DefaultCalibrationIdentitiesPerBoard) {
  struct Case {
    std::uint16_t boardId;
    std::map<std::uint16_t, std::uint16_t> revisions;
    std::size_t channels;
    std::size_t amplitudeUnit;  // which coefficient the amplitude identity sets
  };
  const Case cases[] = {
      {7279, {}, 8, 3},
      {9775, {{30, 0}, {31, 170}}, 8, 3},  // rv2 revision 3
      {9775, {{30, 1}, {32, 0}}, 8, 1},    // rv2 revision 0
      {9101, {}, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boardId);
    connect(c.boardId, c.revisions);
    // Putting 55 in channel 7 shows whether a four-channel board's defaults leave the channels
    // past its count untouched.
    block().lowRateAmplitude(7)[0] = 55.0;
    EXPECT_EQ(APILoadDefaultCalibration(kInstance), 1u);
    for (std::size_t ch = 0; ch < 8; ++ch) {
      for (std::size_t i = 0; i < 5; ++i) {
        if (ch >= c.channels) continue;
        EXPECT_EQ(block().polynomialA(ch)[i], i == 3 ? 1.0 : 0.0);
        EXPECT_EQ(block().polynomialB(ch)[i], i == 3 ? 1.0 : 0.0);
        EXPECT_EQ(block().lowRateAmplitude(ch)[i], i == c.amplitudeUnit ? 1.0 : 0.0);
        EXPECT_EQ(block().highRateAmplitude(ch)[i], i == c.amplitudeUnit ? 1.0 : 0.0);
      }
    }
    if (c.channels == 4) {
      EXPECT_EQ(block().lowRateAmplitude(7)[0], 55.0);
    }
    APIDisconnect(kInstance);
  }
  connect(8601);
  EXPECT_EQ(APILoadDefaultCalibration(kInstance), 1u);
  for (std::size_t ch = 0; ch < 8; ++ch) {
    // On 8601 each driver set defaults to 1 at coefficient 1 of its five and 0 elsewhere.
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(block().driverSets(ch)[i], i % 5 == 1 ? 1.0 : 0.0);
  }
}

TEST_F(CalibrationStoreTest, JitterCalibrationTables) {
  connect(7279);
  std::vector<double> table(70);
  for (int i = 0; i < 70; ++i) table[i] = i * 0.25;
  // This is channel 2's SJ table of 70 values (10 bands x 7) with scalar 3.5. The scalar goes to
  // 20430 + 2 x 8, the table to 20480 + 2 x 768, and value 69 to band 9, entry 6.
  EXPECT_EQ(APISaveSJCalibrationValues(kInstance, 2, 3.5, table.data()), 1);
  EXPECT_EQ(memoryDouble(emulator(), 20430 + 16), 3.5);
  EXPECT_EQ(memoryDouble(emulator(), 20480 + 2 * 768), 0.0);
  EXPECT_EQ(memoryDouble(emulator(), 20480 + 2 * 768 + 9 * 56 + 6 * 8), 69 * 0.25);
  // PM/RJ scalars start at 28622 and tables at 28672. Channel 1's band 1 begins 56 bytes in,
  // holding value 7 x 0.25.
  EXPECT_EQ(APISavePMRJCalibrationValues(kInstance, 1, -1.5, table.data()), 1);
  EXPECT_EQ(memoryDouble(emulator(), 28622 + 8), -1.5);
  EXPECT_EQ(memoryDouble(emulator(), 28672 + 768 + 56), 7 * 0.25);
  // Channel 8 is past the table and is refused.
  EXPECT_EQ(APISaveSJCalibrationValues(kInstance, 8, 3.5, table.data()), 0);
}

}  // namespace
