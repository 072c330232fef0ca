/*
 * Holds all calibration values in one flat array of doubles and hands out fixed-size spans into
 * it. Each accessor adds a region's fixed start to a channel, band or set offset, and throws
 * std::out_of_range for an index beyond its count. loadDefaults zeroes the whole array and then
 * writes the built-in tables into the regions that have them, so any region it skips reads zero.
 * The spans alias the array, so a write through one changes the block itself.
 */
#include "core/calibration_block.h"

#include <algorithm>
#include <stdexcept>

#include "memory/eql_tables.h"

namespace kxbert {
namespace {

using Coefficients = std::array<double, CalibrationBlock::kPolynomialLength>;

// Polynomial set B of channels 0 to 3.
constexpr Coefficients kDefaultPolynomialB{1.88531951723151e-13, -1.61204759347748e-09, 4.81802653572858e-06,
                                           -0.00584734214407818, 2.51217268574609};

// Output amplitude of hardware channels 0 to 3 as measured on a reference
// board, below and above the rate split.
constexpr std::array<Coefficients, 4> kDefaultLowRateAmplitude{{
    {-2.77487975365882e-09, 7.25478678594986e-06, -0.00637583654043463, 3.80105139020125, 799.176446323065},
    {-2.57947644296294e-10, 1.79580867128531e-06, -0.00249320701707503, 2.42381461396832, 1530.44941416965},
    {-2.40371644711111e-09, 6.3149266929574e-06, -0.00564871037899548, 3.55062508507588, 786.407054708228},
    {-1.65931396212993e-09, 5.11693313797206e-06, -0.00509495440931096, 3.46416633671526, 825.550571783384},
}};
constexpr std::array<Coefficients, 4> kDefaultHighRateAmplitude{{
    {6.39537693032573e-09, -7.71607008583394e-06, 0.00127746254800622, 2.61313645902405, 807.923120812547},
    {1.75927713495533e-09, -8.69606777434943e-07, -0.00131352427730221, 2.28256903777175, 1516.92202557101},
    {2.81085058236773e-09, -2.95556633655073e-06, 3.94110996325874e-05, 2.30144606540593, 849.917542960572},
    {-4.56469207166254e-10, 4.11143028612806e-06, -0.00508247513994484, 3.69231679354109, 774.541701090112},
}};

// Millivolts per decision-threshold step as a polynomial in the line rate.
constexpr std::array<double, CalibrationBlock::kVerticalStepOrder> kDefaultVerticalStep{
    6.495886904, 4.609947052, -3.130113801, 0.777132962, -0.095490271, 0.006382248, -0.000235087, 4.47347e-6,
    -3.42852e-8};

// Phase-skew conversions, x^5 first: step to UI and UI to step, below and
// from 18 Gb/s, for every board but the 7883 and for the 7883 without and
// with the EQL HV driver (the order of CalibrationBlock::skewPolynomial).
constexpr std::array<std::array<double, CalibrationBlock::kSkewPolynomialLength>, CalibrationBlock::kSkewSets>
    kDefaultSkew{{
        {6.85047676706884e-16, -7.43336260767762e-12, 2.35712282746292e-08, -1.28286770507224e-05,
         0.011521424865735, -1.04338749869583},
        {9.3264987859581e-16, -1.0303879005814e-11, 3.52865672989744e-08, -3.21307169052146e-05,
         0.0216218853864835, -0.797413526136674},
        {4.65571502066362e-07, -0.000178173577840649, 0.0262886748203475, -1.84902795667058, 78.3838748295942,
         168.690069879526},
        {5.0467580315101e-07, -0.000196196085332495, 0.0295121871409737, -2.12699111768629, 89.2746783266727,
         41.5247886385973},
        {5.73263941000185e-17, -1.00630916070837e-12, 4.90447598654033e-09, -3.89666548998558e-06,
         0.00513518979812137, 0.0700447495551702},
        {9.04389366402005e-17, -1.20560324226117e-12, 5.12074330997572e-09, -3.56490955133484e-06,
         0.00447731758013964, -0.19938371594636},
        {1.35467709822366e-05, -0.00295792759194917, 0.244448024706668, -9.55045672470838, 214.256850118825,
         48.7384313498441},
        {1.5128358434869e-05, -0.00325431329751874, 0.262484406396878, -9.90485975225717, 213.791144682378,
         126.846481529376},
        {3.6041531321814e-17, -7.4285319992739e-13, 3.70030218895967e-09, -1.40220886249159e-06,
         0.00285125953520293, 0.219388886071624},
        {-2.58545014512929e-18, -2.85517917288307e-13, 1.80798157790646e-09, 1.66143879925757e-06,
         0.00156591958177129, -0.0370306094160578},
        {1.7938807784328e-05, -0.00378715089627625, 0.299397355468415, -11.0260974488849, 226.775906314885,
         88.9352873777689},
        {1.43929961981473e-05, -0.00306905978644873, 0.246031352668568, -9.26021450640663, 202.405791708286,
         173.937433067057},
    }};

// Coefficients run x^4 first, so a 1 at index 3 gives y = x.
constexpr Coefficients kIdentity{0, 0, 0, 1, 0};
constexpr double kDefaultEyeScale = 1.0;
constexpr double kDefaultEyeLevelStepMv = 1.5;

// Copies all five values; every target comes from an accessor that yields exactly
// kPolynomialLength entries.
void assign(CalibrationBlock::Polynomial target, const Coefficients& values) {
  std::copy(values.begin(), values.end(), target.begin());
}

}  // namespace

void CalibrationBlock::loadDefaults() {
  // Zeroing first leaves driver sets, correction rows, FM rows and the polynomial rows of any
  // channel past 3 at 0.0.
  entries_.fill(0.0);
  // The built-in amplitude tables have four rows, one for each hardware channel 0 to 3.
  for (std::size_t channel = 0; channel < 4; ++channel) {
    assign(polynomialA(channel), kIdentity);
    assign(polynomialB(channel), kDefaultPolynomialB);
    assign(lowRateAmplitude(channel), kDefaultLowRateAmplitude[channel]);
    assign(highRateAmplitude(channel), kDefaultHighRateAmplitude[channel]);
  }
  std::copy(kDefaultVerticalStep.begin(), kDefaultVerticalStep.end(), verticalStepPolynomial().begin());
  for (std::size_t channel = 0; channel < kChannels; ++channel) {
    eyeScale(channel) = kDefaultEyeScale;
    // The eye scale reads an attenuator of 0 as 1.0.
    attenuatorFactor(channel) = 0.0;
  }
  eyeLevelStep() = kDefaultEyeLevelStepMv;
  // Set s lands at entry 2199 + 6s, in the order of the kDefaultSkew rows.
  for (std::size_t set = 0; set < kSkewSets; ++set) {
    std::copy(kDefaultSkew[set].begin(), kDefaultSkew[set].end(), skewPolynomial(set).begin());
  }
  // Each of the four EQL tables is filled row by row from its built-in copy; where a row lands
  // depends on the table's enum value, not on the order of this loop.
  for (auto table : {EqlTable::stepToMv, EqlTable::mvToStep, EqlTable::hvStepToMv, EqlTable::hvMvToStep}) {
    for (std::size_t channel = 0; channel < kEqlChannels; ++channel) {
      for (std::size_t band = 0; band < kEqlBands; ++band) {
        const eql::Row& row = eql::builtInRow(table, channel, band);
        std::copy(row.begin(), row.end(), eqlCoefficients(table, channel, band).begin());
      }
    }
  }
}

// Channel c's polynomial starts five entries per channel after the region start: channel 2 of a
// region at first uses entries first + 10 to first + 14. Only channel is range-checked.
CalibrationBlock::Polynomial CalibrationBlock::polynomial(std::size_t first, std::size_t channel) {
  if (channel >= kChannels) throw std::out_of_range("calibration channel");
  return Polynomial(entries_.data() + first + channel * kPolynomialLength, kPolynomialLength);
}

// Rows run band after band within a channel: channel 1, band 2 sits at first + (kCorrectionBands +
// 2) x kCorrectionRowLength.
CalibrationBlock::CorrectionRow CalibrationBlock::correctionRow(std::size_t first, std::size_t channel,
                                                                std::size_t band) {
  if (channel >= kChannels || band >= kCorrectionBands) throw std::out_of_range("calibration correction row");
  const std::size_t index = first + (channel * kCorrectionBands + band) * kCorrectionRowLength;
  return CorrectionRow(entries_.data() + index, kCorrectionRowLength);
}

// Takes five entries starting at set x 5 in the channel's run; driverSets checks the channel
// first.
CalibrationBlock::Polynomial CalibrationBlock::driverSet(std::size_t channel, std::size_t set) {
  if (set >= kDriverSets) throw std::out_of_range("calibration driver set");
  return driverSets(channel).subspan(set * kPolynomialLength).first<kPolynomialLength>();
}

// Each channel owns kDriverSets x kPolynomialLength consecutive entries, and channel c starts at
// 1864 + c x that length.
std::span<double, CalibrationBlock::kDriverSets * CalibrationBlock::kPolynomialLength> CalibrationBlock::driverSets(
    std::size_t channel) {
  if (channel >= kChannels) throw std::out_of_range("calibration channel");
  constexpr std::size_t kLength = kDriverSets * kPolynomialLength;
  return std::span<double, kLength>(entries_.data() + 1864 + channel * kLength, kLength);
}

// Six coefficients per set from 2199, so set 5 starts at 2229.
std::span<double, CalibrationBlock::kSkewPolynomialLength> CalibrationBlock::skewPolynomial(std::size_t set) {
  if (set >= kSkewSets) throw std::out_of_range("skew polynomial set");
  return std::span<double, kSkewPolynomialLength>(entries_.data() + 2199 + set * kSkewPolynomialLength,
                                                  kSkewPolynomialLength);
}

// Each table is kEqlChannels x kEqlBands rows of kEqlCoefficients. Table t starts at 2271 + t x
// that size, its enum value serving as t, and within it rows run band after band for each channel.
std::span<double, CalibrationBlock::kEqlCoefficients> CalibrationBlock::eqlCoefficients(EqlTable table,
                                                                                       std::size_t channel,
                                                                                       std::size_t band) {
  if (channel >= kEqlChannels || band >= kEqlBands) throw std::out_of_range("EQL table row");
  constexpr std::size_t kTableLength = kEqlChannels * kEqlBands * kEqlCoefficients;
  const std::size_t first = 2271 + static_cast<std::size_t>(table) * kTableLength;
  return std::span<double, kEqlCoefficients>(
      entries_.data() + first + (channel * kEqlBands + band) * kEqlCoefficients, kEqlCoefficients);
}

// FM correction rows follow one another from 4215, one for each band below kFmBands.
std::span<double, CalibrationBlock::kCorrectionRowLength> CalibrationBlock::fmCorrection(std::size_t band) {
  if (band >= kFmBands) throw std::out_of_range("FM correction band");
  return std::span<double, kCorrectionRowLength>(entries_.data() + 4215 + band * kCorrectionRowLength,
                                                 kCorrectionRowLength);
}

}  // namespace kxbert
