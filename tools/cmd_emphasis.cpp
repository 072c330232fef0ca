// kxbert emphasis ADDRESS --channel N [--pre P] [--post P]: a channel's
// transmitter pre- and post-emphasis in percent.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common.h"
#include "exports.h"
#include "output.h"

namespace kxbert::tools {
namespace {

// Either percent may be left unset; the command then leaves that emphasis as the board has it, and
// only prints what it set.
struct EmphasisOptions {
  std::string address;
  int channel = 0;
  std::optional<int> prePercent;
  std::optional<int> postPercent;
};

int runEmphasis(const EmphasisOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  // An id of 0 means no board answered at the address, which gets its own exit code rather than
  // the generic 1.
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;

  const auto channel = static_cast<std::uint32_t>(options.channel);
  // Pre is set before post, and a return of 0 counts as a refusal; a refused post-emphasis exits
  // with 1 but leaves an already accepted pre-emphasis in place, since nothing undoes it.
  if (options.prePercent && exports::APIPreEmphasis(kInstance, channel, *options.prePercent) == 0) {
    reportFailure(boardId,
                  fmt::format("channel {} did not take a pre-emphasis of {} %", options.channel, *options.prePercent),
                  "the board refused it");
    return 1;
  }
  if (options.postPercent && exports::APIPostEmphasis(kInstance, channel, *options.postPercent) == 0) {
    reportFailure(boardId,
                  fmt::format("channel {} did not take a post-emphasis of {} %", options.channel, *options.postPercent),
                  "the board refused it");
    return 1;
  }
  // Reached only when every requested value was taken, so the report lists just the values the
  // board accepted.
  reportBoard(boardId, options.channel);
  if (options.prePercent) {
    report("pre-emphasis", fmt::format("{} %", *options.prePercent), "pre_emphasis_percent", *options.prePercent);
  }
  if (options.postPercent) {
    report("post-emphasis", fmt::format("{} %", *options.postPercent), "post_emphasis_percent", *options.postPercent);
  }
  return 0;
}

}  // namespace

void addEmphasisCommand(CLI::App& app) {
  auto* command = app.add_subcommand("emphasis", "Set a channel's transmitter pre- and post-emphasis in percent");
  auto options = std::make_shared<EmphasisOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  // The 0 to 100 range is checked while parsing, so runEmphasis never passes an out-of-range
  // percent to the board.
  command->add_option("--pre", options->prePercent, "Pre-emphasis in percent, 0 to 100")->check(CLI::Range(0, 100));
  command->add_option("--post", options->postPercent, "Post-emphasis in percent, 0 to 100")->check(CLI::Range(0, 100));
  addExample(*command, "kxbert emphasis 192.168.1.10 --channel 0 --pre 10 --post 25");
  command->callback([options] {
    // Nothing to set is a mistake on the command line, not a quiet no-op.
    if (!options->prePercent && !options->postPercent) throw CLI::RequiredError("--pre or --post");
    finishCommand(runEmphasis(*options));
  });
}

}  // namespace kxbert::tools
