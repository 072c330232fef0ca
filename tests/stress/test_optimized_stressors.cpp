// The optimized (calibrated) SJ, PMRJ and BUJ amplitudes: their calibration
// loaded from board memory, the correction polynomials and frequency bands,
// and the register each path writes.
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "link/packets.h"
#include "stress/amplitude_codes.h"
#include "stress_test.h"

namespace {

using kxtest::readOf;
using kxtest::RegisterAccess;
using kxtest::writeOf;
using Accesses = std::vector<RegisterAccess>;
using Requests = std::vector<kxsim::Request>;

// Every API call in this file addresses instance 26.
constexpr std::uint32_t kInstance = 26;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A band row whose polynomial adds 100 x band to the code, and the two
// values the host gets back.
std::vector<double> offsetRow(std::size_t band) {
  // The first five entries are the polynomial from the fourth power down to the constant, so a
  // code x becomes x + 100 x band; entries 5 and 6 are the band's pair returned to the host.
  return {0, 0, 0, 1, 100.0 * static_cast<double>(band), band + 0.5, band + 0.25};
}

class OptimizedStressors : public kxtest::StressTest {
 protected:
  OptimizedStressors() : StressTest(kInstance) {}

  // States of channels 0.., then every band of `channel`, at the SJ or PMRJ addresses.
  void putPhaseCalibration(std::uint32_t statePage, std::uint32_t table, std::uint32_t channel,
                           const std::vector<double>& states) {
    // Channel states are 8 bytes apart from statePage; band rows are 56 bytes (seven doubles)
    // apart, and each channel's ten rows start 768 bytes after the previous channel's.
    putDoubles(statePage, states);
    for (std::uint32_t band = 0; band < 10; ++band) putDoubles(table + 56 * band + 768 * channel, offsetRow(band));
  }
  void putBujCalibration(std::uint32_t channel, double calibrationState) {
    // BUJ keeps its states at 69582 and its rows at 69632, with the same strides but only five
    // bands.
    putDoubles(69582 + 8 * channel, {calibrationState});
    for (std::uint32_t band = 0; band < 5; ++band) putDoubles(69632 + 56 * band + 768 * channel, offsetRow(band));
  }
};

TEST_F(OptimizedStressors, SjCalibrationComesFromTheChannelsPages) {
  connect(7279);
  // Channel 1's state is 2.0, which marks it calibrated; channel 2's is NaN.
  putPhaseCalibration(20430, 20480, 1, {1.0, 2.0, kNaN});
  std::array<double, 20> out{};
  // A calibrated channel returns 2 after one state-page read and one read per band row.
  EXPECT_EQ(APIOptimizedSJ(kInstance, 1, out.data()), 2u);
  Requests expected{kxbert::link::memoryPageReadRequest(0, 20430)};
  for (std::uint32_t band = 0; band < 10; ++band) {
    expected.push_back(kxbert::link::memoryPageReadRequest(0, 20480 + 56 * band + 768));
  }
  EXPECT_EQ(board->requests(), expected);
  for (std::size_t band = 0; band < 10; ++band) {
    // Each band's pair fills two consecutive output slots.
    EXPECT_EQ(out[2 * band], band + 0.5);
    EXPECT_EQ(out[2 * band + 1], band + 0.25);
    EXPECT_EQ(api().calibration().sjCorrection(1, band)[4], 100.0 * band);
  }
  EXPECT_EQ(api().calibration().sjScalar(1), 2.0);
  EXPECT_TRUE(api().stressors().kept().sjOptimized[1]);
  EXPECT_FALSE(api().stressors().kept().pmrjOptimized[1]);

  // A state that is not a number marks an uncalibrated channel.
  EXPECT_EQ(APIOptimizedSJ(kInstance, 2, out.data()), 0xFFFFFFFFu);
  // An uncalibrated channel returns 0xFFFFFFFF and records a scalar of -1.
  EXPECT_EQ(api().calibration().sjScalar(2), -1.0);
}

TEST_F(OptimizedStressors, CalibrationThatDoesNotArriveChangesNothing) {
  connect(7279);
  putPhaseCalibration(28622, 28672, 0, {2.0});
  std::array<double, 20> out{};
  // The -7.0 sentinel shows whether the output was touched.
  out.fill(-7.0);
  // The state page and three bands arrive, then the board closes.
  emulator().setFaults({.dropAfterRequests = 4});
  // Only four of the eleven reads succeed, and nothing read is applied: the flag, scalar, rows and
  // output all keep their previous values.
  EXPECT_EQ(APIOptimizedPMRJ(kInstance, 0, out.data()), 0u);
  EXPECT_FALSE(api().stressors().kept().pmrjOptimized[0]);
  EXPECT_EQ(api().calibration().pmRjScalar(0), 0.0);
  EXPECT_EQ(api().calibration().pmRjCorrection(0, 0)[3], 0.0);
  EXPECT_EQ(out[0], -7.0);
}

TEST_F(OptimizedStressors, CalibratedSjTakesItsBandFromTheStoredPmFrequency) {
  connect(7279);
  putPhaseCalibration(20430, 20480, 1, {0.0, 2.0});
  std::array<double, 20> out{};
  ASSERT_EQ(APIOptimizedSJ(kInstance, 1, out.data()), 2u);
  struct Case {
    double frequencyMHz;
    double amplitude;
    double corrected;  // what the polynomial gave, saved before the clamp
    std::uint16_t code;
  };
  // The polynomial adds 100 per band and truncates: 12 MHz is band 2, so 50 gives 250; at 100 MHz,
  // band 9, 50.7 gives 950.7 and then 950; 35 MHz gives 4600, clamped to 4095; -20 is accepted
  // here and written as 0.
  const Case cases[] = {{12.0, 50.0, 250, 250},      // band 2
                        {100.0, 50.7, 950, 950},     // band 9
                        {150.0, 50.0, 50, 50},       // outside every band: band 0
                        {35.0, 4000.0, 4600, 4095},  // band 6, clamped
                        {5.0, -20.0, -20, 0}};       // band 0, clamped
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequencyMHz);
    // The band comes from stored setting 22, the last PM frequency, not from an argument.
    emulator().setStoredSetting(1, 22, c.frequencyMHz);
    board->clearRequests();
    EXPECT_EQ(APIPMSJAmplitude(kInstance, 1, c.amplitude), 1u);
    EXPECT_EQ(boardAccesses(), Accesses{writeOf(1, 1028, c.code)});  // no response marker is read
    EXPECT_EQ(emulator().storedSetting(1, 23), c.corrected);
  }
}

