// A reply-handling target's board: an emulated board answers every request
// honestly, except the bulk command under test, whose replies are cut in
// turn from the fuzzer's bytes (starting over at the first byte when they
// run out; an empty input answers zeros).
//
//   kxfuzz::ReplyFuzzing board(config, kxbert::link::BulkCommand::sweepBlock);
//   board.feed(data, size);   // then call the exports that read it
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "board/board.h"
#include "config.h"
#include "link/packets.h"

namespace kxfuzz {

class ReplyFuzzing {
 public:
  // Connects library instance `instance` to the board; aborts when it cannot.
  ReplyFuzzing(kxsim::BoardConfig config, kxbert::link::BulkCommand command, std::uint32_t instance = 0);
  ReplyFuzzing(const ReplyFuzzing&) = delete;
  ReplyFuzzing& operator=(const ReplyFuzzing&) = delete;

  // This board answers every request from now on, with `data` for the
  // command under test; `data` must outlive the calls that follow.
  void feed(const std::uint8_t* data, std::size_t size);
  kxsim::Board& board() { return *board_; }
  std::uint32_t instance() const { return instance_; }

  // The library's answer to `request`: the board's, or the fuzzer's bytes.
  void answer(std::span<const std::uint8_t, 128> request, std::span<std::uint8_t, 1024> reply);

 private:
  void answerFromHere();

  std::unique_ptr<kxsim::Board> board_;
  kxbert::link::BulkCommand command_;
  std::uint32_t instance_;
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

// A byte of the input as a small choice, or 0 past its end.
inline unsigned choice(const std::uint8_t* data, std::size_t size, std::size_t index, unsigned count) {
  return index < size ? data[index] % count : 0;
}

}  // namespace kxfuzz
