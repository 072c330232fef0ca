/*
 * Answers board-model queries from a bare board id, without an instance. Both exports look up
 * boardModel(boardId), write its fields through out-pointers, and return 1 for a known board and 0
 * otherwise. `rateConfigurationCode` turns the internal enum into the public KXBERT_RATE_ codes.
 */
#include <kxbert/board_model.h>

#include "api/instance_view.h"

namespace {

// Each case maps one-to-one to a public code.
int32_t rateConfigurationCode(kxbert::RateConfiguration configuration) {
  switch (configuration) {
    case kxbert::RateConfiguration::general:
      return KXBERT_RATE_GENERAL;
    case kxbert::RateConfiguration::generatedPlan:
      return KXBERT_RATE_GENERATED_PLAN;
    case kxbert::RateConfiguration::auxiliaryClock:
      return KXBERT_RATE_AUXILIARY_CLOCK;
    case kxbert::RateConfiguration::dualRateGroups:
      return KXBERT_RATE_DUAL_RATE_GROUPS;
    case kxbert::RateConfiguration::pairedClocks:
      return KXBERT_RATE_PAIRED_CLOCKS;
  }
  // Any value outside the listed cases is reported as GENERAL.
  return KXBERT_RATE_GENERAL;
}

}  // namespace

extern "C" {

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BoardModel(int32_t boardId, int32_t* channelCount, int32_t* phaseSteps,
                                                    int32_t* rateConfiguration) {
  const kxbert::BoardModelView model = kxbert::boardModel(boardId);
  // Each null pointer is skipped, so a caller can ask for any subset of the three values.
  if (channelCount != nullptr) *channelCount = model.channelCount;
  if (phaseSteps != nullptr) *phaseSteps = model.phaseStepsPerUnitInterval;
  if (rateConfiguration != nullptr) *rateConfiguration = rateConfigurationCode(model.rateConfiguration);
  return model.known ? 1 : 0;
}

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BoardModelFacts(int32_t boardId, int32_t* restoredChannels,
                                                         int32_t* restoresEmphasis, int32_t* twoWordUserPattern,
                                                         int32_t* eyeRowIsHalfStep, int32_t* outputSelectClock) {
  // Here every pointer is required: -1 comes back before any lookup when one is null.
  if (restoredChannels == nullptr || restoresEmphasis == nullptr || twoWordUserPattern == nullptr ||
      eyeRowIsHalfStep == nullptr || outputSelectClock == nullptr) {
    return -1;
  }
  const kxbert::BoardModelView model = kxbert::boardModel(boardId);
  *restoredChannels = model.restoredChannels;
  *restoresEmphasis = model.restoresEmphasis ? 1 : 0;
  *twoWordUserPattern = model.twoWordUserPattern ? 1 : 0;
  *eyeRowIsHalfStep = model.eyeRowIsHalfVerticalStep ? 1 : 0;
  *outputSelectClock = !model.outputSelectClockFile ? 0 : model.longOutputSelectClockFile ? 2 : 1;
  return model.known ? 1 : 0;
}

}  // extern "C"
