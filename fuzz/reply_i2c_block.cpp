// The board's two-wire block reads (bulk 0x06) as the fuzzer writes them:
// block reads of every length.
#include <KXBert_API.h>

#include <array>

#include "support/reply_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kxfuzz::ReplyFuzzing board(kxsim::BoardConfig{.boardId = 9101}, kxbert::link::BulkCommand::i2cBlock);
  board.feed(data, size);
  std::array<std::uint8_t, 256> out{};
  const auto length = static_cast<std::uint8_t>(kxfuzz::choice(data, size, 0, 256));
  APIQSFP_Block_Read(board.instance(), 0xA0, length, static_cast<std::uint8_t>(kxfuzz::choice(data, size, 1, 256)),
                     out.data());
  return 0;
}
