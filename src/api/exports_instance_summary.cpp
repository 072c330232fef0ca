/*
 * Gives C hosts a read-only summary of an instance and of each channel, copied from a view
 * obtained by viewInstance. Compile-time checks bind the library's LinkFailure numbers and its
 * channel count to the C header's constants, so a mismatch fails the build. Bad arguments are
 * noted on the instance through refuse, under that instance's call lock. Each export returns 1
 * after filling every out-pointer, and 0 otherwise.
 */
#include <kxbert/instance_summary.h>

#include <mutex>

#include "api/instance_table.h"
#include "api/instance_view.h"

namespace {

using kxbert::LinkFailure;
// Compares by int value so each enumerator can be checked against a plain C macro.
constexpr bool sameNumber(LinkFailure failure, int number) { return static_cast<int>(failure) == number; }
static_assert(sameNumber(LinkFailure::none, KXBERT_LINK_NONE));
static_assert(sameNumber(LinkFailure::notConnected, KXBERT_LINK_NOT_CONNECTED));
static_assert(sameNumber(LinkFailure::noBoardAnswers, KXBERT_LINK_NO_BOARD_ANSWERS));
static_assert(sameNumber(LinkFailure::connectionLost, KXBERT_LINK_CONNECTION_LOST));
static_assert(sameNumber(LinkFailure::noReplyInTime, KXBERT_LINK_NO_REPLY_IN_TIME));
static_assert(kxbert::kViewChannels == KXBERT_SUMMARY_CHANNELS);

// Records a refusal on an instance that exists, without starting its record
// afresh the way forwardTo does: these calls only read.
int32_t refuse(std::uint32_t number, kxbert::Failure why) {
  kxbert::Instance* api = kxbert::instanceAt(number);
  // An instance that does not exist gets nothing noted; the caller still sees 0.
  if (api == nullptr) return 0;
  const std::lock_guard lock(kxbert::callLockOf(number));
  api->board().note(why);
  return 0;
}

}  // namespace

extern "C" {

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_InstanceSummary(uint32_t instance, int32_t* channelCount,
                                                         int32_t* linkFailure) {
  const std::uint32_t number = kxbert::instanceNumberOf(instance);
  // Pointers are checked before the view is taken, so a refused call notes refusedArgument and
  // never reads the view.
  if (channelCount == nullptr || linkFailure == nullptr) return refuse(number, kxbert::Failure::refusedArgument);
  const auto view = kxbert::viewInstance(number);
  // A missing instance returns 0 with nothing written or noted.
  if (!view) return 0;
  *channelCount = view->channelCount;
  *linkFailure = static_cast<int32_t>(view->lastLinkFailure);
  return 1;
}

KXBERT_EXPORT int32_t KXBERT_CALL KXBert_ChannelSummary(uint32_t instance, uint32_t channel, double* lineRateGbps,
                                                        double* phaseStepPs, int32_t* detectorBlock,
                                                        double* thresholdStepMv) {
  const std::uint32_t number = kxbert::instanceNumberOf(instance);
  if (lineRateGbps == nullptr || phaseStepPs == nullptr || detectorBlock == nullptr || thresholdStepMv == nullptr) {
    return refuse(number, kxbert::Failure::refusedArgument);
  }
  // Checked after the pointers, so a call with both a null pointer and a bad channel notes
  // refusedArgument; this check keeps channel below kViewChannels before it indexes the view's
  // per-channel arrays.
  if (channel >= kxbert::kViewChannels) return refuse(number, kxbert::Failure::noSuchChannel);
  const auto view = kxbert::viewInstance(number);
  if (!view) return 0;
  *lineRateGbps = view->lineRateGbps[channel];
  *phaseStepPs = view->phaseStepPs[channel];
  *detectorBlock = view->detectorBlock[channel];
  *thresholdStepMv = view->thresholdStepMv[channel];
  return 1;
}

}  // extern "C"
