// The three stressors with a calibrated (optimized) amplitude, and where each
// keeps its flag, its calibration and its amplitude.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "instance/kxbert_api.h"
#include "stress/stress_registers.h"

namespace kxbert {

struct KXBert_API::Stressor {
  enum class Kind { sinusoidalJitter, randomJitter, boundedUncorrelatedJitter };
  Kind kind;
  std::array<bool, kMaxChannels> InstanceState::*optimized;
  double& (CalibrationBlock::*calibrationState)(std::size_t channel);
  CalibrationBlock::CorrectionRow (CalibrationBlock::*correction)(std::size_t channel, std::size_t band);
  // Board memory: the state double of channel c is double `stateIndex(c)` of
  // the page at `statePage(c)`; band b of channel c is 7 doubles at `table` + 56b + 768c.
  std::uint32_t stateBase;
  bool statePagePerChannel;
  std::uint32_t table;
  std::size_t bands;
  std::uint16_t amplitudeRegister;
  std::uint32_t storedAmplitude;

  std::uint32_t statePage(std::uint32_t channel) const { return statePagePerChannel ? stateBase + 8 * channel : stateBase; }
  std::size_t stateIndex(std::uint32_t channel) const { return statePagePerChannel ? 0 : channel; }
  std::uint32_t bandAddress(std::uint32_t channel, std::size_t band) const {
    return table + stress::kCalibrationChannelStride * channel +
           stress::kCalibrationBandStride * static_cast<std::uint32_t>(band);
  }
};

namespace stress {

inline const KXBert_API::Stressor kSinusoidalJitter{
    KXBert_API::Stressor::Kind::sinusoidalJitter, &InstanceState::sjOptimized, &CalibrationBlock::sjScalar,
    &CalibrationBlock::sjCorrection, kSjStatePage, false, kSjTable, CalibrationBlock::kCorrectionBands,
    kSjAmplitude, kStoredSjAmplitude};

inline const KXBert_API::Stressor kRandomJitter{
    KXBert_API::Stressor::Kind::randomJitter, &InstanceState::pmrjOptimized, &CalibrationBlock::pmRjScalar,
    &CalibrationBlock::pmRjCorrection, kPmRjStatePage, false, kPmRjTable, CalibrationBlock::kCorrectionBands,
    kPmRjAmplitude, kStoredPmRjAmplitude};

inline const KXBert_API::Stressor kBoundedUncorrelatedJitter{
    KXBert_API::Stressor::Kind::boundedUncorrelatedJitter, &InstanceState::bujOptimized, &CalibrationBlock::bujState,
    &CalibrationBlock::bujCorrection, kBujState, true, kBujTable, kBujBands, kBujAmplitude, kStoredBujAmplitude};

}  // namespace stress
}  // namespace kxbert
