// The 32 instances, one per board the host drives, and the forwarding that
// every export does.
#pragma once

#include <cstdint>

#include "instance/kxbert_api.h"

namespace kxbert {

inline constexpr std::uint32_t kInstanceCount = 32;

// The instance numbered `number`, or null when there is none.
KXBert_API* instanceAt(std::uint32_t number);

// Most exports take the instance number as its low byte.
inline std::uint32_t instanceNumberOf(std::uint32_t argument) { return argument & 0xFF; }

// Runs `operation` on the instance, or returns `failure` when there is no
// such instance. Each call starts the instance's failure record afresh.
// Nothing escapes into the host: an exception is a failure.
template <typename Value, typename Operation>
Value forwardTo(std::uint32_t number, Value failure, Operation&& operation) noexcept {
  KXBert_API* instance = instanceAt(number);
  if (instance == nullptr) return failure;
  instance->board().beginCall();
  try {
    return operation(*instance);
  } catch (...) {
    instance->board().note(Failure::internalError);
    return failure;
  }
}

// The same for operations without a result.
template <typename Operation>
void forwardTo(std::uint32_t number, Operation&& operation) noexcept {
  KXBert_API* instance = instanceAt(number);
  if (instance == nullptr) return;
  instance->board().beginCall();
  try {
    operation(*instance);
  } catch (...) {
    instance->board().note(Failure::internalError);
  }
}

}  // namespace kxbert
