// kxbert level ADDRESS --channel N MV: a channel's output amplitude.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common.h"
#include "exports.h"
#include "output.h"

namespace kxbert::tools {
namespace {

// Far beyond any board's driver; the library fits the rest to the model.
constexpr double kLargestLevelMv = 2000;

struct LevelOptions {
  std::string address;
  int channel = 0;
  double levelMv = 0;
};

// Connects to the board at the address and stops early, with kExitNoBoard when no board id comes
// back (id 0) or 1 when the channel is not on that board, before any level is written.
int runLevel(const LevelOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;

  // A zero return means the board refused the level; the value goes through in mV as the user
  // typed it.
  if (exports::APIOutputLevel(kInstance, static_cast<std::uint32_t>(options.channel), options.levelMv) == 0) {
    reportFailure(boardId,
                  fmt::format("channel {} did not take an output level of {} mV", options.channel, options.levelMv),
                  "the board refused it");
    return 1;
  }
  // Reached only after the board took the level, so the printed result matches the board.
  reportBoard(boardId, options.channel);
  report("output level", fmt::format("{} mV", options.levelMv), "output_level_mv", options.levelMv);
  return 0;
}

}  // namespace

void addLevelCommand(CLI::App& app) {
  auto* command = app.add_subcommand("level", "Set a channel's output amplitude in mV");
  // Held by shared_ptr so the options outlive this function; the callback's captured copy keeps
  // them alive until parsing fills them and the command runs.
  auto options = std::make_shared<LevelOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  // The range check rejects negative or oversized levels during parsing, so runLevel never sees
  // them.
  command->add_option("MV", options->levelMv, "Output amplitude in mV")
      ->required()
      ->check(CLI::Range(0.0, kLargestLevelMv));
  addExample(*command, "kxbert level 192.168.1.10 --channel 0 420");
  command->callback([options] { finishCommand(runLevel(*options)); });
}

}  // namespace kxbert::tools
