// Why the link's last exchange with the board failed.
#pragma once

namespace kxbert {

enum class LinkFailure {
  none,              // the last exchange succeeded
  notConnected,      // no connection was made, or the host closed it
  noBoardAnswers,    // the connect found no board at the address
  connectionLost,    // the board closed the connection, or the socket failed, during an exchange
  noReplyInTime,     // the board did not answer within the time-out
};

// A short text for a link failure ("connection lost", ...); empty for none.
const char* describe(LinkFailure failure);

}  // namespace kxbert
