// Misbehaviour a test can ask of the board's network side, to see how the
// host copes with what real networks and boards do.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace kxsim {

struct Faults {
  std::size_t replyChunkBytes = 0;                // 0: each reply in one write
  std::chrono::milliseconds chunkPause{0};
  std::optional<std::size_t> dropAfterRequests{};   // answer this many more, then close on the next request
  std::optional<std::size_t> neverAnswerRequest{};  // 0-based index from now of a request left unanswered
  // 0-based index from now of a request whose reply stops after
  // cutReplyBytes bytes; the connection then stays open and silent.
  std::optional<std::size_t> cutReplyRequest{};
  std::size_t cutReplyBytes = 512;
};

}  // namespace kxsim
