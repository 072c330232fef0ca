/*
 * Exposes the bathtub scans through the C interface. Each export turns the instance handle into an
 * instance number and hands a lambda to `forwardWholeTo` or `forwardTo`. The lambda calls the
 * Instance's detector or scans with the caller's channel, settings and output arrays. The exports
 * that return a value pass uint32_t{0} as the default for their return type. The two void exports
 * use the form of `forwardTo` without one.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::forwardWholeTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

// `step` goes to setVerticalOffset unchanged; the _mv export below passes millivolts to its own
// setter.
KXBERT_EXPORT uint32_t KXBERT_CALL APIBathTubVerticalOffset(uint32_t instance, uint32_t channel, uint8_t step) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.detector().setVerticalOffset(channel, step); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIBathTubVerticalOffset_mv(uint32_t instance, uint32_t channel,
                                                               uint8_t offsetMv) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.detector().setVerticalOffsetMv(channel, offsetMv); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIGetBathTub(uint32_t instance, uint32_t channel, double* time, double* ber) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.scans().bathtub(channel, time, ber); });
}

// The channel mask pointer goes straight to parallelBathtub, which fills `time` and `ber`.
KXBERT_EXPORT uint32_t KXBERT_CALL APIGetBathTubparallel(uint32_t instance, const uint32_t* mask, double* time,
                                                         double* ber) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.scans().parallelBathtub(mask, time, ber); });
}

// gate, byte1 and byte2 go to fullSweepBathtub as given. Nothing is returned to the caller.
KXBERT_EXPORT void KXBERT_CALL APIGetFullSweepBathTub(uint32_t instance, uint32_t channel, uint64_t gate,
                                                      uint8_t byte1, uint8_t byte2, double* time, double* ber) {
  forwardTo(instanceNumberOf(instance),
            [&](Instance& api) { api.scans().fullSweepBathtub(channel, gate, byte1, byte2, time, ber); });
}

KXBERT_EXPORT void KXBERT_CALL APIGetVBathTub(uint32_t instance, uint32_t channel, uint8_t setting, double* voltage,
                                              double* ber) {
  forwardTo(instanceNumberOf(instance),
            [&](Instance& api) { api.scans().verticalBathtub(channel, setting, voltage, ber); });
}

}  // extern "C"
