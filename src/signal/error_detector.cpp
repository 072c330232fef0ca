// The error detector's pattern lock, measurement gate and sampling point.
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "core/identity.h"
#include "core/stored_setting.h"
#include "signal/error_detector.h"
#include "signal/error_detector_registers.h"
#include "signal/register_values.h"

namespace kxbert {
namespace {

// Phase steps of a unit interval (1000 / rate ps) for a time in ps.
std::int64_t phaseStepsFor(double timePs, double lineRate, int stepsPerUnitInterval) {
  // Ten ps at 25 Gbps with 64 steps per interval gives 10 × 25 × 64 / 1000 = 16 steps, a quarter
  // of the 40 ps interval.
  return signal::integerPart(timePs * lineRate * stepsPerUnitInterval / 1000.0);
}

}  // namespace

std::uint32_t ErrorDetector::verifyPattern(std::uint32_t channel) {
  const auto hardware = resolve(channel, ChannelRule::fullResolution);
  if (!hardware) return 0;
  const auto block = static_cast<std::uint16_t>(hardware->number);
  // The first read asks the detector for its status, the second brings it.
  std::uint16_t status = 1;
  // A failed read and a status of 0 look the same to the caller; the vertical bathtub scan stops
  // on either.
  const bool ok = link_.registerRead(block, detector::kVerificationTrigger, status) &&
                  link_.registerRead(block, detector::kVerificationStatus, status);
  flag(ok);
  return ok ? status : 0;
}

std::uint32_t ErrorDetector::setBerGate(std::uint32_t gate) {
  // The gate is kept before any write, so kept() and instantBer use it even when a bank write
  // below fails.
  kept_.berGate = gate;
  kept_.berGateWritten = true;
  // Both banks are written on every model, high word first, stopping at the first bank that fails.
  for (std::uint16_t bank : detector::kGateBanks) {
    if (!board::writeWord32(link_, bank, detector::kGate, gate, board::WordOrder::highFirst)) return flag(false);
  }
  return flag(true);
}

std::uint32_t ErrorDetector::setSamplingPoint(std::uint32_t channel, std::uint8_t phaseStep,
                                              std::uint8_t thresholdStep) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const std::uint32_t served = blockOf(channel, ChannelRule::bothOptions).number;
  // The settings are stored before the register write, so they hold the request even if the write
  // fails.
  boardMemory_.keepSetting(served, StoredSetting::phaseStep, phaseStep);
  boardMemory_.keepSetting(served, StoredSetting::thresholdStep, thresholdStep);
  const auto point = static_cast<std::uint16_t>(detector::SamplingThresholdStep::put(thresholdStep) |
                                                detector::SamplingPhaseStep::put(phaseStep));
  return flag(link_.registerWrite(static_cast<std::uint16_t>(served), detector::kSamplingPoint, point));
}

std::uint32_t ErrorDetector::samplingPoint(std::uint32_t channel, std::uint8_t& phaseStep, std::uint8_t& thresholdStep) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  const std::uint32_t served = blockOf(channel, ChannelRule::bothOptions).number;
  std::uint16_t point = 0;
  if (!link_.registerRead(static_cast<std::uint16_t>(served), detector::kSamplingPoint, point)) return flag(false);
  // Decodes with the same two field types setSamplingPoint packs with.
  phaseStep = static_cast<std::uint8_t>(detector::SamplingPhaseStep::get(point));
  thresholdStep = static_cast<std::uint8_t>(detector::SamplingThresholdStep::get(point));
  return flag(true);
}

std::uint32_t ErrorDetector::setSamplingPointPsMv(std::uint32_t channel, std::int32_t timePs, std::int32_t offsetMv) {
  if (channel >= kMaxChannels) return refuse(Failure::noSuchChannel);
  std::int64_t phase = 0;
  // The 64-step boards take the line rate of the served block; the others take the caller
  // channel's own rate.
  if (profile().sixtyFourPhaseSteps()) {
    const std::uint32_t served = blockOf(channel, ChannelRule::option9101Only).number;
    phase = phaseStepsFor(timePs, state_.lineRate[served], board::kSixtyFourPhaseSteps);
  } else {
    phase = phaseStepsFor(timePs, state_.lineRate[channel], board::kPhaseStepsPerUnitInterval);
  }
  const double thresholdStepMv = samplingThresholdStepMv(channel);
  // A calibration without a positive step has no threshold to offer.
  if (thresholdStepMv == 0.0) return flag(false);
  // An offset of 30 mV at 2.5 mV per step gives 12. A negative offset keeps its low byte in two's
  // complement, so −12 is written as 244.
  const std::int64_t threshold = signal::integerPart(offsetMv / thresholdStepMv);
  return setSamplingPoint(channel, static_cast<std::uint8_t>(phase & 0xFF),
                          static_cast<std::uint8_t>(threshold & 0xFF));
}

double ErrorDetector::samplingThresholdStepMv(std::uint32_t channel) {
  if (channel >= kMaxChannels) return 0.0;
  double stepMv = calibration_.eyeLevelStep();
  if (profile().sixtyFourPhaseSteps()) {
    const std::uint32_t served = blockOf(channel, ChannelRule::option9101Only).number;
    stepMv = verticalStepMv(served, state_.lineRate[served]);
  }
  // A non-finite or non-positive step becomes 0, the value setSamplingPointPsMv refuses on.
  return stepMv > 0.0 && std::isfinite(stepMv) ? stepMv : 0.0;
}

double ErrorDetector::verticalStepMv(std::uint32_t channel, double lineRate) {
  if (channel >= kMaxChannels) return 0.0;
  // These models measure their own step per channel; the others follow one
  // polynomial in the rate, k0 + k1·r + … + k8·r⁸.
  if (profile().measuresOwnVerticalStep) return calibration_.eyeScale(channel);
  const auto k = calibration_.verticalStepPolynomial();
  double step = 0.0;
  // Horner's rule from the highest coefficient down; an empty polynomial gives a step of 0.
  for (std::size_t i = k.size(); i-- > 0;) step = step * lineRate + k[i];
  return step;
}

}  // namespace kxbert
