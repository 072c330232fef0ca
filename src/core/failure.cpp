/*
 * Maps each Failure to the short text describe returns, with an empty text for none.
 */
#include "core/failure.h"

namespace kxbert {

const char* describe(Failure failure) {
  switch (failure) {
    case Failure::none:
      return "";
    case Failure::notConnected:
      return "not connected";
    case Failure::noBoardAnswers:
      return "no board answers";
    case Failure::connectionLost:
      return "connection lost";
    case Failure::noReplyInTime:
      return "the board did not answer in time";
    case Failure::refusedArgument:
      return "refused argument";
    case Failure::noSuchChannel:
      return "no such channel";
    case Failure::noLock:
      return "no lock";
    case Failure::noData:
      return "no data";
    case Failure::fileProblem:
      return "file problem";
    case Failure::internalError:
      return "internal error";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer, which then
  // reads like no failure.
  return "";
}

}  // namespace kxbert
