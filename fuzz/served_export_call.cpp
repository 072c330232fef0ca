// kxbertd's decoding of a forwarded export call: whatever the bytes, a
// refusal or a prepared call, never a read outside them or an allocation
// the bytes ask for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/served_exports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  for (const bool mayChange : {false, true})
    kxbertd::prepareServedExport(input.substr(0, newline), input.substr(newline + 1), mayChange);
  return 0;
}
