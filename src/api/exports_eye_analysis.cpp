/*
 * Forwards eye-measurement requests from C hosts to the Instance's analysis() object through
 * forwardTo, with instanceNumberOf choosing the instance. The host's result pointers are passed
 * straight through, and a typed zero matches each return type.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APIGetEyeMeasurements(uint32_t instance, uint32_t channel, double threshold,
                                                         double* left, double* right, double* bottom, double* top) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.analysis().eyeMeasurements(channel, threshold, left, right, bottom, top);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIFastDiamond(uint32_t instance, uint32_t channel, double* width, double* height) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.analysis().fastDiamond(channel, width, height); });
}

KXBERT_EXPORT int32_t KXBERT_CALL APICalculateMaskMeasurements(uint32_t instance, uint32_t channel, double p1,
                                                               double p2, double p3, double p4, double p5, double p6,
                                                               double p7, double p8, double p9, double p10, double p11,
                                                               double p12, double p13) {
  // The thirteen loose doubles are packed in order, p1 first, into one MaskParameters before
  // forwarding, so maskHits receives a single object; it is built outside the lambda and captured
  // by reference.
  const kxbert::analysis::MaskParameters mask{{p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12, p13}};
  return forwardTo(instanceNumberOf(instance), int32_t{0},
                   [&](Instance& api) { return api.analysis().maskHits(channel, mask); });
}

}  // extern "C"
