// Phase skew between unit intervals and the hardware skew step of a channel.
// The skew step's response depends on the line rate (below and from 18 Gb/s)
// and, on the 7883, on which output driver is fitted.
#include <cmath>

#include "core/board_models.h"
#include "core/identity.h"
#include "memory/conversions.h"

namespace kxbert {
namespace {

// The twelve skew polynomials come in groups of four (step to UI below and
// from 18 Gb/s, then UI to step below and from 18 Gb/s), one group per board kind.
constexpr std::size_t kSetsPerGroup = 4;
constexpr std::size_t kOtherBoards = 0;
constexpr std::size_t k7883 = 1;
constexpr std::size_t k7883WithHvDriver = 2;
constexpr std::uint32_t kHvDriverRevision = 1;
constexpr double kHighRateGbps = 18.0;

double evaluate(std::span<const double, CalibrationBlock::kSkewPolynomialLength> coefficients, double x) {
  double result = 0.0;
  for (double c : coefficients) result = result * x + c;
  return result;
}

}  // namespace

double Conversions::convertSkew(std::uint32_t channel, std::uint32_t direction, double value) {
  if (channel >= kMaxChannels) return 0.0;
  const double rateGbps = state_.lineRate[blockOf(channel, ChannelRule::option7126Only).number];
  // A channel without a line rate has no unit interval to convert through.
  if (!(rateGbps > 0.0 && std::isfinite(rateGbps))) return 0.0;
  std::size_t group = kOtherBoards;
  if (profile().skewByHvDriverRevision) {
    // The driver can be changed while connected: the board is asked every time.
    std::uint32_t revision = 0;
    if (identity_.check79BEqlHvRevision(&revision) == 0) return 0.0;
    group = revision == kHvDriverRevision ? k7883WithHvDriver : k7883;
  }
  const bool toSteps = direction != 0;
  const std::size_t set = group * kSetsPerGroup + (toSteps ? 2 : 0) + (rateGbps >= kHighRateGbps ? 1 : 0);
  const auto coefficients = calibration_.skewPolynomial(set);
  const double unitIntervalPs = 1000.0 / rateGbps;
  if (toSteps) return evaluate(coefficients, unitIntervalPs * value);
  return evaluate(coefficients, value) / unitIntervalPs;
}

}  // namespace kxbert
