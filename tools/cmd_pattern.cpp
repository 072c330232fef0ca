// kxbert pattern ADDRESS --channel N PRBS-CODE | --user HEX: selects what a
// channel's transmitter sends and its detector expects, then shows whether
// the detector holds pattern lock.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common.h"
#include "exports.h"
#include "output.h"

namespace kxbert::tools {
namespace {

// The board sends its user word when told this pattern code; the board
// memory's restore takes the same code as "reload the stored user word".
constexpr int kUserPatternCode = 5;
// The largest word the loader can take: forty one-bits, 0xFFFFFFFFFF. The loader receives it as a
// low 32-bit half and a high half of at most 8 bits.
constexpr std::uint64_t kLargestUserWord = (std::uint64_t{1} << 40) - 1;
// Pattern registers are 16 bits wide: a larger value would arrive cut short.
constexpr int kLargestRegisterValue = 0xFFFF;

// The command-line options fill this. `code` and `userWord` cannot both be given, and the callback
// requires one of them. `option1` and `option2` are sent only with a code; `invert` applies to
// either selection.
struct PatternOptions {
  std::string address;
  int channel = 0;
  std::optional<int> code;
  std::optional<std::string> userWord;
  int option1 = 0;
  int option2 = 0;
  bool invert = false;
};

// A 40-bit word in hexadecimal, with or without 0x; nothing for anything else.
std::optional<std::uint64_t> parseUserWord(std::string_view text) {
  // The prefix is stripped before the empty check, so "0x" on its own is rejected like "".
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty()) return std::nullopt;
  std::uint64_t word = 0;
  for (const char digit : text) {
    int value = 0;
    if (digit >= '0' && digit <= '9') {
      value = digit - '0';
    } else if (digit >= 'a' && digit <= 'f') {
      value = digit - 'a' + 10;
    } else if (digit >= 'A' && digit <= 'F') {
      value = digit - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // Each digit shifts the word up one hex place. For example, "1F" gives 0x1, then 0x10 | 0xF =
    // 31.
    word = word << 4 | static_cast<std::uint64_t>(value);
    // Checked digit by digit, so that no number of leading digits can wrap.
    if (word > kLargestUserWord) return std::nullopt;
  }
  // Leading zeros keep the word at 0, so "000000000001" (twelve digits) is still accepted as 1.
  return word;
}

// A single validator is built on first use and reused. Returning an empty string accepts the text,
// and any other string is the error shown.
const CLI::Validator& userWordValidator() {
  static const CLI::Validator validator(
      [](const std::string& text) -> std::string {
        if (parseUserWord(text)) return {};
        return fmt::format("'{}' is not a 40-bit word in hexadecimal (at most FFFFFFFFFF)", text);
      },
      "HEX");
  return validator;
}

// `userWord` is read only on the user-word branch. The other branch dereferences `code`, which
// relies on the callback's check that one of the two was given. For example, 0xFF is printed
// zero-padded as 0x00000000FF.
std::string describeSelection(const PatternOptions& options, std::uint64_t userWord) {
  const char* polarity = options.invert ? "inverted" : "not inverted";
  if (options.userWord) return fmt::format("user word 0x{:010X} (code {}, {})", userWord, kUserPatternCode, polarity);
  return fmt::format("code {} (option 1 = {}, option 2 = {}, {})", *options.code, options.option1, options.option2,
                     polarity);
}

// Returns `kExitNoBoard` when no board answers, and 1 for a channel the board lacks or a refused
// selection. Otherwise it returns 0, whether or not the detector holds lock.
int runPattern(const PatternOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;

  const auto channel = static_cast<std::uint32_t>(options.channel);
  const std::uint32_t invert = options.invert ? 1 : 0;
  // The validator already accepted this text, so parsing it again always yields a value.
  const std::uint64_t userWord = options.userWord ? *parseUserWord(*options.userWord) : 0;
  bool taken = false;
  // With `&&`, the word is not loaded if the selection fails. The word is split into its low 32
  // bits and its upper bits: 0x123456789A is sent as 0x3456789A and 0x12.
  if (options.userWord) {
    // The selection records the polarity that the word's loader applies, so
    // it comes first.
    taken = exports::APISetPRBSPattern(kInstance, channel, kUserPatternCode, 0, invert, 0) != 0 &&
            exports::APISetTxUserPattern(kInstance, channel, static_cast<std::int32_t>(userWord & 0xFFFFFFFF),
                                         static_cast<std::uint32_t>(userWord >> 32)) != 0;
  } else {
    // `option2` goes out as an unsigned register value. `invert` goes out as 0 or 1 on both
    // branches.
    taken = exports::APISetPRBSPattern(kInstance, channel, *options.code, options.option1, invert,
                                       static_cast<std::uint32_t>(options.option2)) != 0;
  }
  if (!taken) {
    // `connectionLost()` tells a dropped connection apart from a board that is still connected but
    // refused the export.
    fmt::print(stderr, "kxbert: board {} {} while its pattern was set\n", boardId,
               connectionLost() ? "connection lost" : "stopped answering");
    return 1;
  }

  reportBoard(boardId, options.channel);
  // The code reported is the one actually sent: the user-pattern code when a word was loaded.
  const int code = options.userWord ? static_cast<int>(kUserPatternCode) : *options.code;
  report("pattern", describeSelection(options, userWord), "pattern_code", code);
  if (jsonOutput()) {
    auto& document = jsonDocument();
    document["inverted"] = options.invert;
    // JSON null when a code was selected, so the key is always present.
    document["user_word"] = options.userWord ? nlohmann::json(fmt::format("0x{:010X}", userWord)) : nlohmann::json();
    // Zero matches what the user-word selection sent for both options.
    document["option1"] = options.userWord ? 0 : options.option1;
    document["option2"] = options.userWord ? 0 : options.option2;
  }
  // Lock is read once, straight after the selection, with no wait in between.
  const bool locked = exports::APIPRBSVerfication(kInstance, channel) != 0;
  report("pattern lock", locked ? "locked" : "no lock", "pattern_locked", locked);
  return 0;
}

}  // namespace

// The options live in a shared pointer that the callback captures, so they outlive this function
// until parsing runs the callback.
void addPatternCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "pattern", "Select a channel's built-in pattern by code, or load a 40-bit user word, and show its pattern lock");
  auto options = std::make_shared<PatternOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  // One range of 0 to 0xFFFF checks the code and both options.
  const CLI::Range registerValue(0, kLargestRegisterValue);
  auto* code = command->add_option("PRBS-CODE", options->code, "Built-in pattern code, passed to the board as it is")
                   ->check(registerValue);
  auto* user = command->add_option("--user", options->userWord, "40-bit user word in hexadecimal, e.g. 0x00FF00FF00")
                   ->check(userWordValidator());
  // Giving both a code and `--user` is a parse error. The options below are likewise refused
  // together with `--user`.
  code->excludes(user);
  command->add_option("--option1", options->option1, "First pattern option")->check(registerValue)->excludes(user);
  command->add_option("--option2", options->option2, "Second pattern option")->check(registerValue)->excludes(user);
  command->add_flag("--invert", options->invert, "Send the pattern inverted");
  addExample(*command, "kxbert pattern 192.168.1.10 --channel 0 3");
  command->callback([options] {
    // Neither argument can be marked required on its own, since they exclude each other, so the
    // callback enforces that one was given.
    if (!options->code && !options->userWord) throw CLI::RequiredError("a PRBS-CODE or --user HEX");
    finishCommand(runPattern(*options));
  });
}

}  // namespace kxbert::tools
