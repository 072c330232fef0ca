#include <kxbert/last_failure.h>

#include <algorithm>
#include <cstring>

#include "api/instance_table.h"
#include "api/instance_view.h"

namespace {

// The C numbers are a promise to hosts; the library's own enum must keep them.
using kxbert::Failure;
constexpr bool sameNumber(Failure failure, KXBert_Failure number) { return static_cast<int>(failure) == number; }
static_assert(sameNumber(Failure::none, KXBERT_FAILURE_NONE));
static_assert(sameNumber(Failure::notConnected, KXBERT_FAILURE_NOT_CONNECTED));
static_assert(sameNumber(Failure::noBoardAnswers, KXBERT_FAILURE_NO_BOARD_ANSWERS));
static_assert(sameNumber(Failure::connectionLost, KXBERT_FAILURE_CONNECTION_LOST));
static_assert(sameNumber(Failure::noReplyInTime, KXBERT_FAILURE_NO_REPLY_IN_TIME));
static_assert(sameNumber(Failure::refusedArgument, KXBERT_FAILURE_REFUSED_ARGUMENT));
static_assert(sameNumber(Failure::noSuchChannel, KXBERT_FAILURE_NO_SUCH_CHANNEL));
static_assert(sameNumber(Failure::noLock, KXBERT_FAILURE_NO_LOCK));
static_assert(sameNumber(Failure::noData, KXBERT_FAILURE_NO_DATA));
static_assert(sameNumber(Failure::fileProblem, KXBERT_FAILURE_FILE_PROBLEM));
static_assert(sameNumber(Failure::internalError, KXBERT_FAILURE_INTERNAL_ERROR));
static_assert(static_cast<int>(Failure::internalError) == 10, "a new reason needs its C number too");

}  // namespace

extern "C" {

// Reads the instance's failure record through its view rather than through
// forwardTo, which would start the record afresh.
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_LastFailure(uint32_t instance, char* text, uint32_t size) {
  if (text == nullptr && size > 0) return -1;
  const auto view = kxbert::viewInstance(kxbert::instanceNumberOf(instance));
  if (!view) return -1;
  if (size > 0) {
    const char* reason = kxbert::describe(view->lastFailure);
    const std::size_t length = std::min<std::size_t>(std::strlen(reason), size - 1);
    std::memcpy(text, reason, length);
    text[length] = '\0';
  }
  return static_cast<int32_t>(view->lastFailure);
}

}  // extern "C"
