/*
 * Forwards the calibration and board-memory exports to the instance's boardMemory object. Each
 * resolves the instance number and passes a lambda through `forwardTo`, with zero of the export's
 * return type as the default. The lambdas hand the arguments on, sometimes after a conversion such
 * as the StoredSetting wrap or the double widening. The memory object does the reading, writing
 * and loading, and its result becomes the export's return value.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

// Takes no arguments beyond the instance, so the lambda captures nothing.
KXBERT_EXPORT uint32_t KXBERT_CALL APILoadDefaultCalibration(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.boardMemory().APILoadDefaultCalibration(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIWriteStatusToEEProm(uint32_t instance, uint32_t channel, uint32_t setting,
                                                          double value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // The raw setting number is wrapped as a StoredSetting by brace initialisation, without a
    // range check here.
    return api.boardMemory().writeStoredSetting(channel, kxbert::StoredSetting{setting}, value);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIWriteEEPROMAddress(uint32_t instance, uint32_t address, uint16_t value) {
  // The board memory keeps the value as a double.
  const double asDouble = value;
  // The lambda captures asDouble by reference, which works because forwardTo is called before
  // asDouble goes out of scope.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.boardMemory().writeMemoryWord(address, asDouble); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadEEPROMAddress(uint32_t instance, int32_t address, uint16_t* value) {
  // The signed address and the caller's pointer go to readMemoryWord unchanged.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.boardMemory().readMemoryWord(address, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISaveSJCalibrationValues(uint32_t instance, uint32_t channel, double scalar,
                                                             const double* table) {
  // The SJ and PM-RJ saves below differ only in the memory method they call. Each passes a scalar
  // and the caller's table pointer on unchanged.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.boardMemory().saveSjCalibration(channel, scalar, table); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISavePMRJCalibrationValues(uint32_t instance, uint32_t channel, double scalar,
                                                               const double* table) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.boardMemory().savePmRjCalibration(channel, scalar, table); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISaveCalibrationValues(uint32_t instance, uint32_t channel, int32_t kind,
                                                           const double* values) {
  // `kind` selects the calibration set. It and `values` are passed on as given.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.boardMemory().saveCalibration(channel, kind, values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadCalibrationValues(uint32_t instance, double* values) {
  // The caller's array goes straight to readCalibration, which fills it.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.boardMemory().readCalibration(values); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILoadCalibrationValue(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.boardMemory().loadCalibration(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISaveAvagoCalibrationSpecificRates(uint32_t instance, uint16_t kind,
                                                                        double lineRate, uint32_t value) {
  // The divider value is saved for a given kind and line rate.
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    return api.boardMemory().saveDividerCalibrationForRate(kind, lineRate, value);
  });
}

}  // extern "C"
