// Transmitter output controls: amplitude through the calibration rows of
// each model family, the CML driver, the 727b amplifier, emphasis, skew,
// error insertion, the attenuator correction and the enables.
#include <gtest/gtest.h>

#include <array>

#include "signal_test.h"

namespace {

using kxtest::Accesses;
using kxtest::writeOf;
using Row = std::array<double, 5>;

// Entries run from the x⁴ coefficient down to the constant, so {0, 0, 30, 0, 0} reads as 30·x².
constexpr Row kIdentity{0, 0, 0, 1, 0};  // quartic: the step is the amplitude
// Doubles the step: 100 mV gives 200.
constexpr Row kDouble{0, 0, 0, 2, 0};

// Fixture bound to library instance 22. setRows copies straight into one hardware channel's low-
// and high-rate calibration rows, so each test's expected steps follow from the rows it chose.
class Transmitter : public kxtest::SignalTest {
 protected:
  Transmitter() : SignalTest(22) {}
  void setRows(std::size_t hardware, const Row& low, const Row& high) {
    std::copy(low.begin(), low.end(), api().calibration().lowRateAmplitude(hardware).begin());
    std::copy(high.begin(), high.end(), api().calibration().highRateAmplitude(hardware).begin());
  }
  // What one output-level call sends to the board.
  Accesses outputLevel(std::uint32_t channel, double mv, std::uint32_t expectedResult = 1) {
    board->clearRequests();
    EXPECT_EQ(APIOutputLevel(instanceNumber(), channel, mv), expectedResult);
    return boardAccesses();
  }
};

// Channel 0, at exactly 20 Gb/s, takes the high-rate kDouble row; channel 1, at 19.99 Gb/s, takes
// the low-rate identity row.
TEST_F(Transmitter, OutputLevelUsesTheHighRateRowFrom20Gbps) {
  connectWithRates(7279, {20.0, 19.99});
  setRows(0, kIdentity, kDouble);
  setRows(1, kIdentity, kDouble);
  EXPECT_EQ(outputLevel(0, 100.0), Accesses{writeOf(0, 0x20E, 200)});
  EXPECT_EQ(outputLevel(1, 100.0), Accesses{writeOf(1, 0x20E, 100)});
  // Slot 9 keeps the millivolts asked for, not the step.
  EXPECT_EQ(stored(1, 9), 100.0);
  setRows(1, Row{0, 0, 0, 1, -500}, kDouble);
  EXPECT_EQ(outputLevel(1, 100.0), Accesses{writeOf(1, 0x20E, 0)});  // a negative step is 0
}

TEST_F(Transmitter, RowsWithAThirdEntryAbove30AreBreakpoints) {
  connect(7279);
  setRows(2, Row{100, 200, 300, 400, 500}, kIdentity);
  // Each expected step is a multiple of 25, from 0 near the first breakpoint of 100 mV to 100 near
  // the last of 500 mV.
  const std::pair<double, std::uint16_t> cases[] = {{120, 0}, {160, 25}, {260, 50}, {360, 75}, {460, 100}};
  for (const auto& [mv, step] : cases) {
    SCOPED_TRACE(mv);
    EXPECT_EQ(outputLevel(2, mv), Accesses{writeOf(2, 0x20E, step)});
  }
  // A third entry of exactly 30 is not above 30, so the row is read as a polynomial.
  setRows(2, Row{0, 0, 30.0, 0, 0}, kIdentity);
  EXPECT_EQ(outputLevel(2, 2.0), Accesses{writeOf(2, 0x20E, 120)});  // 30·x², a polynomial
}

TEST_F(Transmitter, OtherModelsSetTheAmplitudeThroughTheModulatorPath) {
  connect(5897);
  // The row gives 100 steps per millivolt, so 12 mV gives 1200.
  setRows(1, Row{0, 0, 0, 100, 0}, kIdentity);
  // Register 1032 gets 1 before the step goes to 0x400.
  EXPECT_EQ(outputLevel(1, 12.0), (Accesses{writeOf(1, 1032, 1), writeOf(1, 0x400, 1200)}));
  // 1000 mV would give 100000, but the step stops at 4095.
  EXPECT_EQ(outputLevel(1, 1000.0), (Accesses{writeOf(1, 1032, 1), writeOf(1, 0x400, 4095)}));
}

TEST_F(Transmitter, The7126SharesChannel2sModulatorWithChannel3) {
  connect(7126, {{33, 11}});  // first option fitted
  setRows(2, kIdentity, kIdentity);
  setRows(3, kIdentity, kIdentity);
  EXPECT_EQ(outputLevel(2, 40.0), Accesses{writeOf(2, 0x20E, 40)});
  // Channel 3 is written through channel 2's modulator registers 1032 and 0x400, but its level is
  // saved under channel 3.
  EXPECT_EQ(outputLevel(3, 40.0), (Accesses{writeOf(2, 1032, 1), writeOf(2, 0x400, 40)}));
  EXPECT_EQ(stored(3, 9), 40.0);
}

TEST_F(Transmitter, EqualizerDrivenAmplitudes) {
  connect(9775);  // revision registers read 0: clean-jitter revision 2
  setRows(0, Row{0, 1, 0, 0, 0}, kIdentity);  // this revision takes the first three entries as c0·x² + c1·x + c2
  // Register 0x21F gets 9 before each amplitude. 100 mV would be a step of 100, which 0x220 takes
  // as 63, and -5 mV is taken as 0.
  EXPECT_EQ(outputLevel(0, 100.0), (Accesses{writeOf(0, 0x21F, 9), writeOf(0, 0x220, 63)}));
  EXPECT_EQ(outputLevel(0, -5.0), (Accesses{writeOf(0, 0x21F, 9), writeOf(0, 0x220, 0)}));
  EXPECT_EQ(outputLevel(0, 20.0), (Accesses{writeOf(0, 0x21F, 9), writeOf(0, 0x220, 20)}));

  connect(7883);  // without the high-voltage option the amplitude goes in millivolts, 6 bits
  EXPECT_EQ(outputLevel(1, 100.7), (Accesses{writeOf(1, 0x21F, 9), writeOf(1, 0x220, 36)}));
}

TEST_F(Transmitter, CmlDriverSelectsTheDriverSetOfLaterAmplitudes) {
  connectWithRates(6155, {25.0});
  auto& calibration = api().calibration();
  // Each of the eight driver sets gets c1 equal to its own index, so the step written later names
  // the set that was picked.
  for (std::size_t set = 0; set < 8; ++set) {
    const auto polynomial = calibration.driverSet(0, set);
    std::fill(polynomial.begin(), polynomial.end(), 0.0);
    polynomial[1] = static_cast<double>(set);  // c0·x² + c1·x + c2 with c1 = the set
  }
  board->clearRequests();
  EXPECT_EQ(APICML_OutputDriver(instanceNumber(), 0, 2.7), 1u);
  EXPECT_EQ(boardAccesses(), Accesses{writeOf(0, 0x228, 150)});
  // Slot 36 keeps the driver value as given. In the call below, set 5 gives c1·x = 5 × 10 mV = 50.
  EXPECT_EQ(stored(0, 36), 2.7);
  // 150 mV at a high rate in driver mode 0: set 5.
  EXPECT_EQ(outputLevel(0, 10.0), Accesses{writeOf(0, 0x20E, 50)});
}

TEST_F(Transmitter, CmlDriverOfModelsWithoutOneOnlySavesIt) {
  connect(7279);
  // 7279 has no CML driver, so nothing reaches the board, yet slot 36 still keeps the value.
  EXPECT_EQ(APICML_OutputDriver(instanceNumber(), 1, 3.0), 1u);
  EXPECT_TRUE(boardAccesses().empty());
  EXPECT_EQ(stored(1, 36), 3.0);
}

TEST_F(Transmitter, HighVoltageAmplifierOf727b) {
  connectWithRates(7279, {10.0, 10.0});
  setRows(1, kIdentity, kDouble);
  // After channel 1's step, 123.9 and 7.8 go to channel 0's 0x38 and 0x36 with their fractions
  // dropped, and -1.2 goes to 0x37 as -1 in 16 bits, 0xFFFF.
  EXPECT_EQ(APIKX727bHVAmpltiude(instanceNumber(), 123.9, 7.8, -1.2), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(1, 0x20E, 50), writeOf(0, 0x38, 123), writeOf(0, 0x36, 7),
                                       writeOf(0, 0x37, 0xFFFF)}));
  EXPECT_EQ(stored(1, 9), 123.9);
  // Channel 1's slot 9 keeps 123.9, while channel 0's keeps the truncated 123.
  EXPECT_EQ(stored(0, 9), 123.0);
}

