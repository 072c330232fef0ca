// The calibration block's named entries sit at their fixed numbers, and its
// defaults are the built-in calibration.
#include <gtest/gtest.h>

#include "core/calibration_block.h"

namespace {

using kxbert::CalibrationBlock;

class CalibrationBlockTest : public ::testing::Test {
 protected:
  // Each test starts from the built-in calibration, so the layout and default checks see known
  // values.
  void SetUp() override { block.loadDefaults(); }
  // Address of a named entry as an entry number.
  std::ptrdiff_t indexOf(const double& entry) const { return &entry - block.entries().data(); }
  // Each test gets its own block, built fresh for that test.
  CalibrationBlock block;
};

TEST_F(CalibrationBlockTest, NamedEntriesSitAtTheirNumbers) {
  struct Case {
    const char* name;
    // This is a reference to the element itself, so its address minus the start of entries() gives
    // its entry number.
    const double& entry;
    std::ptrdiff_t number;
  };
  // The block is laid out as follows. Polynomials take 5 coefficients per channel for 8 channels:
  // A from 0 and B from 40, so channel 7's constant is 40 + 35 + 4 = 79. Correction tables hold 10
  // bands of 7 per channel: SJ runs from 160 to 719 and BUJ ends at 1839. Skew sets take 6 each,
  // and EQL tables take 4 channels x 30 bands x 4, that is 480 entries, so channel 1 band 2 is 120
  // + 8 past 2271.
  const Case cases[] = {
      {"polynomial A, channel 0, x^4", block.polynomialA(0)[0], 0},
      {"polynomial B, channel 7, constant", block.polynomialB(7)[4], 79},
      {"low-rate amplitude, channel 0", block.lowRateAmplitude(0)[0], 80},
      {"high-rate amplitude, channel 7, constant", block.highRateAmplitude(7)[4], 159},
      {"SJ correction, channel 0, band 0", block.sjCorrection(0, 0)[0], 160},
      {"SJ correction, last", block.sjCorrection(7, 9)[6], 719},
      {"PM/RJ correction, first", block.pmRjCorrection(0, 0)[0], 720},
      {"BUJ correction, last", block.bujCorrection(7, 9)[6], 1839},
      {"SJ scalar, channel 0", block.sjScalar(0), 1840},
      {"PM/RJ scalar, channel 7", block.pmRjScalar(7), 1855},
      {"BUJ state, channel 7", block.bujState(7), 1863},
      {"driver set 0 of channel 0", block.driverSet(0, 0)[0], 1864},
      {"driver set 7 of channel 7, last", block.driverSet(7, 7)[4], 2183},
      {"vertical step c0", block.verticalStepPolynomial()[0], 2184},
      {"vertical step c8", block.verticalStepPolynomial()[8], 2192},
      {"skew set 0", block.skewPolynomial(0)[0], 2199},
      {"skew set 11, last", block.skewPolynomial(11)[5], 2270},
      {"EQL step to mV, channel 0 band 0", block.eqlCoefficients(CalibrationBlock::EqlTable::stepToMv, 0, 0)[0], 2271},
      {"EQL step to mV, channel 1 band 2", block.eqlCoefficients(CalibrationBlock::EqlTable::stepToMv, 1, 2)[0],
       2271 + 120 + 8},
      {"EQL mV to step, first", block.eqlCoefficients(CalibrationBlock::EqlTable::mvToStep, 0, 0)[0], 2751},
      {"EQL HV step to mV, first", block.eqlCoefficients(CalibrationBlock::EqlTable::hvStepToMv, 0, 0)[0], 3231},
      {"EQL HV mV to step, last", block.eqlCoefficients(CalibrationBlock::EqlTable::hvMvToStep, 3, 29)[3], 4190},
      {"eye scale, channel 0", block.eyeScale(0), 4191},
      {"attenuator factor, channel 7", block.attenuatorFactor(7), 4206},
      {"FM correction, band 0", block.fmCorrection(0)[0], 4215},
      {"FM correction, last", block.fmCorrection(6)[6], 4263},
      {"eye level step", block.eyeLevelStep(), 4264},
  };
  // The trace names the failing entry, since the numbers alone do not show which accessor is off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(indexOf(c.entry), c.number);
  }
}

TEST_F(CalibrationBlockTest, DefaultsAreTheBuiltInCalibration) {
  // Coefficients run from x^4 down to the constant, so {0, 0, 0, 1, 0} is y = x. Only channels 0
  // to 3 get it; the rest stay zero.
  const double identity[] = {0, 0, 0, 1, 0};
  for (std::size_t c = 0; c < 8; ++c) {
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(block.polynomialA(c)[i], c < 4 ? identity[i] : 0.0);
    }
  }
  // Entries 40 to 59 are polynomial B for channels 0 to 3, and 80 to 159 the amplitude
  // polynomials. These spot checks cover the first and last defaulted entries and the first zero
  // entry after them.
  EXPECT_EQ(block.entry(40), 1.88531951723151e-13);
  EXPECT_EQ(block.entry(44), 2.51217268574609);
  EXPECT_EQ(block.entry(75), 0.0);  // channels 4 to 7 have no default
  EXPECT_EQ(block.entry(80), -2.77487975365882e-09);
  EXPECT_EQ(block.entry(89), 1530.44941416965);
  EXPECT_EQ(block.entry(139), 774.541701090112);
  EXPECT_EQ(block.entry(140), 0.0);
  // These are the first and last coefficients of the vertical-step polynomial.
  EXPECT_EQ(block.entry(2184), 6.495886904);
  EXPECT_EQ(block.entry(2192), -3.42852e-8);
  for (std::size_t c = 0; c < 8; ++c) {
    EXPECT_EQ(block.eyeScale(c), 1.0);
    EXPECT_EQ(block.attenuatorFactor(c), 0.0);
  }
  EXPECT_EQ(block.eyeLevelStep(), 1.5);
  EXPECT_EQ(block.sjCorrection(3, 4)[2], 0.0);
  EXPECT_EQ(block.fmCorrection(6)[3], 0.0);
}

TEST_F(CalibrationBlockTest, DefaultsOverwriteEverythingSetBefore) {
  // A few entries are moved off their defaults first, so reloading must overwrite them and not
  // only fill unset ones.
  block.sjCorrection(4, 3)[2] = 12.0;
  block.sjScalar(2) = 3.0;
  block.eyeScale(5) = 0.5;
  block.loadDefaults();
  EXPECT_EQ(block.sjCorrection(4, 3)[2], 0.0);
  EXPECT_EQ(block.sjScalar(2), 0.0);
  EXPECT_EQ(block.eyeScale(5), 1.0);
}

TEST_F(CalibrationBlockTest, RowsOutsideTheBlockAreRefused) {
  // Each call is one past its range: channel 8, band 10, driver set 8, EQL channel 4, and the
  // entry count itself.
  EXPECT_THROW(block.polynomialA(8), std::out_of_range);
  EXPECT_THROW(block.sjCorrection(0, 10), std::out_of_range);
  EXPECT_THROW(block.driverSet(0, 8), std::out_of_range);
  EXPECT_THROW(block.eqlCoefficients(CalibrationBlock::EqlTable::stepToMv, 4, 0), std::out_of_range);
  EXPECT_THROW(block.entry(CalibrationBlock::kEntryCount), std::out_of_range);
}

}  // namespace
