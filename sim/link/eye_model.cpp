#include "link/eye_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kxsim {
namespace {

// Nodes of an arcsine distribution of peak-to-peak `pp` (Gauss-Chebyshev,
// equal weights). Enough of them that neighbours are closer than the
// Gaussian's width, so the tails stay smooth.
std::vector<double> sinusoidDisplacements(double pp, double sigma) {
  if (!(pp > 0)) return {0.0};
  const double wanted = sigma > 0 ? std::ceil(3 * pp / sigma) : 128.0;
  const int count = static_cast<int>(std::clamp(wanted, 8.0, 128.0));
  std::vector<double> nodes(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    nodes[static_cast<std::size_t>(k)] = pp / 2 * std::cos((2 * k + 1) * std::numbers::pi / (2 * count));
  }
  return nodes;
}

}  // namespace

double gaussianTail(double x, double sigma) {
  if (sigma > 0) return 0.5 * std::erfc(x / (sigma * std::numbers::sqrt2));
  if (x > 0) return 0;
  return x < 0 ? 1 : 0.5;
}

double EyeModel::timingErrorRatio(double phaseUi) const {
  const double t = phaseUi * unitIntervalPs;
  const auto sj = sinusoidDisplacements(sjPpPs, rjRmsPs);
  const auto fm = sinusoidDisplacements(fmPpPs, rjRmsPs);
  const double weight = 0.5 / static_cast<double>(sj.size() * fm.size());
  double late = 0;  // P(J > t): the left crossing comes after the sample
  double early = 0; // P(J > T - t): the right crossing comes before it
  for (const double dirac : {-djPpPs / 2, djPpPs / 2}) {
    for (const double s : sj) {
      for (const double m : fm) {
        const double shift = dirac + s + m;
        late += gaussianTail(t - shift, rjRmsPs);
        early += gaussianTail(unitIntervalPs - t - shift, rjRmsPs);
      }
    }
  }
  return std::min(0.5, kTransitionDensity * weight * (late + early));
}

double EyeModel::edgeDisplacementPs(double thresholdMv) const {
  if (thresholdMv == 0 || !(transitionPs > 0)) return 0;
  // Without a swing every threshold is already past the far level.
  const double share = eyeAmplitudeMv > 0 ? thresholdMv / eyeAmplitudeMv : std::copysign(0.5, thresholdMv);
  return std::clamp(share, -0.5, 0.5) * transitionPs;
}

double EyeModel::timingErrorRatio(double phaseUi, double thresholdMv) const {
  const double displacementUi = edgeDisplacementPs(thresholdMv) / unitIntervalPs;
  if (displacementUi == 0) return timingErrorRatio(phaseUi);
  return 0.5 * (timingErrorRatio(phaseUi - displacementUi) + timingErrorRatio(phaseUi + displacementUi));
}

double EyeModel::levelErrorRatio(double thresholdMv) const {
  const double half = eyeAmplitudeMv / 2;
  return 0.5 * (gaussianTail(half - thresholdMv, noiseRmsMv) + gaussianTail(half + thresholdMv, noiseRmsMv));
}

double EyeModel::berFromParts(double timing, double level) const {
  const double sampled = timing * (1 - level) + (1 - timing) * level;
  return sampled * (1 - insertedErrorRatio) + insertedErrorRatio * (1 - sampled);
}

double EyeModel::ber(double phaseUi, double thresholdMv) const {
  return berFromParts(timingErrorRatio(phaseUi, thresholdMv), levelErrorRatio(thresholdMv));
}

}  // namespace kxsim
