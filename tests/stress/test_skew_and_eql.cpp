// The skew conversion (by line rate, direction and, on the 7883, the output
// driver fitted) and the EQL amplitude conversions between mV and the 6-bit
// amplitude step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "stress_test.h"

namespace {

using kxtest::readOf;
using kxtest::RegisterAccess;
using Accesses = std::vector<RegisterAccess>;
using EqlTable = kxbert::CalibrationBlock::EqlTable;

// Every API call in this file addresses instance 28.
constexpr std::uint32_t kInstance = 28;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Skew = std::array<double, 6>;  // x^5 first
// Built-in sets: step to UI below 18 Gb/s and from 18 Gb/s, UI to step
// below 18 Gb/s and from 18 Gb/s (other boards), and the 7883's step to UI
// below 18 Gb/s without and with the HV driver.
constexpr Skew kStepToUi{6.85047676706884e-16,  -7.43336260767762e-12, 2.35712282746292e-08,
                         -1.28286770507224e-05, 0.011521424865735,     -1.04338749869583};
constexpr Skew kStepToUiHigh{9.3264987859581e-16,   -1.0303879005814e-11, 3.52865672989744e-08,
                             -3.21307169052146e-05, 0.0216218853864835,   -0.797413526136674};
constexpr Skew kUiToStep{4.65571502066362e-07, -0.000178173577840649, 0.0262886748203475,
                         -1.84902795667058,    78.3838748295942,      168.690069879526};
constexpr Skew kUiToStepHigh{5.0467580315101e-07, -0.000196196085332495, 0.0295121871409737,
                             -2.12699111768629,   89.2746783266727,      41.5247886385973};
constexpr Skew k7883StepToUi{5.73263941000185e-17,  -1.00630916070837e-12, 4.90447598654033e-09,
                             -3.89666548998558e-06, 0.00513518979812137,   0.0700447495551702};
constexpr Skew k7883HvStepToUi{3.6041531321814e-17,   -7.4285319992739e-13, 3.70030218895967e-09,
                               -1.40220886249159e-06, 0.00285125953520293,  0.219388886071624};

// Horner's scheme, with index 0 as the x^5 coefficient.
double evaluate(const Skew& c, double x) { return ((((c[0] * x + c[1]) * x + c[2]) * x + c[3]) * x + c[4]) * x + c[5]; }

class SkewConversion : public kxtest::StressTest {
 protected:
  SkewConversion() : StressTest(kInstance) {}
};

TEST_F(SkewConversion, SetFollowsDirectionAndRate) {
  // Channel 0 runs below 18 Gb/s and channel 1 above, so each picks a different coefficient set;
  // channel 2 gets no rate.
  connectWithRates(7279, {10.3125, 25.78125});
  // The unit interval in ps is 1000 / rate in Gb/s, about 96.97 ps here.
  const double ui0 = 1000.0 / 10.3125;
  const double ui1 = 1000.0 / 25.78125;
  struct Case {
    std::uint32_t channel, direction;
    double value, expected;
  };
  // Direction 0 turns a step into ps through the polynomial and divides by the UI; any other
  // direction (1 and 7 here) multiplies the UI fraction by the UI and evaluates the reverse
  // polynomial.
  const Case cases[] = {{0, 0, 200.0, evaluate(kStepToUi, 200.0) / ui0},
                        {1, 0, 200.0, evaluate(kStepToUiHigh, 200.0) / ui1},
                        {0, 1, 0.25, evaluate(kUiToStep, 0.25 * ui0)},
                        {1, 7, 0.25, evaluate(kUiToStepHigh, 0.25 * ui1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << ", direction " << c.direction);
    EXPECT_DOUBLE_EQ(APISkewCalibration(kInstance, c.channel, c.direction, c.value), c.expected);
  }
  EXPECT_TRUE(accesses().empty());  // a conversion, not a board access
  // A channel without a line rate has no unit interval to convert through.
  EXPECT_EQ(APISkewCalibration(kInstance, 2, 0, 200.0), 0.0);
  EXPECT_EQ(APISkewCalibration(kInstance, 2, 1, 0.25), 0.0);
  // Channel 8 also gives 0.0.
  EXPECT_EQ(APISkewCalibration(kInstance, 8, 0, 200.0), 0.0);
}

TEST_F(SkewConversion, The7883AsksForItsDriverAtEveryCall) {
  // Registers 30 and 31 of block 0 start at 0, so the driver fitted is the ordinary one.
  connectWithRates(7883, {10.3125}, {{30, 0}, {31, 0}});
  const double ui = 1000.0 / 10.3125;
  EXPECT_DOUBLE_EQ(APISkewCalibration(kInstance, 0, 0, 300.0), evaluate(k7883StepToUi, 300.0) / ui);
  // Each conversion reads both registers before choosing a coefficient set.
  EXPECT_EQ(accesses(), (Accesses{readOf(0, 30), readOf(0, 31)}));
  emulator().setRegister(0, 31, 170);  // the HV driver is now fitted
  EXPECT_DOUBLE_EQ(APISkewCalibration(kInstance, 0, 0, 300.0), evaluate(k7883HvStepToUi, 300.0) / ui);
  // The HV answer is also recorded in the revision record.
  EXPECT_EQ(state().revisionRecord[kxbert::Revision::eqlHvRevision], 1u);
  emulator().setRegister(0, 30, 5);  // revision 2 is not the HV driver
  EXPECT_DOUBLE_EQ(APISkewCalibration(kInstance, 0, 0, 300.0), evaluate(k7883StepToUi, 300.0) / ui);
  // Without an answer there is no driver to choose by.
  APIDisconnect(kInstance);
  // With no board to answer the reads, the conversion returns 0.0.
  EXPECT_EQ(APISkewCalibration(kInstance, 0, 0, 300.0), 0.0);
}

// The EQL conversions read only the calibration block: an instance with its
// defaults and no board.
class EqlAmplitude : public ::testing::Test {
 protected:
  // Reloading the defaults undoes row rewrites made by earlier tests.
  void SetUp() override { kxtest::instance(kInstance).calibration().loadDefaults(); }
  kxbert::CalibrationBlock& calibration() { return kxtest::instance(kInstance).calibration(); }

  struct Driver {
    const char* name;
    // Both pointers take the instance, channel, step or mV, and rate in Gb/s.
    double (*stepToMv)(std::uint32_t, std::uint32_t, std::uint32_t, double);
    double (*mvToStep)(std::uint32_t, std::uint32_t, std::uint32_t, double);
  };
  static constexpr Driver kDrivers[] = {
      {"normal", APIKX7279BEQLAmplitudeCalibration_Step_T0_MV, APIKX7279BEQLAmplitudeCalibration_MV_T0_Step},
      {"HV", APIKX7279BEQLAmplitudeHVCalibration_Step_T0_MV, APIKX7279BEQLAmplitudeHVCalibration_MV_T0_Step}};
  // A rate inside band b.
  static double rateOfBand(std::size_t band) { return band == 0 ? 1.25 : static_cast<double>(band) + 1.0; }
};

TEST_F(EqlAmplitude, MeasuredReferenceRowsAreBuiltIn) {
  const std::array<double, 4> stepToMv{0.000936, -0.1051, 8.568, 0.6347};
  const std::array<double, 4> mvToStep{-8.27686374998063e-07, 0.000544952221276911, 0.0874251126971346,
                                       0.0445022254750185};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(calibration().entry(2271 + k), stepToMv[k]);
    EXPECT_EQ(calibration().entry(2751 + k), mvToStep[k]);
  }
  EXPECT_NEAR(APIKX7279BEQLAmplitudeCalibration_Step_T0_MV(kInstance, 0, 63, 1.25), 714.6, 0.1);
  // The cubic gives 357.3 at step 63, and the conversion doubles it to 714.6 mV; the reverse row
  // brings 714 back to step 63.
  EXPECT_NEAR(APIKX7279BEQLAmplitudeCalibration_MV_T0_Step(kInstance, 0, 714, 1.25), 63.0, 0.6);
}

TEST_F(EqlAmplitude, StepToMvRisesAndMvToStepInvertsItInEveryBand) {
  for (const Driver& driver : kDrivers) {
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
      for (std::size_t band = 0; band < 30; ++band) {
        SCOPED_TRACE(testing::Message() << driver.name << ", channel " << channel << ", band " << band);
        const double rate = rateOfBand(band);
        double previous = -std::numeric_limits<double>::infinity();
        for (std::uint32_t step = 0; step <= 63; ++step) {
          const double mv = driver.stepToMv(kInstance, channel, step, rate);
          ASSERT_GT(mv, previous) << "step " << step;
          previous = mv;
          // mvToStep takes whole millivolts, so the round trip rounds to the nearest mV and may
          // land within one step.
          const auto asked = static_cast<std::uint32_t>(std::lround(mv));
          ASSERT_NEAR(driver.mvToStep(kInstance, channel, asked, rate), step, 1.0) << "step " << step;
        }
      }
    }
  }
}

