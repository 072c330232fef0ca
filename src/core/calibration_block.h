// The calibration block: one flat record of doubles per instance holding every
// polynomial and table that converts user units (mV, ps, UI) to hardware steps
// and back. Its entry numbers are fixed (the board's stored calibration and
// older host software address it by number), so each named entry has one
// accessor here and no other code computes an index.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace kxbert {

class CalibrationBlock {
 public:
  static constexpr std::size_t kEntryCount = 4265;
  static constexpr std::size_t kChannels = 8;
  static constexpr std::size_t kPolynomialLength = 5;        // x^4 first, constant last
  static constexpr std::size_t kCorrectionBands = 10;        // SJ, PM/RJ and BUJ tables
  static constexpr std::size_t kCorrectionRowLength = 7;
  static constexpr std::size_t kDriverSets = 8;
  static constexpr std::size_t kVerticalStepOrder = 9;       // c0..c8
  static constexpr std::size_t kSkewSets = 12;
  static constexpr std::size_t kSkewPolynomialLength = 6;    // x^5 first
  static constexpr std::size_t kEqlChannels = 4;
  static constexpr std::size_t kEqlBands = 30;
  static constexpr std::size_t kEqlCoefficients = 4;         // a3, a2, a1, a0
  static constexpr std::size_t kFmBands = 7;

  enum class EqlTable { stepToMv, mvToStep, hvStepToMv, hvMvToStep };

  using Polynomial = std::span<double, kPolynomialLength>;
  using CorrectionRow = std::span<double, kCorrectionRowLength>;

  // Built-in defaults of every entry; connect starts from them.
  void loadDefaults();

  double& entry(std::size_t index) { return entries_.at(index); }
  double entry(std::size_t index) const { return entries_.at(index); }
  std::span<const double, kEntryCount> entries() const { return entries_; }

  // The two general polynomial sets, per channel.
  Polynomial polynomialA(std::size_t channel) { return polynomial(0, channel); }
  Polynomial polynomialB(std::size_t channel) { return polynomial(40, channel); }
  // Output amplitude polynomials, per hardware channel, below and above the rate split.
  Polynomial lowRateAmplitude(std::size_t hardwareChannel) { return polynomial(80, hardwareChannel); }
  Polynomial highRateAmplitude(std::size_t hardwareChannel) { return polynomial(120, hardwareChannel); }

  CorrectionRow sjCorrection(std::size_t channel, std::size_t band) { return correctionRow(160, channel, band); }
  CorrectionRow pmRjCorrection(std::size_t channel, std::size_t band) { return correctionRow(720, channel, band); }
  CorrectionRow bujCorrection(std::size_t channel, std::size_t band) { return correctionRow(1280, channel, band); }
  double& sjScalar(std::size_t channel) { return entries_.at(1840 + channel); }
  double& pmRjScalar(std::size_t channel) { return entries_.at(1848 + channel); }
  double& bujState(std::size_t channel) { return entries_.at(1856 + channel); }

  // Amplitude polynomial of output-driver set `set` of a channel.
  Polynomial driverSet(std::size_t channel, std::size_t set);
  // All 40 driver-set coefficients of a channel, set 0 first.
  std::span<double, kDriverSets * kPolynomialLength> driverSets(std::size_t channel);

  std::span<double, kVerticalStepOrder> verticalStepPolynomial() {
    return std::span<double, kVerticalStepOrder>(entries_.data() + 2184, kVerticalStepOrder);
  }
  std::span<double, kSkewPolynomialLength> skewPolynomial(std::size_t set);
  std::span<double, kEqlCoefficients> eqlCoefficients(EqlTable table, std::size_t channel, std::size_t band);

  double& eyeScale(std::size_t channel) { return entries_.at(4191 + channel); }
  double& attenuatorFactor(std::size_t channel) { return entries_.at(4199 + channel); }
  std::span<double, kCorrectionRowLength> fmCorrection(std::size_t band);
  double& eyeLevelStep() { return entries_[4264]; }

 private:
  Polynomial polynomial(std::size_t first, std::size_t channel);
  CorrectionRow correctionRow(std::size_t first, std::size_t channel, std::size_t band);

  std::array<double, kEntryCount> entries_{};
};

}  // namespace kxbert
