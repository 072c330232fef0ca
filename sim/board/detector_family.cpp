/*
 * Turns a model's phase-step count and threshold rule into sampling-point registers and physical
 * positions. samplingPointRegister packs a threshold row and phase step, and thresholdStepOf
 * undoes the row part. samplingPointOf converts either form to a UI fraction and millivolts,
 * taking the step size from thresholdStepMv.
 */
#include "board/detector_family.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kxsim {
namespace {

constexpr unsigned kSixtyFourSteps = 64;
constexpr double kLowRateThresholdStepMv = 1.5;
constexpr double kHighRateThresholdStepMv = 1.73;
constexpr double kThresholdStepRateLimitGbps = 15.0;
// The 9775 and 9101 lay the rows of an eye scan 1 mV apart, the eye scale
// the host starts every scan of theirs from.
constexpr double kSelfScalingThresholdStepMv = 1.0;
// The 7883's step follows the host's polynomial in the line rate (Gb/s),
// k0 first.
constexpr std::array<double, 9> kRateThresholdStep{6.495886904,  4.609947052,  -3.130113801,
                                                   0.777132962,  -0.095490271, 0.006382248,
                                                   -0.000235087, 4.47347e-6,   -3.42852e-8};

}  // namespace

bool usesSixtyFourPhaseSteps(const BoardModel& model) { return model.phaseStepsPerUi == kSixtyFourSteps; }

double thresholdStepMv(const BoardModel& model, double lineRateGbps) {
  switch (model.thresholdStep) {
    case ThresholdStepRule::LowRateAlways:
      return kLowRateThresholdStepMv;
    case ThresholdStepRule::OneMillivolt:
      return kSelfScalingThresholdStepMv;
    case ThresholdStepRule::RatePolynomial: {
      double step = 0;
      // Horner's rule from the highest coefficient down, so k0 is added last.
      for (auto k = kRateThresholdStep.rbegin(); k != kRateThresholdStep.rend(); ++k) step = step * lineRateGbps + *k;
      // Far beyond the board's rates the polynomial leaves its range.
      return step > 0 ? step : kLowRateThresholdStepMv;
    }
    case ThresholdStepRule::ByRateBand:
      break;
  }
  // ByRateBand: 15.0 Gb/s gives 1.5 mV, 15.1 Gb/s gives 1.73 mV.
  return lineRateGbps <= kThresholdStepRateLimitGbps ? kLowRateThresholdStepMv : kHighRateThresholdStepMv;
}

double thresholdStepMv(std::uint16_t boardId, double lineRateGbps) {
  return thresholdStepMv(boardModel(boardId), lineRateGbps);
}

std::uint16_t samplingPointRegister(unsigned phaseStep, int thresholdStep) {
  // Rows outside 0 to 255 saturate, so a large step is stored as the edge row.
  const int row = std::clamp(thresholdStep + kCentreThresholdRow, 0, 255);
  return static_cast<std::uint16_t>((row << kSamplingThresholdShift) | (phaseStep & kSamplingPhaseMask));
}

// Subtracting the centre row restores the signed step. A clamped row gives back the clamped step,
// not the one requested.
int thresholdStepOf(std::uint16_t samplingRegister) {
  return static_cast<int>(samplingRegister >> kSamplingThresholdShift) - kCentreThresholdRow;
}

SamplingPoint samplingPointOf(const BoardModel& model, unsigned phaseStep, int thresholdStep, double lineRateGbps) {
  const unsigned steps = model.phaseStepsPerUi;
  // The phase wraps at a UI: phase 70 on a 64-step model is 6/64 ≈ 0.094 UI.
  return {.phaseUi = static_cast<double>(phaseStep % steps) / steps,
          .thresholdMv = thresholdStep * thresholdStepMv(model, lineRateGbps)};
}

SamplingPoint samplingPointOf(const BoardModel& model, std::uint16_t samplingRegister, double lineRateGbps) {
  return samplingPointOf(model, samplingRegister & kSamplingPhaseMask, thresholdStepOf(samplingRegister),
                         lineRateGbps);
}

std::uint16_t powerUpSamplingPoint(const BoardModel& model) {
  // Mid-UI at the centre row: integer halving gives phase 64 on a 129-step model and 32 on a
  // 64-step one.
  return samplingPointRegister(model.phaseStepsPerUi / 2, 0);
}

}  // namespace kxsim