TEST_F(OptimizedStressors, UncalibratedOptimizedSjWritesTheCodeAndTheCommonEnable) {
  connectSharedChannel();
  // Channel 3's state 1.0 makes it optimized but uncalibrated, so the call returns 1.
  putPhaseCalibration(20430, 20480, 3, {0, 0, 0, 1.0});
  std::array<double, 20> out{};
  ASSERT_EQ(APIOptimizedSJ(kInstance, 3, out.data()), 1u);
  // With no polynomial, amplitude 0 writes 1 to block 2's 1025 and 7.9 writes 0 there, each before
  // the truncated code; 4096 is rejected with no traffic.
  EXPECT_EQ(APIPMSJAmplitude(kInstance, 3, 0.0), 1u);
  EXPECT_EQ(APIPMSJAmplitude(kInstance, 3, 7.9), 1u);
  EXPECT_EQ(APIPMSJAmplitude(kInstance, 3, 4096.0), 0u);
  EXPECT_EQ(boardAccesses(),
            (Accesses{writeOf(2, 1025, 1), writeOf(2, 1028, 0), writeOf(2, 1025, 0), writeOf(2, 1028, 7)}));
  // The raw 7.9 is stored because no correction was applied.
  EXPECT_EQ(emulator().storedSetting(2, 23), 7.9);

  // Leaving the optimized mode brings back the raw path with its marker read.
  EXPECT_EQ(APIUnOptimizedSJ(kInstance, 3), 1u);
  EXPECT_FALSE(api().stressors().kept().sjOptimized[3]);
  board->clearRequests();
  EXPECT_EQ(APIPMSJAmplitude(kInstance, 3, 7.0), 1u);
  // After leaving the optimized mode, the marker read in register 29 comes back.
  EXPECT_EQ(boardAccesses(), (Accesses{readOf(2, 29), writeOf(2, 1028, 7)}));
}

