// Every request the board received, in order, for tests to look at.
#pragma once

#include <mutex>
#include <vector>

#include "packet.h"

namespace kxsim {

class RequestLog {
 public:
  void append(const Request& request);
  std::vector<Request> copy() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace kxsim
