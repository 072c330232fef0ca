/*
 * Exposes C entry points for the stressor controls (PM, AM, SJ, RJ, BUJ, the dynamic stressers,
 * the VCO and FM). Each is a thin forward to one method of the instance's stressors object.
 * forwardTo takes the instance from the argument's low byte, holds that instance's lock for the
 * whole call and clears its failure record first, so a failure recorded afterwards belongs to this
 * call. An unknown instance or a thrown exception returns 0, or 0.0 for the phase-shift reader.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APIPMEnable(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().enablePm(channel, enable); });
}

// channel is signed here, while most neighbours take it unsigned. It is passed unchanged, so a
// negative value reaches enableSjRjBuj as is.
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableSJRJBUJ(uint32_t instance, int32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().enableSjRjBuj(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetPMFrequency(uint32_t instance, uint32_t channel, double frequency) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setPmFrequency(channel, frequency); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPMSJAmplitude(uint32_t instance, uint32_t channel, double amplitude) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setSjAmplitude(channel, amplitude); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPMRJEnable(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().enablePmRj(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPMRJAmplitude(uint32_t instance, uint32_t channel, double amplitude) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setPmRjAmplitude(channel, amplitude); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIAMEnable(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().enableAm(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIAMRJAmplitude(uint32_t instance, uint32_t channel, double amplitude) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setAmRjAmplitude(channel, amplitude); });
}

// values is the host's array for the optimization result. This layer passes it on without a null
// or length check, so it must meet what optimizeSj writes.
KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedSJ(uint32_t instance, uint32_t channel, double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().optimizeSj(channel, values); });
}

// The un-optimize calls take only a signed channel and return the stressors' status.
KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedSJ(uint32_t instance, int32_t channel) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().unoptimizeSj(channel); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedPMRJ(uint32_t instance, uint32_t channel, double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().optimizePmRj(channel, values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedPMRJ(uint32_t instance, int32_t channel) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().unoptimizePmRj(channel); });
}

// values is read-only input. Its count is set by loadDynamicStressers, not by this export.
KXBERT_EXPORT uint32_t KXBERT_CALL APILoadDynamicStressers(uint32_t instance, const uint16_t* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().loadDynamicStressers(values); });
}

// The three settings arrive as 32-bit values but are cut to their low 16 bits, while mode passes
// through whole. For example, 70000 becomes 4464.
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableDynamicStressers(uint32_t instance, uint32_t setting1, uint32_t setting2,
                                                             uint32_t setting3, uint32_t mode) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.stressors().enableDynamicStressers(static_cast<uint16_t>(setting1), static_cast<uint16_t>(setting2),
                                                  static_cast<uint16_t>(setting3), mode);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableBUJ(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().enableBuj(channel, enable); });
}

// frequency is an integer here, unlike the double PM and FM frequencies.
KXBERT_EXPORT uint32_t KXBERT_CALL APISetBUJfreq(uint32_t instance, uint32_t channel, uint32_t frequency) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setBujFrequency(channel, frequency); });
}

// amplitude is signed; setting passes alongside it unchanged.
KXBERT_EXPORT uint32_t KXBERT_CALL APISetBUJamplitude(uint32_t instance, uint32_t channel, int32_t amplitude,
                                                      uint32_t setting) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setBujAmplitude(channel, amplitude, setting); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedBUJ(uint32_t instance, uint32_t channel, double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().optimizeBuj(channel, values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedBUJ(uint32_t instance, int32_t channel) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().unoptimizeBuj(channel); });
}

// One scalar plus a const array of calibration values for the channel. The array's length is left
// to saveBujCalibration.
KXBERT_EXPORT uint32_t KXBERT_CALL APISaveBUJCalibrationValues(uint32_t instance, uint32_t channel, double value,
                                                               const double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().saveBujCalibration(channel, value, values); });
}

// From here the controls are instance-wide: none of them takes a channel.
KXBERT_EXPORT uint32_t KXBERT_CALL APISetVCOFrequency(uint32_t instance, double frequency) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setVcoFrequency(frequency); });
}

// enable is narrowed to 16 bits, so for example 0x10000 arrives as 0.
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnable_DisableFM(uint32_t instance, uint32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().enableFm(static_cast<uint16_t>(enable)); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetFMFrequency(uint32_t instance, double frequency) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setFmFrequency(frequency); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetFMAmplitude(uint32_t instance, int32_t amplitude) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().setFmAmplitude(amplitude); });
}

// This lambda needs no captures, since the operation uses no argument besides the instance.
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockSource_LoadDefaultCalibration(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.stressors().loadFmDefaultCalibration(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISaveFMCalibrationValues(uint32_t instance, double value, const double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().saveFmCalibration(value, values); });
}

// values is a mutable array handed to enableFmCalibration, which decides whether it is read or
// filled.
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableFMFrequencyCalibration(uint32_t instance, double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.stressors().enableFmCalibration(values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIDisableFMFrequencyCalibration(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.stressors().disableFmCalibration(); });
}

// 0.0 stands for an unknown instance or an exception as well as for a real zero shift, so the
// result alone does not show which.
KXBERT_EXPORT double KXBERT_CALL APIGetPhaseShiftValue(uint32_t instance, uint32_t channel) {
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](Instance& api) { return api.stressors().phaseShift(channel); });
}

// The lock state is the stressors' own answer. A 0 also stands for an unknown instance or an
// exception, so a 0 alone does not prove the VCO unlocked.
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadVCOLock(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.stressors().vcoLocked(); });
}

}  // extern "C"
