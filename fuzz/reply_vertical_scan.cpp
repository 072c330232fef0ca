// The board's vertical scan pages (bulk 0x04) as the fuzzer writes them: the
// vertical bathtub and its decomposition and estimates.
#include <KXBert_API.h>

#include <vector>

#include "support/reply_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kxfuzz::ReplyFuzzing ordinary(kxsim::BoardConfig{.boardId = 7279}, kxbert::link::BulkCommand::verticalScan, 0);
  static kxfuzz::ReplyFuzzing stepped(kxsim::BoardConfig{.boardId = 7883}, kxbert::link::BulkCommand::verticalScan, 1);
  kxfuzz::ReplyFuzzing& board = kxfuzz::choice(data, size, 0, 2) == 0 ? ordinary : stepped;
  board.feed(data, size);
  const std::uint32_t n = board.instance();
  std::vector<double> level(1024, 0.0), ber(1024, 0.0);
  double x = 0, y = 0;
  APIGetVBathTub(n, 0, 0, level.data(), ber.data());
  APICalculateVerticalBathtubDualDirac(n, 0, level.data(), ber.data());
  APIReadVerticalRJDJ(n, 0, &x, &y);
  APICalculateVerticalJitter(n, 0, 1e-12, &x);
  APICalculateDeep_eyeHeight(n, 0, 1e-12, &x);
  return 0;
}
