/*
 * Counts complete requests under a mutex from the last set() and maps each count to a fate. The
 * count is shared across connections and rewinds only on set(), so each configured index matches
 * one request.
 */
#include "server/fault_injector.h"

namespace kxsim {

void FaultInjector::set(const Faults& faults) {
  const std::lock_guard lock(mutex_);
  faults_ = faults;
  requestsSinceSet_ = 0;
}

RequestFate FaultInjector::fateOfNextRequest() {
  const std::lock_guard lock(mutex_);
  // The index is taken before the increment, so with dropAfterRequests = 2, requests 0 and 1 are
  // answered and request 2 is dropped.
  const std::size_t index = requestsSinceSet_++;
  // When faults share an index, dropping wins over silence, and silence wins over a cut reply.
  if (faults_.dropAfterRequests && index == *faults_.dropAfterRequests) return RequestFate::DropConnection;
  if (faults_.neverAnswerRequest && index == *faults_.neverAnswerRequest) return RequestFate::LeaveUnanswered;
  if (faults_.cutReplyRequest && index == *faults_.cutReplyRequest) return RequestFate::CutShort;
  return RequestFate::Answer;
}

ReplyPacing FaultInjector::replyPacing() const {
  const std::lock_guard lock(mutex_);
  return {faults_.replyChunkBytes, faults_.chunkPause};
}

std::size_t FaultInjector::cutReplyBytes() const {
  const std::lock_guard lock(mutex_);
  return faults_.cutReplyBytes;
}

}  // namespace kxsim
