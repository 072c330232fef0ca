/*
 * Forwards bathtub, RJDJ, jitter and deep-eye calculations to the Instance's analysis() object,
 * each through forwardTo with the handle mapped by instanceNumberOf. The two bathtub exports
 * return int32_t and pass an int32_t zero. The others return uint32_t and pass a uint32_t zero, so
 * forwardTo's result type matches each export's. Host pointers are passed on unchanged.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT int32_t KXBERT_CALL APICalculateBathtubDualDirac(uint32_t instance, uint32_t channel, double* position,
                                                               double* ber) {
  // position and ber go to analyseBathtub as given; the export neither sizes nor checks them.
  return forwardTo(instanceNumberOf(instance), int32_t{0},
                   [&](Instance& api) { return api.analysis().analyseBathtub(channel, position, ber); });
}

KXBERT_EXPORT int32_t KXBERT_CALL APICalculateVerticalBathtubDualDirac(uint32_t instance, uint32_t channel,
                                                                       double* level, double* ber) {
  return forwardTo(instanceNumberOf(instance), int32_t{0},
                   [&](Instance& api) { return api.analysis().analyseVerticalBathtub(channel, level, ber); });
}

// channel is signed in this export and in APIReadVerticalRJDJ but unsigned in the rest of the
// file; the export applies no explicit cast.
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadRJDJ(uint32_t instance, int32_t channel, double* first, double* second) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.analysis().readRjDj(channel, first, second); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadVerticalRJDJ(uint32_t instance, int32_t channel, double* first,
                                                       double* second) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.analysis().readVerticalRjDj(channel, first, second); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICalculateJitter(uint32_t instance, uint32_t channel, double targetBer,
                                                      double* value) {
  // targetBer is whatever double the host chose; totalJitter gets it with no range check, along
  // with the value pointer.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.analysis().totalJitter(channel, targetBer, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICalculateVerticalJitter(uint32_t instance, uint32_t channel, double targetBer,
                                                              double* value) {
  // APICalculateVerticalJitter reaches verticalNoise, not a method named after it, so match
  // exports to methods by the lambda body, not by name.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.analysis().verticalNoise(channel, targetBer, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICalculateDeep_EyeWidth(uint32_t instance, uint32_t channel, double targetBer,
                                                             double* value) {
  // The deep-eye pair differs only in the method reached, deepEyeWidth here and deepEyeHeight
  // below.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.analysis().deepEyeWidth(channel, targetBer, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICalculateDeep_eyeHeight(uint32_t instance, uint32_t channel, double targetBer,
                                                              double* value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.analysis().deepEyeHeight(channel, targetBer, value); });
}

}  // extern "C"
