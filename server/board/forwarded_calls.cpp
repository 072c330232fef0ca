/*
 * Keeps the board's holder in step with a forwarded export call that succeeded. A line-rate export
 * makes the holder reread every channel's rate from the library. A pattern set records that
 * channel's code and inversion. A real-time enable records whether the counting started or
 * stopped. A failed call, or arguments that do not read, changes nothing.
 */
#include "board/forwarded_calls.h"

#include "export_codec.h"

namespace kxbertd {

using kxbert::exports::CallReader;
using kxbert::exports::CallWriter;

namespace {

// The result of the exports below, a 32-bit success flag, after the answer's
// failure record.
bool succeeded(std::string_view answer) {
  // The answer opens with the failure record (its code, then its text read up to 4096 bytes), and
  // the flag comes after it; a short or malformed answer counts as a failure through ok().
  CallReader reader(answer);
  reader.number<std::int32_t>();
  reader.text(4096);
  const auto result = reader.number<std::uint32_t>();
  return reader.ok() && result != 0;
}

bool setsLineRate(std::string_view name) {
  return name.starts_with("APILineRateConfiguration") || name == "APITDALineRateConfigurationBert1B";
}

}  // namespace

void noteForwardedCall(BoardHolder& holder, const BoardAccess& access, std::string_view exportName,
                       std::string_view arguments, std::string_view answer) {
  if (!succeeded(answer)) return;
  CallReader call(arguments);
  if (setsLineRate(exportName)) {
    holder.noteLineRatesOfInstance(access.instance);
  } else if (exportName == "APISetPRBSPattern") {
    const auto channel = call.number<std::uint32_t>();
    const auto pattern = call.number<std::int32_t>();
    call.number<std::int32_t>();
    const auto invert = call.number<std::uint32_t>();
    if (call.ok()) holder.notePattern(static_cast<int>(channel), pattern, invert != 0);
  } else if (exportName == "APIRealTimeBEREnable") {
    const auto enable = call.number<std::uint32_t>();
    if (call.ok()) holder.noteCountingRestarted(enable != 0);
  }
}

}  // namespace kxbertd
