#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::KXBert_API;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APIPMEnable(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIPMEnable(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableSJRJBUJ(uint32_t instance, int32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIEnableSJRJBUJ(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetPMFrequency(uint32_t instance, uint32_t channel, double frequency) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APISetPMFrequency(channel, frequency); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPMSJAmplitude(uint32_t instance, uint32_t channel, double amplitude) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIPMSJAmplitude(channel, amplitude); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPMRJEnable(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIPMRJEnable(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIPMRJAmplitude(uint32_t instance, uint32_t channel, double amplitude) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIPMRJAmplitude(channel, amplitude); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIAMEnable(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIAMEnable(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIAMRJAmplitude(uint32_t instance, uint32_t channel, double amplitude) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIAMRJAmplitude(channel, amplitude); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedSJ(uint32_t instance, uint32_t channel, double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIOptimizedSJ(channel, values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedSJ(uint32_t instance, int32_t channel) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIUnOptimizedSJ(channel); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedPMRJ(uint32_t instance, uint32_t channel, double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIOptimizedPMRJ(channel, values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedPMRJ(uint32_t instance, int32_t channel) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIUnOptimizedPMRJ(channel); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILoadDynamicStressers(uint32_t instance, const uint16_t* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APILoadDynamicStressers(values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableDynamicStressers(uint32_t instance, uint32_t setting1, uint32_t setting2,
                                                             uint32_t setting3, uint32_t mode) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](KXBert_API& api) {
    return api.APIEnableDynamicStressers(static_cast<uint16_t>(setting1), static_cast<uint16_t>(setting2),
                                         static_cast<uint16_t>(setting3), mode);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableBUJ(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIEnableBUJ(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetBUJfreq(uint32_t instance, uint32_t channel, uint32_t frequency) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APISetBUJfreq(channel, frequency); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetBUJamplitude(uint32_t instance, uint32_t channel, int32_t amplitude,
                                                      uint32_t setting) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APISetBUJamplitude(channel, amplitude, setting); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIOptimizedBUJ(uint32_t instance, uint32_t channel, double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIOptimizedBUJ(channel, values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIUnOptimizedBUJ(uint32_t instance, int32_t channel) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIUnOptimizedBUJ(channel); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISaveBUJCalibrationValues(uint32_t instance, uint32_t channel, double value,
                                                               const double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APISaveBUJCalibrationValues(channel, value, values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetVCOFrequency(uint32_t instance, double frequency) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APISetVCOFrequency(frequency); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIEnable_DisableFM(uint32_t instance, uint32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIEnable_DisableFM(static_cast<uint16_t>(enable)); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetFMFrequency(uint32_t instance, double frequency) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APISetFMFrequency(frequency); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetFMAmplitude(uint32_t instance, int32_t amplitude) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APISetFMAmplitude(amplitude); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIClockSource_LoadDefaultCalibration(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](KXBert_API& api) { return api.APIClockSource_LoadDefaultCalibration(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISaveFMCalibrationValues(uint32_t instance, double value, const double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APISaveFMCalibrationValues(value, values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableFMFrequencyCalibration(uint32_t instance, double* values) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIEnableFMFrequencyCalibration(values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIDisableFMFrequencyCalibration(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](KXBert_API& api) { return api.APIDisableFMFrequencyCalibration(); });
}

KXBERT_EXPORT double KXBERT_CALL APIGetPhaseShiftValue(uint32_t instance, uint32_t channel) {
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](KXBert_API& api) { return api.APIGetPhaseShiftValue(channel); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadVCOLock(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [](KXBert_API& api) { return api.APIReadVCOLock(); });
}

}  // extern "C"
