// The board's memory pages (bulk 0x00) as the fuzzer writes them: the
// calibration values, a word of memory, the stored stressor and FM
// calibrations.
#include <KXBert_API.h>

#include <vector>

#include "support/reply_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kxfuzz::ReplyFuzzing board(kxsim::BoardConfig{.boardId = 7279}, kxbert::link::BulkCommand::memoryPage);
  board.feed(data, size);
  const std::uint32_t n = board.instance();
  std::vector<double> values(1024, 0.0);
  std::uint16_t word = 0;
  switch (kxfuzz::choice(data, size, 0, 5)) {
    case 0:
      APIReadCalibrationValues(n, values.data());
      break;
    case 1:
      APILoadCalibrationValue(n);
      break;
    case 2:
      APIReadEEPROMAddress(n, static_cast<std::int32_t>(kxfuzz::choice(data, size, 1, 256)) * 64, &word);
      break;
    case 3:
      APIOptimizedSJ(n, 0, values.data());
      APIOptimizedPMRJ(n, 1, values.data());
      APIOptimizedBUJ(n, 2, values.data());
      break;
    default:
      APIEnableFMFrequencyCalibration(n, values.data());
      break;
  }
  return 0;
}
