/*
 * Exposes C entry points for receiver-side controls. Each one masks the instance argument to its
 * low byte. forwardTo then holds that instance's call lock, clears its failure record and calls
 * one receiver method. Results pass through unchanged. An instance number of 32 or more, or any
 * exception, yields 0, or nothing for the void export. Because calls on one instance are
 * serialized by that lock, no export here needs locking of its own.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL apiDFEEnable(uint32_t instance, uint32_t channel, uint32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.receiver().enableDfe(channel, enable); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIDFESetValue(uint32_t instance, uint32_t channel, int32_t value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.receiver().setDfeValue(channel, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIEnableInternalLoopbcak(uint32_t instance, int32_t enable) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.receiver().enableInternalLoopback(enable); });
}

// The block argument is narrowed by static_cast, so only its low 16 bits reach the receiver. For
// example, block 0x10003 arrives as block 3. The same narrowing applies to every block-taking
// export below.
KXBERT_EXPORT uint32_t KXBERT_CALL APIWriteEqualizerRegister(uint32_t instance, uint32_t block, uint16_t address,
                                                             uint16_t value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.receiver().writeEqualizerRegister(static_cast<uint16_t>(block), address, value);
  });
}

// The register contents come back through value, written by the receiver. The return carries only
// the receiver's status, or 0 when the instance number is out of range.
KXBERT_EXPORT uint32_t KXBERT_CALL APIReadEqualizerRegister(uint32_t instance, uint32_t block, uint16_t address,
                                                            uint16_t* value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.receiver().readEqualizerRegister(static_cast<uint16_t>(block), address, value);
  });
}

// This export returns nothing, so the host gets no status. An out-of-range instance just returns.
// An exception is still recorded as internalError on the instance's failure record.
KXBERT_EXPORT void KXBERT_CALL APISetAvagoRxConnectionStatus(uint32_t instance, int32_t channel, uint8_t status) {
  forwardTo(instanceNumberOf(instance), [&](Instance& api) { api.receiver().setConnectionStatus(channel, status); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISetAvagoCTLEvalue(uint32_t instance, uint32_t block, double value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.receiver().setCtle(static_cast<uint16_t>(block), value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICoarseTuning(uint32_t instance, uint32_t block) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.receiver().coarseTuning(static_cast<uint16_t>(block)); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIHaltTuning(uint32_t instance, uint32_t block) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.receiver().haltTuning(static_cast<uint16_t>(block)); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIFineTuning(uint32_t instance, uint32_t block) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.receiver().fineTuning(static_cast<uint16_t>(block)); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIContinuousTuning(uint32_t instance, uint32_t block) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.receiver().continuousTuning(static_cast<uint16_t>(block)); });
}

// One export serves both directions. write and value go together to clockOutputDivider, so that
// method decides whether value is read or written.
KXBERT_EXPORT uint32_t KXBERT_CALL APIFPGA_Clk_Output_Divider(uint32_t instance, uint32_t block, uint32_t write,
                                                              uint32_t* value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.receiver().clockOutputDivider(static_cast<uint16_t>(block), write, value);
  });
}

// These lambdas capture nothing, since the only argument they need is the instance number, which
// forwardTo has already used.
KXBERT_EXPORT uint32_t KXBERT_CALL APIEnable_Deep_System_Loopback_GB2(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.receiver().enableDeepSystemLoopback(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIDisable_Deep_System_Loopback_GB2(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.receiver().disableDeepSystemLoopback(); });
}

}  // extern "C"