TEST_F(EqlAmplitude, HvDriverHasItsOwnTables) {
  for (std::size_t band : {0u, 17u, 29u}) {
    const double rate = rateOfBand(band);
    const double normal = APIKX7279BEQLAmplitudeCalibration_Step_T0_MV(kInstance, 2, 63, rate);
    const double hv = APIKX7279BEQLAmplitudeHVCalibration_Step_T0_MV(kInstance, 2, 63, rate);
    // At every band sampled, the HV step-63 output is 1.6 times the ordinary one.
    EXPECT_NEAR(hv / normal, 1.6, 1e-9);
  }
  // Rewriting an HV row changes the HV conversion alone.
  const std::array<double, 4> linear{0, 0, 1, 0};
  // eqlCoefficients returns a writable row; rate 5.0 lies in band 4, so the linear row gives 10,
  // doubled to 20.
  std::copy(linear.begin(), linear.end(), calibration().eqlCoefficients(EqlTable::hvStepToMv, 1, 4).begin());
  EXPECT_EQ(APIKX7279BEQLAmplitudeHVCalibration_Step_T0_MV(kInstance, 1, 10, 5.0), 20.0);
  EXPECT_NE(APIKX7279BEQLAmplitudeCalibration_Step_T0_MV(kInstance, 1, 10, 5.0), 20.0);
}

