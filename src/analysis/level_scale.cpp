// Millivolts per vertical step of a channel at a line rate, as the
// eye-centre search converts its level.
#include "board/board_models.h"
#include "instance/kxbert_api.h"

namespace kxbert {

double KXBert_API::LevelScale(std::uint32_t channel, double lineRate) {
  if (channel >= kMaxChannels) return 0.0;
  // These boards measure their step with every eye scan.
  if (profile().measuresOwnVerticalStep) return calibration_.eyeScale(channel);
  const auto& c = state_.levelScalePolynomial;
  double margin = 0.0;
  for (std::size_t i = c.size(); i-- > 0;) margin = margin * lineRate + c[i];
  return margin;
}

}  // namespace kxbert
