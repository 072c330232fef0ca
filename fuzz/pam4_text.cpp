// PAM4 pattern text in the three formats: the checks, the block count, and
// every data word the pattern memory would get.
#include "signal/pam4_text.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace kxbert::pam4;
  const TextFormat format = textFormatOf(data[0] % 3);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool valid = isValidText(text, format);
  const std::size_t blocks = blocksFor(text.size(), format);
  if (blocks > 416) std::abort();
  // 80 bits a block: every word of the blocks, wrapping around the text.
  const std::size_t words = blocks * 5;
  const std::size_t digits = static_cast<std::size_t>(digitsPerWord(format));
  for (std::size_t w = 0; w < words; ++w) {
    const auto word = wordAt(text, w * digits, format);
    if (valid && !text.empty() && !word) std::abort();
  }
  return 0;
}
