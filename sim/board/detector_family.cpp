#include "board/detector_family.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kxsim {
namespace {

constexpr unsigned kSixtyFourSteps = 64;
constexpr unsigned kOrdinarySteps = 129;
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

bool usesSixtyFourPhaseSteps(std::uint16_t boardId) { return boardId == 7883 || boardId == 9775 || boardId == 9101; }

unsigned phaseStepsPerUnitInterval(std::uint16_t boardId) {
  return usesSixtyFourPhaseSteps(boardId) ? kSixtyFourSteps : kOrdinarySteps;
}

bool countsWordsInCounterA(std::uint16_t boardId) { return boardId == 6155 || boardId == 7505 || boardId == 8601; }

double thresholdStepMv(std::uint16_t boardId, double lineRateGbps) {
  constexpr std::uint16_t kGroupRateBoard = 8475;
  if (boardId == kGroupRateBoard) return kLowRateThresholdStepMv;
  if (boardId == 9775 || boardId == 9101) return kSelfScalingThresholdStepMv;
  if (boardId == 7883) {
    double step = 0;
    for (auto k = kRateThresholdStep.rbegin(); k != kRateThresholdStep.rend(); ++k) step = step * lineRateGbps + *k;
    // Far beyond the board's rates the polynomial leaves its range.
    return step > 0 ? step : kLowRateThresholdStepMv;
  }
  return lineRateGbps <= kThresholdStepRateLimitGbps ? kLowRateThresholdStepMv : kHighRateThresholdStepMv;
}

std::uint16_t samplingPointRegister(unsigned phaseStep, int thresholdStep) {
  const int row = std::clamp(thresholdStep + kCentreThresholdRow, 0, 255);
  return static_cast<std::uint16_t>((row << kSamplingThresholdShift) | (phaseStep & kSamplingPhaseMask));
}

int thresholdStepOf(std::uint16_t samplingRegister) {
  return static_cast<int>(samplingRegister >> kSamplingThresholdShift) - kCentreThresholdRow;
}

SamplingPoint samplingPointOf(std::uint16_t boardId, unsigned phaseStep, int thresholdStep, double lineRateGbps) {
  const unsigned steps = phaseStepsPerUnitInterval(boardId);
  return {.phaseUi = static_cast<double>(phaseStep % steps) / steps,
          .thresholdMv = thresholdStep * thresholdStepMv(boardId, lineRateGbps)};
}

SamplingPoint samplingPointOf(std::uint16_t boardId, std::uint16_t samplingRegister, double lineRateGbps) {
  return samplingPointOf(boardId, samplingRegister & kSamplingPhaseMask, thresholdStepOf(samplingRegister),
                         lineRateGbps);
}

std::uint16_t powerUpSamplingPoint(std::uint16_t boardId) {
  return samplingPointRegister(phaseStepsPerUnitInterval(boardId) / 2, 0);
}

}  // namespace kxsim
