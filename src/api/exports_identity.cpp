/*
 * Exposes board identity, revision, register and temperature queries as C exports. Each maps the
 * host's handle through instanceNumberOf and forwards a lambda through forwardTo to the Instance's
 * identity() object. The one exception is APIMonitor, which uses the handle unchanged and calls
 * boardMemory(). The typed zero passed to forwardTo matches each export's return type: uint32_t,
 * uint64_t or double. The revision checks hand the host's out-pointers through without checking
 * them.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadBoardID(uint32_t instance) {
  // Nothing beyond the handle is needed, so the lambda captures nothing.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.identity().readBoardId(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadBoardSN(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.identity().readBoardSerial(); });
}

KXBERT_EXPORT uint64_t KXBERT_CALL APIReadSerialNumber(uint32_t instance, uint64_t* serial, uint32_t* longFormat) {
  // The uint64_t{0} fallback keeps forwardTo's result 64 bits wide to match this export; the
  // serial and longFormat pointers go to readSerialNumber as given.
  return forwardTo(instanceNumberOf(instance), uint64_t{0},
                   [&](Instance& api) { return api.identity().readSerialNumber(serial, longFormat); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIWriteBoardSN(uint32_t instance, uint32_t serial) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().writeBoardSerial(serial); });
}

KXBERT_EXPORT double KXBERT_CALL APIReadFirmwareRevision(uint32_t instance) {
  // 0.0 rather than an integer zero, so the result type is double.
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [](Instance& api) { return api.identity().readFirmwareRevision(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIAccessBoardRegister(uint32_t instance, uint8_t write, uint16_t block,
                                                          uint16_t address, uint16_t* value) {
  // write, block, address and value reach accessRegister unchanged; the C signature already limits
  // block and address to 16 bits, so no narrowing happens here, unlike in APITempRead.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().accessRegister(write, block, address, value); });
}

// The one export that takes all 32 bits of the instance number.
KXBERT_EXPORT uint32_t KXBERT_CALL APIMonitor(uint32_t instance, uint8_t channel, uint8_t setting, double* value) {
  // instance goes to forwardTo as passed, skipping instanceNumberOf, and the call reaches
  // boardMemory() rather than identity().
  return forwardTo(instance, uint32_t{0},
                   [&](Instance& api) { return api.boardMemory().monitor(channel, setting, value); });
}

KXBERT_EXPORT double KXBERT_CALL APITempRead(uint32_t instance, uint32_t block) {
  // block is narrowed to uint16_t before the call, which keeps only its low 16 bits: 65537 becomes
  // 1 and 70000 becomes 4464.
  return forwardTo(instanceNumberOf(instance), 0.0,
                   [&](Instance& api) { return api.identity().readTemperature(static_cast<uint16_t>(block)); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheck1BRevision(uint32_t instance, uint32_t* revision, uint32_t* bit2,
                                                      uint32_t* bit6, uint32_t* bit7) {
  // The four result pointers reach check1BRevision in the order the host gave them; none is
  // checked for null here.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().check1BRevision(revision, bit2, bit6, bit7); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheckEQLRevision(uint32_t instance, uint32_t* revision) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().checkEqlRevision(revision); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheck79B_EQLHVRevision(uint32_t instance, uint32_t* revision) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().check79BEqlHvRevision(revision); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheck79A_CleanJitRevision(uint32_t instance, uint32_t* revision) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().check79ACleanJitRevision(revision); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheck79Brv2_CleanJitRevision(uint32_t instance, uint32_t* revision) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().check79Brv2CleanJitRevision(revision); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheckTDA_Revision(uint32_t instance, uint32_t* cleanJitRevision,
                                                        uint32_t* option1, uint32_t* option2, uint32_t* marker) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // cleanJitRevision, option1, option2 and marker pass to checkTdaRevision in that order, with
    // no null check in the export.
    return api.identity().checkTdaRevision(cleanJitRevision, option1, option2, marker);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheck7279Jit_Revision(uint32_t instance, uint32_t* revision,
                                                            uint32_t* revision2) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().check7279JitRevision(revision, revision2); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheck7279EVBRev(uint32_t instance, uint32_t* revision) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.identity().check7279EvbRevision(revision); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APICheckBertJitisATE(uint32_t instance) {
  // The lambda captures nothing because only the handle is used.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.identity().checkJitAte(); });
}

}  // extern "C"
