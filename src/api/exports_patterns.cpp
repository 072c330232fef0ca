/*
 * Exposes one C entry point that masks the instance argument to its low byte and hands four
 * user-pattern words for a channel to that instance's transmitter.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APISetTxUserPattern79B(uint32_t instance, uint32_t channel, uint32_t lowA,
                                                          uint32_t highA, uint32_t lowB, uint32_t highB) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.transmitter().setUserWords79B(channel, lowA, highA, lowB, highB);
  });
}

}  // extern "C"