TEST_F(OptimizedStressors, WideBandModulatorBands) {
  connectWideBand();
  putPhaseCalibration(20430, 20480, 0, {2.0});
  putPhaseCalibration(28622, 28672, 0, {2.0});
  std::array<double, 20> out{};
  ASSERT_EQ(APIOptimizedSJ(kInstance, 0, out.data()), 2u);
  ASSERT_EQ(APIOptimizedPMRJ(kInstance, 0, out.data()), 2u);
  // 1.0 MHz is band 3 here but band 0 on the ordinary modulator, so 10 + 300 gives 310.
  emulator().setStoredSetting(0, 22, 1.0);  // band 3 of the wide-band modulator
  board->clearRequests();
  EXPECT_EQ(APIPMSJAmplitude(kInstance, 0, 10.0), 1u);
  EXPECT_EQ(boardAccesses(), Accesses{writeOf(0, 1028, 310)});
  // Its random jitter has one calibration, whatever the frequency: no memory is read.
  board->clearRequests();
  EXPECT_EQ(APIPMRJAmplitude(kInstance, 0, 10.0), 1u);
  const Accesses written{writeOf(0, 1031, 10)};
  EXPECT_EQ(boardAccesses(), written);
  // Every recorded access is a write.
  for (const auto& a : accesses()) EXPECT_TRUE(a.write);
}

TEST_F(OptimizedStressors, BoundedUncorrelatedJitterPaths) {
  connectSharedChannel();
  putBujCalibration(0, 2.9);  // its integer part counts
  putBujCalibration(3, 1.0);
  std::array<double, 10> out{};
  // The state 2.9 truncates to 2, so channel 0 is calibrated; slots 8 and 9 hold band 4's pair.
  EXPECT_EQ(APIOptimizedBUJ(kInstance, 0, out.data()), 2u);
  EXPECT_EQ(out[8], 4.5);
  EXPECT_EQ(out[9], 4.25);
  Requests expected{kxbert::link::memoryPageReadRequest(0, 69582)};
  for (std::uint32_t band = 0; band < 5; ++band) {
    expected.push_back(kxbert::link::memoryPageReadRequest(0, 69632 + 56 * band));
  }
  EXPECT_EQ(board->requests(), expected);
  // The state 1.0 leaves channel 3 optimized but uncalibrated.
  EXPECT_EQ(APIOptimizedBUJ(kInstance, 3, out.data()), 1u);

  board->clearRequests();
  // The fourth argument picks the row: band 4 adds 400.
  EXPECT_EQ(APISetBUJamplitude(kInstance, 0, 10, 4), 1u);    // calibrated: 10 + 400
  // Band 3 gives 4300, clamped to 4095.
  EXPECT_EQ(APISetBUJamplitude(kInstance, 0, 4000, 3), 1u);  // clamped
  // Only bands 0 to 4 exist, so band 5 fails without a write.
  EXPECT_EQ(APISetBUJamplitude(kInstance, 0, 10, 5), 0u);    // no calibration for band 5
  EXPECT_EQ(APISetBUJamplitude(kInstance, 3, 10, 9), 1u);    // optimized, uncalibrated: the caller's block
  EXPECT_EQ(APIUnOptimizedBUJ(kInstance, 3), 1u);
  // The raw path writes to the shared stressor block 2.
  EXPECT_EQ(APISetBUJamplitude(kInstance, 3, 11, 9), 1u);  // raw: the stressor block
  EXPECT_EQ(boardAccesses(),
            (Accesses{writeOf(0, 1051, 410), writeOf(0, 1051, 4095), writeOf(3, 1051, 10), writeOf(2, 1051, 11)}));
  // The last raw amplitude, 11, is stored under channel 0.
  EXPECT_EQ(emulator().storedSetting(0, 42), 11.0);
}

