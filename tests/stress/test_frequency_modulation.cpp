// Frequency modulation of the clock and the VCO retune, register for
// register, on the FM-capable jitter board and on an ordinary board.
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "stress_test.h"

namespace {

using kxtest::RegisterAccess;
using kxtest::writeOf;
using Accesses = std::vector<RegisterAccess>;

// Every API call in this file addresses the fixture's board through this instance.
constexpr std::uint32_t kInstance = 27;

class FrequencyModulation : public kxtest::StressTest {
 protected:
  FrequencyModulation() : StressTest(kInstance) {}
};

TEST_F(FrequencyModulation, EnableRegisterDependsOnTheBoard) {
  struct Case {
    const char* board;
    std::uint16_t boardId;
    // Register values handed to connect. Registers 33 and 30 pick out the wide-band 5897 and
    // whether it has FM, as in connectWideBand.
    std::map<std::uint16_t, std::uint16_t> revisions;
    std::uint16_t reg;
  };
  const Case cases[] = {{"FM-capable 5897", 5897, {{33, 12}, {30, 1}}, 1041},
                        {"5897 without FM", 5897, {{33, 12}, {30, 0}}, 1037},
                        {"ordinary board", 7279, {}, 1037}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    connect(c.boardId, c.revisions);
    // Only the low 16 bits of 0x10001 arrive, so the register receives 1.
    EXPECT_EQ(APIEnable_DisableFM(kInstance, 0x10001), 1u);  // 16 bits reach the board
    EXPECT_EQ(accesses(), Accesses{writeOf(0, c.reg, 1)});
    APIDisconnect(kInstance);
  }
}

TEST_F(FrequencyModulation, FrequencyIsWrittenAndSavedInHertz) {
  connect(7279);
  EXPECT_EQ(APISetFMFrequency(kInstance, 0.5), 1u);
  // 0.5 MHz is 500000 Hz = 0x0007A120. The high word goes to 1038 and the low word to 1039.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(0, 1038, 0x0007), writeOf(0, 1039, 0xA120)}));
  EXPECT_EQ(emulator().storedSetting(0, 39), 500000.0);
  board->clearRequests();
  // A word its registers cannot hold is refused.
  for (double frequencyMHz : {-0.5, 4295.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(APISetFMFrequency(kInstance, frequencyMHz), 0u);
  }
  EXPECT_TRUE(accesses().empty());
}

TEST_F(FrequencyModulation, RawAmplitudeIsWrittenTwiceAndNeverAsZero) {
  connectWideBand(true);
  EXPECT_EQ(APISetFMAmplitude(kInstance, 0), 1u);
  EXPECT_EQ(emulator().storedSetting(0, 38), 0.0);
  EXPECT_EQ(APISetFMAmplitude(kInstance, 300), 1u);
  // Each raw amplitude is written twice. A request of 0 is written as 0 and then 1, and 300 as 300
  // twice, while the stored setting keeps the code asked for.
  EXPECT_EQ(boardAccesses(),
            (Accesses{writeOf(0, 1042, 0), writeOf(0, 1042, 1), writeOf(0, 1042, 300), writeOf(0, 1042, 300)}));
  EXPECT_EQ(emulator().storedSetting(0, 38), 300.0);

  // A board without frequency modulation is not touched.
  APIDisconnect(kInstance);
  connectWideBand(false);
  // With register 30 at 0 the board has no FM, so the call returns 0 and sends nothing.
  EXPECT_EQ(APISetFMAmplitude(kInstance, 300), 0u);
  EXPECT_TRUE(accesses().empty());
}

TEST_F(FrequencyModulation, CalibratedAmplitudeFollowsTheSavedCalibration) {
  connectWideBand(true);
  // Seven bands of seven doubles each. Column 3 is 1, column 4 is 100 × band, and columns 5 and 6
  // are band + 0.5 and band + 0.25.
  std::array<double, 49> table{};
  for (std::size_t band = 0; band < 7; ++band) {
    const double row[] = {0, 0, 0, 1, 100.0 * band, band + 0.5, band + 0.25};
    std::copy(std::begin(row), std::end(row), table.begin() + 7 * band);
  }
  EXPECT_EQ(APISaveFMCalibrationValues(kInstance, 1.0, table.data()), 1u);
  // The save writes memory address 36864 to register 10. The scalar goes at that address and the
  // table starts at 36914.
  EXPECT_EQ(accesses().front(), writeOf(0, 10, 36864));
  EXPECT_EQ(memoryDouble(36864), 1.0);
  // Each band takes 7 × 8 = 56 bytes, so band 6, column 6 sits at 36914 + 336 + 48 and holds 6.25.
  EXPECT_EQ(memoryDouble(36914 + 56 * 6 + 8 * 6), 6.25);

  std::array<double, 14> out{};
  // The output pairs columns 5 and 6 of each band: out[4] is band 2's 2.5 and out[13] is band 6's
  // 6.25.
  EXPECT_EQ(APIEnableFMFrequencyCalibration(kInstance, out.data()), 1u);
  EXPECT_TRUE(api().stressors().kept().fmCalibrationEnabled);
  EXPECT_EQ(out[4], 2.5);
  EXPECT_EQ(out[13], 6.25);

  struct Case {
    double frequencyHz;  // stored as the FM frequency
    std::int32_t code;
    std::uint16_t written;
  };
  // The write is code × column 3 + column 4 of the chosen band: 5 in band 2 gives 205 and in band
  // 6 gives 605. Results outside 0 to 4095 are clamped. Unlike the raw path, the calibrated path
  // writes once.
  const Case cases[] = {{300000, 5, 205},    // 0.3 MHz: band 2
                        {50000000, 5, 605},  // 50 MHz: band 6
                        {200000000, 5, 5},   // above every band: band 0
                        {3000000, 4000, 4095},
                        {3000000, -600, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequencyHz);
    emulator().setStoredSetting(0, 39, c.frequencyHz);
    board->clearRequests();
    EXPECT_EQ(APISetFMAmplitude(kInstance, c.code), 1u);
    EXPECT_EQ(boardAccesses(), Accesses{writeOf(0, 1042, c.written)});
    EXPECT_EQ(emulator().storedSetting(0, 38), c.code);  // the code asked for
  }

  // The default calibration is the identity over the code range.
  EXPECT_EQ(APIClockSource_LoadDefaultCalibration(kInstance), 1u);
  board->clearRequests();
  EXPECT_EQ(APISetFMAmplitude(kInstance, 123), 1u);
  EXPECT_EQ(APISetFMAmplitude(kInstance, 5000), 1u);
  // The identity calibration passes 123 through and clamps 5000 to 4095.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(0, 1042, 123), writeOf(0, 1042, 4095)}));

  EXPECT_EQ(APIDisableFMFrequencyCalibration(kInstance), 1u);
  board->clearRequests();
  EXPECT_EQ(APISetFMAmplitude(kInstance, 5000), 1u);
  // With calibration off the raw path returns: 5000 is written twice and not clamped.
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(0, 1042, 5000), writeOf(0, 1042, 5000)}));
}

