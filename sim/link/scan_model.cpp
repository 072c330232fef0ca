/*
 * Turns an eye model and a scan geometry into the bit-error ratios a scan reports, plus PAM4
 * histogram and SNR figures. Each ratio combines a timing part, taken per phase step and threshold
 * step, with a level part, taken per threshold step only. Thresholds are threshold steps times the
 * geometry's millivolts per step. Eye maps reuse timing rows between rows whose edge displacement
 * is the same.
 */
#include "link/scan_model.h"

#include <cmath>
#include <limits>
#include <map>

namespace kxsim {
namespace {

constexpr double kPam4Levels[] = {-3, -1, 1, 3};
constexpr double kPam4UnitsPerSwing = 6;

// Share of a Gaussian around `mean` that falls in [low, high).
double gaussianShare(double low, double high, double mean, double sigma) {
  // The difference of the tails at the two edges leaves the mass between them.
  return gaussianTail(low - mean, sigma) - gaussianTail(high - mean, sigma);
}

}  // namespace

double ScanModel::timingRatio(unsigned phaseStep, int thresholdStep) const {
  const unsigned steps = geometry_.phaseStepsPerUi;
  // The step wraps within one unit interval: with 129 steps per UI, step 130 gives 1/129 UI, the
  // same as step 1.
  const double phaseUi = static_cast<double>(phaseStep % steps) / steps;
  return eye_.timingErrorRatio(phaseUi, thresholdStep * geometry_.thresholdStepMv);
}

std::vector<double> ScanModel::timingRow(unsigned count, int thresholdStep) const {
  std::vector<double> timing(count);
  for (unsigned step = 0; step < count; ++step) timing[step] = timingRatio(step, thresholdStep);
  return timing;
}

double ScanModel::levelRatio(int thresholdStep) const {
  return eye_.levelErrorRatio(thresholdStep * geometry_.thresholdStepMv);
}

std::vector<double> ScanModel::horizontalBathtub(unsigned count, int thresholdStep) const {
  const double level = levelRatio(thresholdStep);
  std::vector<double> bers = timingRow(count, thresholdStep);
  // Each cell's timing ratio is replaced by the combined ratio at the row's fixed level ratio.
  for (double& cell : bers) cell = ber(cell, level);
  return bers;
}

std::vector<double> ScanModel::verticalBathtub(unsigned phaseStep) const {
  std::vector<double> bers(kThresholdRows);
  for (unsigned row = 0; row < kThresholdRows; ++row) {
    // Row 0 is 128 steps below the centre, row 128 is the centre and row 255 is 127 steps above
    // it.
    const int thresholdStep = int(row) - kCentreRow;
    bers[row] = ber(timingRatio(phaseStep, thresholdStep), levelRatio(thresholdStep));
  }
  return bers;
}

std::vector<double> ScanModel::eyeMap() const {
  const unsigned steps = geometry_.phaseStepsPerUi;
  // Keyed by how far the edges pass the row's threshold from their mean
  // crossing: the timing ratio is even in it, so +-v give the same row.
  std::map<double, std::vector<double>> timingByDisplacement;
  std::vector<double> map(std::size_t{kThresholdRows} * steps);
  for (unsigned row = 0; row < kThresholdRows; ++row) {
    const int thresholdStep = int(row) - kCentreRow;
    // The absolute value lets rows the same distance above and below share one entry. The cache
    // key is the exact double, so only identical displacements hit it.
    const double displacementPs = std::abs(eye_.edgeDisplacementPs(thresholdStep * geometry_.thresholdStepMv));
    auto timing = timingByDisplacement.find(displacementPs);
    if (timing == timingByDisplacement.end()) {
      timing = timingByDisplacement.emplace(displacementPs, timingRow(steps, thresholdStep)).first;
    }
    const double level = levelRatio(thresholdStep);
    for (unsigned step = 0; step < steps; ++step) {
      map[std::size_t{row} * steps + step] = ber(timing->second[step], level);
    }
  }
  return map;
}

std::vector<double> ScanModel::pam4Histogram() const {
  // One unit is a sixth of the swing: a 600 mV eye gives 100 mV units.
  const double unitMv = eye_.eyeAmplitudeMv / kPam4UnitsPerSwing;
  // With no positive amplitude the noise cannot be scaled, so sigma is taken as zero.
  const double sigmaUnits = unitMv > 0 ? eye_.noiseRmsMv / unitMv : 0;
  const double halfBin = 0.5 / kPam4BinsPerUnit;
  std::vector<double> expected(kPam4HistogramBins);
  for (std::size_t bin = 0; bin < kPam4HistogramBins; ++bin) {
    // Bin 0 is centred at -5 units and bin 159 at 159/16 - 5 = 4.9375 units.
    const double centre = static_cast<double>(bin) / kPam4BinsPerUnit + kPam4FirstBinUnits;
    double share = 0;
    for (const double level : kPam4Levels)
      share += gaussianShare(centre - halfBin, centre + halfBin, level, sigmaUnits);
    // Each level carries a quarter of the symbols, 262144 of the 2^20.
    expected[bin] = kPam4HistogramSymbols / 4 * share;
  }
  return expected;
}

double ScanModel::pam4SnrDb() const {
  // Written this way so that zero, negative and NaN noise all give infinity.
  if (!(eye_.noiseRmsMv > 0)) return std::numeric_limits<double>::infinity();
  return 20 * std::log10(pam4LevelSpacingMv() / eye_.noiseRmsMv);
}

}  // namespace kxsim
