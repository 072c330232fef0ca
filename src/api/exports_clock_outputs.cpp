/*
 * Lets C hosts drive the board's clock outputs. Each export maps its instance handle to an
 * instance number with instanceNumberOf. It then hands forwardTo a lambda that calls the matching
 * method on that Instance's clockOutputs() object, and the export returns whatever forwardTo gives
 * back. The typed zero passed as forwardTo's second argument matches every export's uint32_t
 * return type. No export here checks or converts its channel, selection, source or divider
 * arguments before the call.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut(uint32_t instance, uint32_t channel, int32_t setting) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.clockOutputs().clockOut(channel, setting); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut1b(uint32_t instance, uint32_t channel, int32_t divider) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.clockOutputs().clockOut1b(channel, divider); });
}

// The 79B and 9775 exports take no channel, and selection is signed; the export applies no range
// check before clockOut79B.
KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut79B(uint32_t instance, int32_t selection) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.clockOutputs().clockOut79B(selection); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut9775(uint32_t instance, int32_t selection, int32_t divider) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.clockOutputs().clockOut9775(selection, divider); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut79A(uint32_t instance, uint32_t source, uint32_t dividerA,
                                                  uint32_t dividerB) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.clockOutputs().clockOut79A(source, dividerA, dividerB); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOut8475(uint32_t instance, int32_t source, uint32_t dividerBlock,
                                                   uint32_t sourceBlock, uint32_t divider) {
  // source is signed while dividerBlock, sourceBlock and divider are unsigned; all four reach
  // clockOut8475 in the order the host gave them, with no explicit cast.
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.clockOutputs().clockOut8475(source, dividerBlock, sourceBlock, divider);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIClockOutTDArevB(uint32_t instance, uint32_t clockBlock, uint32_t outputBlock,
                                                      uint32_t source) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.clockOutputs().clockOutTdaRevB(clockBlock, outputBlock, source);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APITXClockOut_RateOverEight(uint32_t instance) {
  // Only the handle is needed, so the lambda captures nothing.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.clockOutputs().rateOverEight(); });
}

}  // extern "C"
