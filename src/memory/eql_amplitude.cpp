// Output amplitude of the EQL models between millivolts and the 6-bit
// amplitude step, for the normal and the high-voltage driver, by channel and
// line-rate band.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/identity.h"
#include "memory/conversions.h"

namespace kxbert {
namespace {

using EqlTable = CalibrationBlock::EqlTable;

constexpr double kMaxStep = 63.0;
// The tables give half the differential swing.
constexpr double kSwingPerTableMv = 2.0;

// Band 0 covers [1.0, 1.5) Gb/s and band b [b + 0.5, b + 1.5), up to 30.5 Gb/s.
std::optional<std::size_t> rateBand(double lineRateGbps) {
  if (!(lineRateGbps >= 1.0 && lineRateGbps < 30.5)) return std::nullopt;
  if (lineRateGbps < 1.5) return 0;
  return static_cast<std::size_t>(std::floor(lineRateGbps - 0.5));
}

double cubic(std::span<const double, CalibrationBlock::kEqlCoefficients> a, double x) {
  return ((a[0] * x + a[1]) * x + a[2]) * x + a[3];
}

double stepToMv(CalibrationBlock& calibration, EqlTable table, std::uint32_t channel, std::uint32_t step,
                double lineRateGbps) {
  const auto band = rateBand(lineRateGbps);
  if (!band || channel >= CalibrationBlock::kEqlChannels) return 0.0;
  return kSwingPerTableMv * cubic(calibration.eqlCoefficients(table, channel, *band), step);
}

double mvToStep(CalibrationBlock& calibration, EqlTable table, std::uint32_t channel, std::uint32_t millivolts,
                double lineRateGbps) {
  const auto band = rateBand(lineRateGbps);
  if (!band || channel >= CalibrationBlock::kEqlChannels) return 0.0;
  const double step = cubic(calibration.eqlCoefficients(table, channel, *band), millivolts / kSwingPerTableMv);
  return std::clamp(step, 0.0, kMaxStep);
}

}  // namespace

double Conversions::eqlStepToMv(std::uint32_t channel, std::uint32_t step, double lineRate) {
  return stepToMv(calibration_, EqlTable::stepToMv, channel, step, lineRate);
}

double Conversions::eqlMvToStep(std::uint32_t channel, std::uint32_t millivolts, double lineRate) {
  return mvToStep(calibration_, EqlTable::mvToStep, channel, millivolts, lineRate);
}

double Conversions::eqlHvStepToMv(std::uint32_t channel, std::uint32_t step, double lineRate) {
  return stepToMv(calibration_, EqlTable::hvStepToMv, channel, step, lineRate);
}

double Conversions::eqlHvMvToStep(std::uint32_t channel, std::uint32_t millivolts, double lineRate) {
  return mvToStep(calibration_, EqlTable::hvMvToStep, channel, millivolts, lineRate);
}

}  // namespace kxbert
