#include "link/scan_model.h"

#include <cmath>
#include <limits>

namespace kxsim {
namespace {

constexpr double kPam4Levels[] = {-3, -1, 1, 3};
constexpr double kPam4UnitsPerSwing = 6;

// Share of a Gaussian around `mean` that falls in [low, high).
double gaussianShare(double low, double high, double mean, double sigma) {
  return gaussianTail(low - mean, sigma) - gaussianTail(high - mean, sigma);
}

}  // namespace

double ScanModel::timingRatio(unsigned phaseStep) const {
  const unsigned steps = geometry_.phaseStepsPerUi;
  return eye_.timingErrorRatio(static_cast<double>(phaseStep % steps) / steps);
}

double ScanModel::levelRatio(int thresholdStep) const {
  return eye_.levelErrorRatio(thresholdStep * geometry_.thresholdStepMv);
}

std::vector<double> ScanModel::horizontalBathtub(unsigned count, int thresholdStep) const {
  const double level = levelRatio(thresholdStep);
  std::vector<double> bers(count);
  for (unsigned step = 0; step < count; ++step) bers[step] = ber(timingRatio(step), level);
  return bers;
}

std::vector<double> ScanModel::verticalBathtub(unsigned phaseStep) const {
  const double timing = timingRatio(phaseStep);
  std::vector<double> bers(kThresholdRows);
  for (unsigned row = 0; row < kThresholdRows; ++row) bers[row] = ber(timing, levelRatio(int(row) - kCentreRow));
  return bers;
}

std::vector<double> ScanModel::eyeMap() const {
  const unsigned steps = geometry_.phaseStepsPerUi;
  std::vector<double> timing(steps);
  for (unsigned step = 0; step < steps; ++step) timing[step] = timingRatio(step);
  std::vector<double> map(std::size_t{kThresholdRows} * steps);
  for (unsigned row = 0; row < kThresholdRows; ++row) {
    const double level = levelRatio(int(row) - kCentreRow);
    for (unsigned step = 0; step < steps; ++step) map[std::size_t{row} * steps + step] = ber(timing[step], level);
  }
  return map;
}

std::vector<double> ScanModel::pam4Histogram() const {
  const double unitMv = eye_.eyeAmplitudeMv / kPam4UnitsPerSwing;
  const double sigmaUnits = unitMv > 0 ? eye_.noiseRmsMv / unitMv : 0;
  const double halfBin = 0.5 / kPam4BinsPerUnit;
  std::vector<double> expected(kPam4HistogramBins);
  for (std::size_t bin = 0; bin < kPam4HistogramBins; ++bin) {
    const double centre = static_cast<double>(bin) / kPam4BinsPerUnit + kPam4FirstBinUnits;
    double share = 0;
    for (const double level : kPam4Levels)
      share += gaussianShare(centre - halfBin, centre + halfBin, level, sigmaUnits);
    expected[bin] = kPam4HistogramSymbols / 4 * share;
  }
  return expected;
}

double ScanModel::pam4SnrDb() const {
  if (!(eye_.noiseRmsMv > 0)) return std::numeric_limits<double>::infinity();
  return 20 * std::log10(pam4LevelSpacingMv() / eye_.noiseRmsMv);
}

}  // namespace kxsim
