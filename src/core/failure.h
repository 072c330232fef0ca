// Why an instance's last call failed: the reason every part records and the
// exports report (KXBERT_FAILURE_* in kxbert/last_failure.h has the same values).
#pragma once

namespace kxbert {

// Why the instance's last call failed, as far as the library can tell.
enum class Failure {
  none,               // the last call recorded no failure
  notConnected,       // the link: no connection was made, or the host closed it
  noBoardAnswers,     // the link: the connect found no board at the address
  connectionLost,     // the link: the board closed the connection during an exchange
  noReplyInTime,      // the link: the board did not answer within the time-out
  refusedArgument,    // a null pointer or a value out of range; nothing was sent
  noSuchChannel,      // a channel the board does not have
  noLock,             // the receiver is not locked to the pattern
  noData,             // the board returned nothing usable (no eye, no curve, no analysis yet)
  fileProblem,        // a file could not be read or written
  internalError,      // the library failed inside (an exception stopped the call)
};

// A short text for a failure ("no lock", "connection lost", ...); empty for none.
const char* describe(Failure failure);

}  // namespace kxbert