TEST_F(EqlAmplitude, RateBandEdges) {
  struct Case {
    double rate;
    std::size_t band;
  };
  const Case cases[] = {{1.0, 0}, {1.4999, 0},   {1.5, 1},   {2.4999, 1},
                        {2.5, 2}, {29.4999, 28}, {29.5, 29}, {30.4999, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto row = calibration().eqlCoefficients(EqlTable::stepToMv, 3, c.band);
    const double s = 40.0;
    // The cubic for the rate's band is doubled, as the conversion does.
    const double expected = 2.0 * (((row[0] * s + row[1]) * s + row[2]) * s + row[3]);
    EXPECT_DOUBLE_EQ(APIKX7279BEQLAmplitudeCalibration_Step_T0_MV(kInstance, 3, 40, c.rate), expected);
  }
}

TEST_F(EqlAmplitude, StepStaysWithinTheDacAndUnknownRatesOrChannelsGiveZero) {
  for (const Driver& driver : kDrivers) {
    SCOPED_TRACE(driver.name);
    // Even 4 000 000 000 mV stays inside the 0..63 DAC range.
    for (std::uint32_t mv : {0u, 1u, 300u, 714u, 1200u, 5000u, 100000u, 4000000000u}) {
      const double step = driver.mvToStep(kInstance, 0, mv, 10.0);
      EXPECT_GE(step, 0.0) << mv;
      EXPECT_LE(step, 63.0) << mv;
    }
    // Rates below 1.0, from 30.5 up, negative or non-finite have no band and give 0.
    for (double rate : {0.0, 0.99, 30.5, 31.0, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
      SCOPED_TRACE(rate);
      EXPECT_EQ(driver.stepToMv(kInstance, 0, 63, rate), 0.0);
      EXPECT_EQ(driver.mvToStep(kInstance, 0, 300, rate), 0.0);
    }
    // 30.49 still falls in band 29.
    EXPECT_GT(driver.stepToMv(kInstance, 0, 63, 30.49), 0.0);
    EXPECT_EQ(driver.stepToMv(kInstance, 4, 63, 10.0), 0.0);  // the tables have four channels
    EXPECT_EQ(driver.mvToStep(kInstance, 4, 300, 10.0), 0.0);
  }
}

}  // namespace
