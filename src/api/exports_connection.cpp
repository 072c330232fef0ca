/*
 * Lets C hosts connect, disconnect and configure an instance. Each export forwards to the Instance
 * chosen by instanceNumberOf through forwardTo, except the revision query, which has no handle.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT double KXBERT_CALL APIGetAPIRev(void) {
  // With no handle to map, the revision is read through instance number 0, and the fallback is 0.0
  // so the result type is double.
  return forwardTo(0, 0.0, [](Instance& api) { return api.libraryRevision(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIConnect(uint32_t instance, const char* ipAddress) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) { return api.connect(ipAddress); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIDisconnect(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [](Instance& api) { return api.disconnect(); });
}

KXBERT_EXPORT bool KXBERT_CALL APIConfigureApplication(uint32_t instance, const char* clockFileDirectory,
                                                       const char* scanFileDirectory, const char* eyeFileDirectory,
                                                       uint32_t saveScanFiles, uint32_t saveEyeFiles) {
  // The fallback false makes bool forwardTo's result type; the three directory strings and two
  // save flags go to configureApplication unchanged.
  return forwardTo(instanceNumberOf(instance), false, [&](Instance& api) {
    return api.configureApplication(clockFileDirectory, scanFileDirectory, eyeFileDirectory, saveScanFiles,
                                    saveEyeFiles);
  });
}

}  // extern "C"
