/*
 * Reads the detector's sampling point for a channel and widens its 8-bit phase step and threshold
 * row into the host's 32-bit outputs.
 */
#include <kxbert/sampling_point.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_SamplingPoint(uint32_t instance, uint32_t channel, int32_t* phaseStep,
                                                       int32_t* thresholdRow) {
  return forwardTo(instanceNumberOf(instance), int32_t{0}, [&](Instance& api) -> int32_t {
    // Both outputs must be given. A null one records refusedArgument and returns 0 before the
    // detector is asked.
    if (phaseStep == nullptr || thresholdRow == nullptr) {
      api.board().note(kxbert::Failure::refusedArgument);
      return 0;
    }
    std::uint8_t phase = 0;
    std::uint8_t threshold = 0;
    // When the detector answers 0, both outputs keep whatever the host passed in.
    if (api.detector().samplingPoint(channel, phase, threshold) == 0) return 0;
    *phaseStep = phase;
    *thresholdRow = threshold;
    return 1;
  });
}

}  // extern "C"
