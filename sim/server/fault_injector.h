// Decides, request by request, what the server does with the faults in force.
// Requests are counted from the moment the faults are set, across
// connections, so each drop or silence happens once.
#pragma once

#include <cstddef>
#include <mutex>

#include "server/faults.h"

namespace kxsim {

enum class RequestFate {
  Answer,
  LeaveUnanswered,  // read, not executed, no reply; the connection stays open
  DropConnection,   // read, not executed, then the connection is closed
  CutShort,         // executed, only the first bytes of the reply sent, then silence
};

struct ReplyPacing {
  std::size_t chunkBytes = 0;  // 0: one write
  std::chrono::milliseconds pause{0};
};

class FaultInjector {
 public:
  void set(const Faults& faults);
  // Called once per complete request, in arrival order.
  RequestFate fateOfNextRequest();
  ReplyPacing replyPacing() const;
  // How many bytes of a CutShort reply are sent.
  std::size_t cutReplyBytes() const;

 private:
  mutable std::mutex mutex_;
  Faults faults_;
  std::size_t requestsSinceSet_ = 0;
};

}  // namespace kxsim