TEST_F(OptimizedStressors, SavedBujCalibrationLoadsBack) {
  connect(7279);
  std::array<double, 35> table{};
  // Entries run from -3.0 in steps of 0.5, so table[34] is 14.0.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = 0.5 * static_cast<double>(i) - 3.0;
  EXPECT_EQ(APISaveBUJCalibrationValues(kInstance, 1, 2.0, table.data()), 1u);
  // Above 64 KiB the memory is reached through bank 1.
  const auto saved = accesses();
  // The scalar and the 35 entries are 36 doubles, each taking 16 register writes.
  ASSERT_EQ(saved.size(), 36u * 16u);
  // The first write carries the low 16 bits of channel 1's state address, 69590.
  EXPECT_EQ(saved.front(), writeOf(1, 10, (69582 + 8) & 0xFFFF));
  EXPECT_EQ(saved.back(), writeOf(1, 11, 0x40));  // last byte of 14.0
  EXPECT_EQ(memoryDouble(69590), 2.0);
  // table[34] is entry 6 of band 4, at 56 x 4 + 8 x 6 bytes into channel 1's rows.
  EXPECT_EQ(memoryDouble(69632 + 768 + 56 * 4 + 8 * 6), table[34]);

  std::array<double, 10> out{};
  EXPECT_EQ(APIOptimizedBUJ(kInstance, 1, out.data()), 2u);
  for (std::size_t band = 0; band < 5; ++band) {
    // The saved table holds seven entries per band: entry 0 comes back as the first coefficient,
    // entries 5 and 6 as the band's pair.
    EXPECT_EQ(out[2 * band], table[7 * band + 5]);
    EXPECT_EQ(out[2 * band + 1], table[7 * band + 6]);
    EXPECT_EQ(api().calibration().bujCorrection(1, band)[0], table[7 * band]);
  }
}

TEST(StressorCodes, FrequencyBands) {
  using kxbert::stress::fmFrequencyBand;
  using kxbert::stress::pmFrequencyBand;
  struct Case {
    double frequencyMHz;
    std::size_t ordinary, wideBand, fm;
  };
  // The ordinary bands cover 5.01 to 100 MHz; the wide-band bands run to 107.3 MHz; the FM bands
  // stop growing at 6 and fall to 0 above 100 MHz; negatives, NaN and anything outside a table map
  // to band 0.
  const Case cases[] = {{-1.0, 0, 0, 0},  {0.0, 0, 0, 0},  {0.1, 0, 0, 0},   {0.15, 0, 1, 1},  {0.3, 0, 1, 2},
                        {0.45, 0, 2, 3},  {0.7, 0, 2, 4},  {1.0, 0, 3, 4},   {3.0, 0, 5, 5},   {5.0, 0, 5, 5},
                        {5.01, 1, 5, 6},  {12.0, 2, 6, 6}, {12.7, 2, 6, 6},  {40.0, 7, 8, 6},  {40.5, 8, 8, 6},
                        {60.0, 8, 8, 6},  {92.7, 9, 8, 6}, {100.0, 9, 9, 6}, {100.5, 0, 9, 0}, {107.3, 0, 9, 0},
                        {107.4, 0, 0, 0}, {kNaN, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequencyMHz);
    EXPECT_EQ(pmFrequencyBand(c.frequencyMHz, false), c.ordinary);
    EXPECT_EQ(pmFrequencyBand(c.frequencyMHz, true), c.wideBand);
    EXPECT_EQ(fmFrequencyBand(c.frequencyMHz), c.fm);
  }
}

TEST(StressorCodes, JitterCorrectionTruncatesTheFourthPowerFirst) {
  // 1.2^4 = 2.0736: 2 + 0.95 truncates to 2 where 3.0236 would give 3.
  const std::array<double, 7> row{1, 0, 0, 0, 0.95, 0, 0};
  EXPECT_EQ(kxbert::stress::jitterCorrection(row, 1.2), 2);
  EXPECT_EQ(kxbert::stress::fmCorrection(row, 1.2), 3);
  // Toward zero, and saturating instead of overflowing.
  const std::array<double, 7> negative{0, 0, 0, -1, 0, 0, 0};
  // The value -2.7 truncates toward zero, giving -2.
  EXPECT_EQ(kxbert::stress::jitterCorrection(negative, 2.7), -2);
  const std::array<double, 7> huge{1e300, 0, 0, 0, 0, 0, 0};
  // 1e300 x 4095^4 saturates at the largest int32.
  EXPECT_EQ(kxbert::stress::jitterCorrection(huge, 4095), std::numeric_limits<std::int32_t>::max());
  // NaN gives 0.
  EXPECT_EQ(kxbert::stress::jitterCorrection(row, kNaN), 0);
}

}  // namespace
