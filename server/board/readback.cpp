/*
 * Reads a channel's stored settings back from the board. For each numbered setting in the table it
 * calls APIMonitor on the board's instance and collects the values under the settings body's names
 * into one JSON object.
 */
#include "board/readback.h"

#include <KXBert_API.h>

#include <cstdint>
#include <utility>

namespace kxbertd::ops {

namespace {

// The stored settings by number, with the names of the settings body.
constexpr std::pair<std::uint8_t, const char*> storedSettings[] = {
    {5, "pattern_code"},
    {6, "user_word"},
    {9, "output_level_mv"},
    {14, "pre_emphasis_percent"},
    {15, "post_emphasis_percent"},
};

}  // namespace

Result readBackSettings(BoardAccess& board, int channel) {
  if (channel < 0 || channel >= board.identity.channelCount)
    return Result::refused(Refusal::noSuchChannel, "no channel " + std::to_string(channel));
  nlohmann::json held = {{"channel", channel}};
  for (const auto& [setting, name] : storedSettings) {
    double value = 0;
    // A zero return counts as failure: the first unanswered setting refuses the whole read.
    if (APIMonitor(board.instance, static_cast<std::uint8_t>(channel), setting, &value) == 0)
      return Result::refused(Refusal::boardFailed, std::string("the board did not answer its stored ") + name + ": " +
                                                       lastFailureOf(board.instance).text);
    held[name] = value;
  }
  return Result::done(held);
}

}  // namespace kxbertd::ops
