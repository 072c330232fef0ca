// The three stressors with a calibrated (optimized) amplitude, and where each
// keeps its flag, its calibration and its amplitude.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/stored_setting.h"
#include "stress/stress_registers.h"
#include "stress/stressors.h"

namespace kxbert {

// Describes one optimizable stressor through pointers to members, so one routine such as
// setPhaseModulatorAmplitude serves SJ, PMRJ and BUJ. It reads the flag, compares the calibration
// state with the calibrated value 2.0, and only then takes a correction row. Otherwise it writes
// the raw code to `amplitudeRegister` and keeps it under `storedAmplitude`.
struct Stressors::Stressor {
  enum class Kind { sinusoidalJitter, randomJitter, boundedUncorrelatedJitter };
  Kind kind;
  // Read as (kept_.*optimized)[channel], so the channel must already be below kMaxChannels.
  std::array<bool, kMaxChannels> StressorsRecord::*optimized;
  // Returns a reference to the channel's calibration state; only a state of exactly 2.0 lets the
  // correction apply.
  double& (CalibrationBlock::*calibrationState)(std::size_t channel);
  // Indexed by the hardware channel and a band. For SJ the band comes from the stored PM
  // frequency, and it is always 0 for the wide-band modulator's random jitter.
  CalibrationBlock::CorrectionRow (CalibrationBlock::*correction)(std::size_t channel, std::size_t band);
  // Board memory: the state double of channel c is double `stateIndex(c)` of
  // the page at `statePage(c)`; band b of channel c is 7 doubles at `table` + 56b + 768c.
  std::uint32_t stateBase;
  // False puts every channel's state in one page, indexed by channel. True gives each channel its
  // own page, holding the state as its first double.
  bool statePagePerChannel;
  std::uint32_t table;
  std::size_t bands;
  std::uint16_t amplitudeRegister;
  StoredSetting storedAmplitude;

  std::uint32_t statePage(std::uint32_t channel) const {
    // For BUJ on channel 2 this is 69582 + 16 = 69598; for SJ it is 20430 on every channel.
    return statePagePerChannel ? stateBase + 8 * channel : stateBase;
  }
  // 0 when the channel has its own page; otherwise the channel number picks the double in the
  // shared page.
  std::size_t stateIndex(std::uint32_t channel) const { return statePagePerChannel ? 0 : channel; }
  std::uint32_t bandAddress(std::uint32_t channel, std::size_t band) const {
    // For SJ, channel 1, band 2: 20480 + 768 + 2 × 56 = 21360. The band stride of 56 is one row of
    // 7 eight-byte doubles.
    return table + stress::kCalibrationChannelStride * channel +
           stress::kCalibrationBandStride * static_cast<std::uint32_t>(band);
  }
};

namespace stress {

// SJ keeps all channel states in one shared page and writes its amplitude to register 1028, where
// 0 is off.
inline const Stressors::Stressor kSinusoidalJitter{.kind = Stressors::Stressor::Kind::sinusoidalJitter,
                                                   .optimized = &StressorsRecord::sjOptimized,
                                                   .calibrationState = &CalibrationBlock::sjScalar,
                                                   .correction = &CalibrationBlock::sjCorrection,
                                                   .stateBase = kSjStatePage,
                                                   .statePagePerChannel = false,
                                                   .table = kSjTable,
                                                   .bands = CalibrationBlock::kCorrectionBands,
                                                   .amplitudeRegister = kSjAmplitude,
                                                   .storedAmplitude = StoredSetting::sjAmplitude};

inline const Stressors::Stressor kRandomJitter{.kind = Stressors::Stressor::Kind::randomJitter,
                                               .optimized = &StressorsRecord::pmrjOptimized,
                                               .calibrationState = &CalibrationBlock::pmRjScalar,
                                               .correction = &CalibrationBlock::pmRjCorrection,
                                               .stateBase = kPmRjStatePage,
                                               .statePagePerChannel = false,
                                               .table = kPmRjTable,
                                               .bands = CalibrationBlock::kCorrectionBands,
                                               .amplitudeRegister = kPmRjAmplitude,
                                               .storedAmplitude = StoredSetting::pmRjAmplitude};

// BUJ is the only stressor given a state page per channel, and it has its own band count of 5.
inline const Stressors::Stressor kBoundedUncorrelatedJitter{
    .kind = Stressors::Stressor::Kind::boundedUncorrelatedJitter,
    .optimized = &StressorsRecord::bujOptimized,
    .calibrationState = &CalibrationBlock::bujState,
    .correction = &CalibrationBlock::bujCorrection,
    .stateBase = kBujState,
    .statePagePerChannel = true,
    .table = kBujTable,
    .bands = kBujBands,
    .amplitudeRegister = kBujAmplitude,
    .storedAmplitude = StoredSetting::bujAmplitude};

}  // namespace stress
}  // namespace kxbert
