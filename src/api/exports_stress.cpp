#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::KXBert_API;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APIAMEnable(uint32_t instance, uint32_t channel, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIAMEnable(channel, enable); });
}

}  // extern "C"
