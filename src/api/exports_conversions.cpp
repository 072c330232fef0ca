/*
 * Exposes calibration conversions as C exports that return double. Each maps the handle with
 * instanceNumberOf and forwards through forwardTo to one method of the Instance's conversions()
 * object, with 0.0 as the typed fallback. The EQL exports pair off by argument: one takes a step
 * and the other millivolts, in a normal and an HV variant. Each of them also passes the line rate
 * along.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT double KXBERT_CALL APISkewCalibration(uint32_t instance, uint32_t channel, uint32_t direction,
                                                    double value) {
  // direction and value go to convertSkew in the order the host gave them, and the export adds no
  // range check.
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](Instance& api) { return api.conversions().convertSkew(channel, direction, value); });
}

KXBERT_EXPORT double KXBERT_CALL APIKX7279BEQLAmplitudeCalibration_Step_T0_MV(uint32_t instance, uint32_t channel,
                                                                              uint32_t step, double lineRate) {
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](Instance& api) { return api.conversions().eqlStepToMv(channel, step, lineRate); });
}

KXBERT_EXPORT double KXBERT_CALL APIKX7279BEQLAmplitudeCalibration_MV_T0_Step(uint32_t instance, uint32_t channel,
                                                                              uint32_t millivolts, double lineRate) {
  // The export's uint32_t parameter limits the host to whole, non-negative millivolt values, even
  // though the result comes back as a double.
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](Instance& api) { return api.conversions().eqlMvToStep(channel, millivolts, lineRate); });
}

KXBERT_EXPORT double KXBERT_CALL APIKX7279BEQLAmplitudeHVCalibration_Step_T0_MV(uint32_t instance, uint32_t channel,
                                                                                uint32_t step, double lineRate) {
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](Instance& api) { return api.conversions().eqlHvStepToMv(channel, step, lineRate); });
}

KXBERT_EXPORT double KXBERT_CALL APIKX7279BEQLAmplitudeHVCalibration_MV_T0_Step(uint32_t instance, uint32_t channel,
                                                                                uint32_t millivolts, double lineRate) {
  // Same shape as the non-HV pair above, but the call reaches eqlHvMvToStep, so match exports to
  // methods by the lambda body.
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](Instance& api) { return api.conversions().eqlHvMvToStep(channel, millivolts, lineRate); });
}

}  // extern "C"
