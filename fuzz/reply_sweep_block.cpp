// The board's sweep blocks (bulk 0x03) as the fuzzer writes them: the full
// sweep bathtub on both step counts.
#include <KXBert_API.h>

#include <vector>

#include "support/reply_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kxfuzz::ReplyFuzzing ordinary(kxsim::BoardConfig{.boardId = 7279}, kxbert::link::BulkCommand::sweepBlock, 0);
  static kxfuzz::ReplyFuzzing sixtyFour(kxsim::BoardConfig{.boardId = 9101}, kxbert::link::BulkCommand::sweepBlock, 1);
  kxfuzz::ReplyFuzzing& board = kxfuzz::choice(data, size, 0, 2) == 0 ? ordinary : sixtyFour;
  board.feed(data, size);
  std::vector<double> time(129, 0.0), ber(129, 0.0);
  const std::uint64_t gate = 1 + kxfuzz::choice(data, size, 1, 200);
  APIGetFullSweepBathTub(board.instance(), 0, gate, 1, 2, time.data(), ber.data());
  return 0;
}
