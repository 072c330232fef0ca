/*
 * Forwards eye-scan and PAM4 requests to the Instance's scans() object. Four exports use
 * forwardWholeTo with a uint32_t zero. The eye-scale export has a C signature that returns
 * nothing. It uses the two-argument forwardTo form with no fallback value and drops the method's
 * result.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::forwardWholeTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APIGetEye(uint32_t instance, uint32_t channel, double* time, double* voltage,
                                             double* ber) {
  // time, voltage and ber are passed on as given; the export does not check them for null.
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.scans().eye(channel, time, voltage, ber); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIGetEyeparallel(uint32_t instance, const uint32_t* mask, uint32_t column,
                                                     double* time, double* voltage, double* ber) {
  // mask arrives as a pointer to const, so the C signature does not let the export write the
  // host's mask; time, voltage and ber are passed on as writable pointers, with column unchanged.
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.scans().parallelEyeColumn(mask, column, time, voltage, ber);
  });
}

KXBERT_EXPORT void KXBERT_CALL APIGetEyeScale(uint32_t instance, int32_t channel, double* value) {
  // The export has no result; the instance's failure record keeps why it failed.
  forwardTo(instanceNumberOf(instance),
            [&](Instance& api) { static_cast<void>(api.scans().eyeScale(channel, value)); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIGetPam4Histogram(uint32_t instance, uint32_t channel, double* level,
                                                       double* count) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.scans().pam4Histogram(channel, level, count); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIGetPam4SignalToNoiseRatio(uint32_t instance, uint32_t channel, double* value) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.scans().pam4SignalToNoiseRatio(channel, value); });
}

}  // extern "C"
