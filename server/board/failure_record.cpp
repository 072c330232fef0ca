// The failure record that leads every answer to a forwarded export call.
#include <kxbert/last_failure.h>

#include <array>

#include "board/served_exports.h"
#include "export_codec.h"

namespace kxbertd {

void writeFailureRecord(kxbert::exports::CallWriter& out, std::uint32_t instance) {
  std::array<char, 256> text{};
  const std::int32_t code = KXBert_LastFailure(instance, text.data(), static_cast<std::uint32_t>(text.size()));
  out.number(code);
  out.text(text.data());
}

}  // namespace kxbertd
