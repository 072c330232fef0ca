/*
 * Lays out a calibration block as one flat array of doubles, entries_, and hands out fixed-length
 * spans into it for each table. The tables are per-channel polynomials, correction rows, driver
 * sets, skew polynomials, EQL tables and FM corrections. Each accessor checks its indices and
 * throws std::out_of_range when they fall outside the table. Otherwise it computes the offset as a
 * fixed start plus index times row length. loadDefaults zeroes the whole array and then fills in
 * the reference-board values.
 */
#include "calibration/calibration_block.h"

#include <algorithm>
#include <stdexcept>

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

constexpr Coefficients kIdentity{0, 0, 0, 1, 0};
constexpr double kDefaultEyeScale = 1.0;
constexpr double kDefaultEyeLevelStepMv = 1.5;

void assign(CalibrationBlock::Polynomial target, const Coefficients& values) {
  std::copy(values.begin(), values.end(), target.begin());
}

}  // namespace

void CalibrationBlock::loadDefaults() {
  // Zeroing first matters because only some tables are filled below. Corrections, driver sets,
  // skew, EQL and FM tables, and the polynomials of channels 4 and up, all start at zero.
  entries_.fill(0.0);
  // The polynomial defaults cover hardware channels 0 to 3 only.
  for (std::size_t channel = 0; channel < 4; ++channel) {
    assign(polynomialA(channel), kIdentity);
    assign(polynomialB(channel), kDefaultPolynomialB);
    assign(lowRateAmplitude(channel), kDefaultLowRateAmplitude[channel]);
    assign(highRateAmplitude(channel), kDefaultHighRateAmplitude[channel]);
  }
  std::copy(kDefaultVerticalStep.begin(), kDefaultVerticalStep.end(), verticalStepPolynomial().begin());
  // Eye scale and attenuator factor are set for every channel, unlike the polynomials.
  for (std::size_t channel = 0; channel < kChannels; ++channel) {
    eyeScale(channel) = kDefaultEyeScale;
    attenuatorFactor(channel) = 0.0;
  }
  eyeLevelStep() = kDefaultEyeLevelStepMv;
}

CalibrationBlock::Polynomial CalibrationBlock::polynomial(std::size_t first, std::size_t channel) {
  if (channel >= kChannels) throw std::out_of_range("calibration channel");
  // Polynomials of one kind sit back to back, so channel c starts c × kPolynomialLength past the
  // table's first entry.
  return Polynomial(entries_.data() + first + channel * kPolynomialLength, kPolynomialLength);
}

CalibrationBlock::CorrectionRow CalibrationBlock::correctionRow(std::size_t first, std::size_t channel,
                                                                std::size_t band) {
  if (channel >= kChannels || band >= kCorrectionBands) throw std::out_of_range("calibration correction row");
  // Rows are ordered by channel, then band: row (channel, band) is row number channel ×
  // kCorrectionBands + band. The first band of channel 1 therefore directly follows the last band
  // of channel 0.
  const std::size_t index = first + (channel * kCorrectionBands + band) * kCorrectionRowLength;
  return CorrectionRow(entries_.data() + index, kCorrectionRowLength);
}

CalibrationBlock::Polynomial CalibrationBlock::driverSet(std::size_t channel, std::size_t set) {
  if (set >= kDriverSets) throw std::out_of_range("calibration driver set");
  // The channel is checked by driverSets; set s starts s × kPolynomialLength into that channel's
  // sets.
  return driverSets(channel).subspan(set * kPolynomialLength).first<kPolynomialLength>();
}

std::span<double, CalibrationBlock::kDriverSets * CalibrationBlock::kPolynomialLength> CalibrationBlock::driverSets(
    std::size_t channel) {
  if (channel >= kChannels) throw std::out_of_range("calibration channel");
  constexpr std::size_t kLength = kDriverSets * kPolynomialLength;
  // Driver sets start at entry 1864, and each channel takes kDriverSets × kPolynomialLength
  // entries.
  return std::span<double, kLength>(entries_.data() + 1864 + channel * kLength, kLength);
}

std::span<double, CalibrationBlock::kSkewPolynomialLength> CalibrationBlock::skewPolynomial(std::size_t set) {
  if (set >= kSkewSets) throw std::out_of_range("skew polynomial set");
  // Skew polynomials start at entry 2199, one per set, shared by all channels.
  return std::span<double, kSkewPolynomialLength>(entries_.data() + 2199 + set * kSkewPolynomialLength,
                                                  kSkewPolynomialLength);
}

std::span<double, CalibrationBlock::kEqlCoefficients> CalibrationBlock::eqlCoefficients(EqlTable table,
                                                                                       std::size_t channel,
                                                                                       std::size_t band) {
  if (channel >= kEqlChannels || band >= kEqlBands) throw std::out_of_range("EQL table row");
  constexpr std::size_t kTableLength = kEqlChannels * kEqlBands * kEqlCoefficients;
  // EQL tables start at entry 2271, and the enum's value selects the table. Each table spans
  // kEqlChannels × kEqlBands rows of kEqlCoefficients, ordered by channel and then band.
  const std::size_t first = 2271 + static_cast<std::size_t>(table) * kTableLength;
  return std::span<double, kEqlCoefficients>(
      entries_.data() + first + (channel * kEqlBands + band) * kEqlCoefficients, kEqlCoefficients);
}

std::span<double, CalibrationBlock::kCorrectionRowLength> CalibrationBlock::fmCorrection(std::size_t band) {
  if (band >= kFmBands) throw std::out_of_range("FM correction band");
  // FM corrections start at entry 4215 with one row per band, not per channel.
  return std::span<double, kCorrectionRowLength>(entries_.data() + 4215 + band * kCorrectionRowLength,
                                                 kCorrectionRowLength);
}

}  // namespace kxbert
