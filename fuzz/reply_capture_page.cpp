// The board's capture pages (bulk 0x02) as the fuzzer writes them: the eye
// in the ordinary (256 x 128) and the 64-column layouts, the parallel eye,
// and the analyses of a captured eye.
#include <KXBert_API.h>

#include <vector>

#include "support/reply_fuzzing.h"

namespace {

kxsim::BoardConfig boardOf(std::uint16_t id) {
  kxsim::BoardConfig config;
  config.boardId = id;
  config.storedLineRates = std::vector<double>(4, 10.3125);
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kxfuzz::ReplyFuzzing ordinary(boardOf(7279), kxbert::link::BulkCommand::capturePage, 0);
  static kxfuzz::ReplyFuzzing sixtyFour(boardOf(9101), kxbert::link::BulkCommand::capturePage, 1);
  static std::vector<double> time(131072), voltage(131072), ber(131072);
  const unsigned what = kxfuzz::choice(data, size, 0, 4);
  kxfuzz::ReplyFuzzing& board = what % 2 == 0 ? ordinary : sixtyFour;
  board.feed(data, size);
  const std::uint32_t n = board.instance();
  double a = 0, b = 0, c = 0, d = 0;
  if (what < 2) {
    APIGetEye(n, 0, time.data(), voltage.data(), ber.data());
    APIGetEyeScale(n, 0, &a);
    APIGetEyeMeasurements(n, 0, 1e-6, &a, &b, &c, &d);
    APIFastDiamond(n, 0, &a, &b);
    APICalculateMaskMeasurements(n, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130);
  } else {
    const std::uint32_t mask[4] = {1, 1, 0, 1};
    const std::uint32_t column = kxfuzz::choice(data, size, 1, 160);
    APIGetEyeparallel(n, mask, column, time.data(), voltage.data(), ber.data());
  }
  return 0;
}
