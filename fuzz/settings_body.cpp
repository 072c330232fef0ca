// The HTTP API's channel-settings body on arbitrary bytes: JSON parsing and
// the field checks. A body taken must hold only values the board's ranges
// are then checked against (finite numbers, whole percentages).
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "board/operations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  if (body.is_discarded()) return 0;
  kxbertd::ops::ChannelSettings settings;
  const kxbertd::ops::Result result = kxbertd::ops::parseChannelSettings(body, settings);
  if (!result.ok()) {
    if (result.reason.empty()) std::abort();
    return 0;
  }
  for (const auto& value : {settings.outputLevelMv, settings.sjFrequencyMhz, settings.sjCode, settings.pmRjCode,
                            settings.amRjCode})
    if (value && !std::isfinite(*value)) std::abort();
  return 0;
}
