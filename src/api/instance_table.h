// The 32 instances, one per board the host drives, and the forwarding that
// every export does.
#pragma once

#include <cstdint>
#include <mutex>

#include "instance/instance.h"

namespace kxbert {

inline constexpr std::uint32_t kInstanceCount = 32;

// The instance numbered `number`, or null when there is none.
Instance* instanceAt(std::uint32_t number);

// The lock that serializes the calls on instance `number` (which must
// exist): a host may call one instance from several threads, and two calls
// must never interleave their requests on its socket or change its state
// under each other. Calls on different instances never wait for each other.
std::mutex& callLockOf(std::uint32_t number);

// Most exports take the instance number as its low byte.
inline std::uint32_t instanceNumberOf(std::uint32_t argument) { return argument & 0xFF; }

// Runs `operation` on the instance, holding its call lock, or returns
// `failure` when there is no such instance. Each call starts the instance's
// failure record afresh.
// Nothing escapes into the host: an exception is a failure.
template <typename Value, typename Operation>
Value forwardTo(std::uint32_t number, Value failure, Operation&& operation) noexcept {
  Instance* instance = instanceAt(number);
  if (instance == nullptr) return failure;
  const std::lock_guard lock(callLockOf(number));
  instance->board().beginCall();
  try {
    return operation(*instance);
  } catch (...) {
    instance->board().note(Failure::internalError);
    return failure;
  }
}

// The same for an operation of many exchanges whose result its own steps do
// not fully decide (a line-rate configuration answers by its rate write, a
// bathtub answers 1 for a pattern it finds unlocked): a link lost anywhere
// during the call fails it, since the steps after the loss never reached the
// board and what they would have read is not in the outputs.
template <typename Value, typename Operation>
Value forwardWholeTo(std::uint32_t number, Value failure, Operation&& operation) noexcept {
  return forwardTo(number, failure, [&](Instance& api) {
    const std::uint64_t linkFailuresBefore = api.link().failureCount();
    const Value result = operation(api);
    if (api.link().failureCount() == linkFailuresBefore) return result;
    // The link's loss is the reason, whatever a step concluded from the
    // missing reply ("no lock", "no data").
    api.board().note(Failure::none);
    return failure;
  });
}

// The same for operations without a result.
template <typename Operation>
void forwardTo(std::uint32_t number, Operation&& operation) noexcept {
  Instance* instance = instanceAt(number);
  if (instance == nullptr) return;
  const std::lock_guard lock(callLockOf(number));
  instance->board().beginCall();
  try {
    operation(*instance);
  } catch (...) {
    instance->board().note(Failure::internalError);
  }
}

}  // namespace kxbert
