// The result of one step of an operation: success, or a failure with its
// reason. Steps return it and the operation composes them, so a reader sees
// where a failure comes from and the instance can say why a call failed.
#pragma once

#include <cstdint>

#include "core/failure.h"

namespace kxbert {

class [[nodiscard]] Result {
 public:
  static constexpr Result success() { return Result{Failure::none}; }
  static constexpr Result failure(Failure why) { return Result{why == Failure::none ? Failure::internalError : why}; }
  // Success when `ok`, else a failure for `why`.
  static constexpr Result check(bool ok, Failure why) { return ok ? success() : failure(why); }

  constexpr bool ok() const { return reason_ == Failure::none; }
  constexpr explicit operator bool() const { return ok(); }
  constexpr Failure reason() const { return reason_; }
  // The 1 or 0 that most exports return.
  constexpr std::uint32_t flag() const { return ok() ? 1u : 0u; }

 private:
  constexpr explicit Result(Failure reason) : reason_(reason) {}
  Failure reason_;
};

}  // namespace kxbert
