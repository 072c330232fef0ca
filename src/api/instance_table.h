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
// such instance. Nothing escapes into the host: an exception is a failure.
template <typename Result, typename Operation>
Result forwardTo(std::uint32_t number, Result failure, Operation&& operation) noexcept {
  KXBert_API* instance = instanceAt(number);
  if (instance == nullptr) return failure;
  try {
    return operation(*instance);
  } catch (...) {
    return failure;
  }
}

// The same for operations without a result.
template <typename Operation>
void forwardTo(std::uint32_t number, Operation&& operation) noexcept {
  KXBert_API* instance = instanceAt(number);
  if (instance == nullptr) return;
  try {
    operation(*instance);
  } catch (...) {
  }
}

}  // namespace kxbert