TEST_F(Transmitter, EmphasisTakesPercentsOnly) {
  connect(7126, {{33, 11}});
  struct Case {
    std::int32_t percent;
    std::uint32_t result;
  };
  // -1 and 101 are refused with nothing written; 0 and 100, the ends of the range, are taken.
  for (const Case c : {Case{-1, 0}, Case{101, 0}, Case{0, 1}, Case{100, 1}}) {
    SCOPED_TRACE(c.percent);
    board->clearRequests();
    EXPECT_EQ(APIPreEmphasis(instanceNumber(), 3, c.percent), c.result);
    EXPECT_EQ(APIPostEmphasis(instanceNumber(), 3, c.percent), c.result);
    // Channel 3's pre- and post-emphasis go to channel 2's 0x20C and 0x20D.
    const Accesses expected = c.result == 0 ? Accesses{}
                                            : Accesses{writeOf(2, 0x20C, static_cast<std::uint16_t>(c.percent)),
                                                       writeOf(2, 0x20D, static_cast<std::uint16_t>(c.percent))};
    EXPECT_EQ(boardAccesses(), expected);
    if (c.result == 0) {
      EXPECT_TRUE(board->requests().empty());
    }
  }
  EXPECT_EQ(stored(3, 14), 100.0);  // kept under the channel's own number
  EXPECT_EQ(stored(3, 15), 100.0);
}