TEST_F(FrequencyModulation, CalibrationStateThatIsNotANumberLeavesTheRawPath) {
  connectWideBand(true);
  // Places NaN at the calibration address that the enable call reads.
  putDoubles(36864, {std::numeric_limits<double>::quiet_NaN()});
  std::array<double, 14> out{};
  // The NaN makes the enable fail with 0xFFFFFFFF and leaves state −1, so amplitudes still take
  // the double raw write.
  EXPECT_EQ(APIEnableFMFrequencyCalibration(kInstance, out.data()), 0xFFFFFFFFu);
  EXPECT_EQ(api().stressors().kept().fmCalibrationState, -1);
  board->clearRequests();
  EXPECT_EQ(APISetFMAmplitude(kInstance, 7), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(0, 1042, 7), writeOf(0, 1042, 7)}));
  // A null output array is refused with 0.
  EXPECT_EQ(APIEnableFMFrequencyCalibration(kInstance, nullptr), 0u);
}

TEST_F(FrequencyModulation, VcoRetuneOnAnOrdinaryBoard) {
  connectWithRates(7279, {10.3125});
  EXPECT_EQ(APISetVCOFrequency(kInstance, 156.25), 1u);
  // Reference 10.3125 / 40 x 10^9 / 2 = 128906250 Hz; VCO word 15625000.
  EXPECT_EQ(accesses(),
            (Accesses{writeOf(0, 1037, 1), writeOf(0, 266, 0x07AE), writeOf(0, 265, 0xF40A), writeOf(0, 256, 0),
                      writeOf(0, 37, 0x00EE), writeOf(0, 36, 0x6B28), writeOf(0, 257, 8), writeOf(0, 517, 1)}));
  EXPECT_EQ(api().board().lastFailure(), kxbert::Failure::none);
  board->clearRequests();
  for (double frequencyMHz : {-1.0, 30000.0, std::numeric_limits<double>::quiet_NaN()}) {
    // A negative frequency, 30000 MHz and NaN are all refused with no access.
    EXPECT_EQ(APISetVCOFrequency(kInstance, frequencyMHz), 0u);
  }
  EXPECT_TRUE(accesses().empty());
}

