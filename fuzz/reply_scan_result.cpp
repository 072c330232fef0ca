// The board's scan result page (bulk 0x02 with 0x7F 0x7F) as the fuzzer
// writes it: the horizontal bathtub of both layouts (129 and 64 points), the
// parallel bathtub, the PAM4 histogram, and what is computed from them.
#include <KXBert_API.h>

#include <vector>

#include "support/reply_fuzzing.h"

namespace {

kxsim::BoardConfig boardOf(std::uint16_t id) {
  kxsim::BoardConfig config;
  config.boardId = id;
  config.storedLineRates = std::vector<double>(4, 10.3125);
  config.pam4Channels = {1};
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kxfuzz::ReplyFuzzing ordinary(boardOf(7279), kxbert::link::BulkCommand::capturePage, 0);
  static kxfuzz::ReplyFuzzing sixtyFour(boardOf(9101), kxbert::link::BulkCommand::capturePage, 1);
  const unsigned what = kxfuzz::choice(data, size, 0, 8);
  kxfuzz::ReplyFuzzing& board = what % 2 == 0 ? ordinary : sixtyFour;
  board.feed(data, size);
  const std::uint32_t n = board.instance();
  std::vector<double> a(1024, 0.0), b(1024, 0.0);
  double x = 0, y = 0;
  switch (what / 2) {
    case 0:
      APIGetBathTub(n, 0, a.data(), b.data());
      APICalculateBathtubDualDirac(n, 0, a.data(), b.data());
      APIReadRJDJ(n, 0, &x, &y);
      APICalculateJitter(n, 0, 1e-12, &x);
      APICalculateDeep_EyeWidth(n, 0, 1e-12, &x);
      break;
    case 1: {
      const std::uint32_t mask[4] = {1, 0, 1, 1};
      APIGetBathTubparallel(n, mask, a.data(), b.data());
      APICalculateJitter(n, 2, 1e-9, &x);
      break;
    }
    case 2:
      APIGetPam4Histogram(n, 1, a.data(), b.data());
      APIGetPam4SignalToNoiseRatio(n, 1, &x);
      break;
    default: {
      const std::uint32_t mask[4] = {0, 1, 0, 0};
      APIGetBathTubparallel(n, mask, a.data(), b.data());
      APIGetBathTub(n, 3, a.data(), b.data());
      APICalculateBathtubDualDirac(n, 3, a.data(), b.data());
      break;
    }
  }
  return 0;
}
