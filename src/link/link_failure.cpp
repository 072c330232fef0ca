/*
 * Maps each link failure to the short text shown to users; none, and any value outside the
 * enumeration, give an empty string.
 */
#include "link/link_failure.h"

namespace kxbert {

const char* describe(LinkFailure failure) {
  switch (failure) {
    case LinkFailure::none:
      return "";
    case LinkFailure::notConnected:
      return "not connected";
    case LinkFailure::noBoardAnswers:
      return "no board answers";
    case LinkFailure::connectionLost:
      return "connection lost";
    case LinkFailure::noReplyInTime:
      return "the board did not answer in time";
  }
  return "";
}

}  // namespace kxbert