TEST_F(FrequencyModulation, VcoReferenceFollowsTheRateRange) {
  struct Case {
    double rateGbps;
    std::uint16_t high, low;
  };
  // rate / width x 10^9 / 2 with widths 80, 40, 80/3 and 40/3.
  const Case cases[] = {
      {25.78125, 0x099A, 0xB10C}, {17.5, 0x0D09, 0xDC30}, {8.5, 0x097F, 0xDE98}, {5.0, 0x0B2D, 0x05E0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rateGbps);
    connectWithRates(7279, {c.rateGbps});
    EXPECT_EQ(APISetVCOFrequency(kInstance, 100.0), 1u);
    const auto written = accesses();
    ASSERT_GE(written.size(), 3u);
    // Index 0 is the FM enable write, so the reference words are the second and third accesses.
    EXPECT_EQ(written[1], writeOf(0, 266, c.high));
    EXPECT_EQ(written[2], writeOf(0, 265, c.low));
    APIDisconnect(kInstance);
  }
}

TEST_F(FrequencyModulation, VcoRetuneOnTheFmBoardClocksEveryChannelFromTheVco) {
  connectWithRates(5897, {25.78125, 10.0}, {{33, 12}, {30, 1}});
  // On the FM-capable 5897 the enable goes to 1041, and no reference words to 266 and 265 are
  // written.
  EXPECT_EQ(APISetVCOFrequency(kInstance, 100.0), 1u);
  // VCO word 10000000 = 0x00989680; 25.78125 Gb/s is a high rate.
  EXPECT_EQ(boardAccesses(),
            (Accesses{writeOf(0, 1041, 1), writeOf(0, 260, 1), writeOf(0, 37, 0x0098), writeOf(0, 36, 0x9680),
                      writeOf(0, 1047, 0), writeOf(0, 261, 0x40), writeOf(0, 517, 1)}));
  EXPECT_EQ(state().highRateFlag, 1);
  for (unsigned c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    // Each of the eight channels is switched to clock source 2, both in its stored setting 0 and
    // in the kept state.
    EXPECT_EQ(emulator().storedSetting(c, 0), 2.0);
    EXPECT_EQ(state().clockSource[c], 2);
  }
  EXPECT_EQ(emulator().storedSetting(1, 1), 10.0);
  // 129 phase steps across a 1000 / 25.78125 = 38.79 ps unit interval give about 0.301 ps a step.
  EXPECT_DOUBLE_EQ(state().phaseStep[0], 1000.0 / (129 * 25.78125));
  EXPECT_EQ(state().phaseStep[2], 0.0);  // no rate, no unit interval
}

}  // namespace
