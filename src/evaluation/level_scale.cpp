// Millivolts per vertical step of a channel at a line rate, as the
// eye-centre search converts its level.
#include "evaluation/analysis.h"
#include "core/board_models.h"
#include "signal/error_detector.h"
#include "measurements/measurements.h"

namespace kxbert {

double Analysis::levelScale(std::uint32_t channel, double lineRate) {
  if (channel >= kMaxChannels) return 0.0;
  // These boards measure their step with every eye scan.
  if (profile().measuresOwnVerticalStep) return calibration_.eyeScale(channel);
  const auto& c = kept_.levelScalePolynomial;
  double margin = 0.0;
  for (std::size_t i = c.size(); i-- > 0;) margin = margin * lineRate + c[i];
  return margin;
}

}  // namespace kxbert
