/*
 * Keeps each request in arrival order under a mutex; copy() returns a snapshot, so tests read it
 * without holding the lock.
 */
#include "server/request_log.h"

namespace kxsim {

void RequestLog::append(const Request& request) {
  const std::lock_guard lock(mutex_);
  requests_.push_back(request);
}

std::vector<Request> RequestLog::copy() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void RequestLog::clear() {
  const std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace kxsim