TEST_F(Transmitter, SkewErrorInsertionAndInnerEye) {
  connect(7126, {{33, 11}});
  // Skew 12.7 goes to channel 2's 0x405 as 12 but is saved as 12.7 under channel 3.
  EXPECT_EQ(APIPhaseSkew(instanceNumber(), 3, 12.7), 1u);
  EXPECT_EQ(APIErrorInserationMode(instanceNumber(), 3, 0x0105), 1u);
  // Inner eye level -3 goes out as the 16-bit 0xFFFD.
  EXPECT_EQ(APIInnerEyeLevel(instanceNumber(), 1, -3), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(2, 0x405, 12), writeOf(2, 0x20B, 0x0105), writeOf(1, 0x202, 0xFFFD)}));
  EXPECT_EQ(stored(3, 21), 12.7);
  EXPECT_EQ(stored(2, 16), 0x0105);  // saved for the channel that serves it
  EXPECT_EQ(stored(1, 31), -3.0);
}

TEST_F(Transmitter, EnablesAreOneOnlyForOne) {
  connect(9101, {{57, 0x40}});  // channel 1's receiver is channel 0's
  // Only the value 1 enables; 2 and 255 are written as 0.
  EXPECT_EQ(APITXEnable(instanceNumber(), 1, 1), 1u);
  EXPECT_EQ(APITXEnable(instanceNumber(), 2, 2), 1u);
  // Channel 1's receiver enable goes to channel 0's 0x21B.
  EXPECT_EQ(APIRXEnable(instanceNumber(), 1, 1), 1u);
  EXPECT_EQ(APIRXEnable(instanceNumber(), 3, 255), 1u);
  EXPECT_EQ(boardAccesses(), (Accesses{writeOf(1, 0x21A, 1), writeOf(2, 0x21A, 0), writeOf(0, 0x21B, 1),
                                       writeOf(3, 0x21B, 0)}));
}

TEST_F(Transmitter, AttenuatorCorrectionIsAVoltageFactor) {
  connect(9101, {{57, 0x40}});
  APISetAttenuator(instanceNumber(), 1, 6.0);  // kept for channel 0, which serves channel 1
  // 6 dB as a voltage ratio is 10^(6/20) ≈ 1.9953.
  EXPECT_NEAR(api().calibration().attenuatorFactor(0), 1.9953, 1e-4);
  APISetAttenuator(instanceNumber(), 2, 0.0);
  EXPECT_EQ(api().calibration().attenuatorFactor(2), 1.0);
  // Channel 8 is refused without touching the board.
  APISetAttenuator(instanceNumber(), 8, 6.0);
  EXPECT_TRUE(board->requests().empty());
}

TEST_F(Transmitter, OptimizedSkewOfTheRevision12JitterBoard) {
  connect(5897, {{33, 12}});
  // The value depends on register 33: 12 gives 0.22 and 11 gives 0.65.
  EXPECT_EQ(APIGetSkewOptimizedValue(instanceNumber(), 0), 0.22);
  connect(5897, {{33, 11}});
  EXPECT_EQ(APIGetSkewOptimizedValue(instanceNumber(), 0), 0.65);
  // An instance that this fixture never connected yields 0.0.
  EXPECT_EQ(APIGetSkewOptimizedValue(40, 0), 0.0);
}

TEST_F(Transmitter, FailuresReportZero) {
  connect(7279);
  // Out-of-range channels are refused before any request is sent.
  EXPECT_EQ(APIOutputLevel(instanceNumber(), 8, 100.0), 0u);
  EXPECT_EQ(APIPhaseSkew(instanceNumber(), 9, 1.0), 0u);
  EXPECT_EQ(APITXEnable(instanceNumber(), 16, 1), 0u);  // would alias block 0
  EXPECT_TRUE(board->requests().empty());
  // Once the board stops answering, each call reports 0.
  board->powerOff();
  EXPECT_EQ(APIOutputLevel(instanceNumber(), 0, 100.0), 0u);
  EXPECT_EQ(APIKX727bHVAmpltiude(instanceNumber(), 100.0, 1.0, 1.0), 0u);
  EXPECT_EQ(APITXEnable(instanceNumber(), 0, 1), 0u);
}

}  // namespace
