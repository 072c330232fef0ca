// kxbert sample ADDRESS --channel N --ps T --mv V: the detector's sampling
// point, as a phase in ps and a threshold offset in mV.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common.h"
#include "output.h"

namespace kxbert::tools {
namespace {

struct SampleOptions {
  std::string address;
  int channel = 0;
  std::int32_t phasePs = 0;
  std::int32_t offsetMv = 0;
};

int runSample(const SampleOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;

  if (APIChangeBERPhaseAndOffset_pS_mV(kInstance, static_cast<std::uint32_t>(options.channel), options.phasePs,
                                       options.offsetMv) == 0) {
    reportFailure(boardId,
                  fmt::format("channel {} did not take the sampling point {} ps, {} mV", options.channel,
                              options.phasePs, options.offsetMv),
                  "the board refused it (no line rate, or a point outside the unit interval?)");
    return 1;
  }
  reportBoard(boardId, options.channel);
  report("phase", fmt::format("{} ps", options.phasePs), "phase_ps", options.phasePs);
  report("offset", fmt::format("{} mV", options.offsetMv), "offset_mv", options.offsetMv);
  return 0;
}

}  // namespace

void addSampleCommand(CLI::App& app) {
  auto* command = app.add_subcommand("sample", "Move a channel's sampling point (phase in ps, threshold in mV)");
  auto options = std::make_shared<SampleOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  command->add_option("--ps", options->phasePs, "Sampling phase in ps from the start of the unit interval")->required();
  command->add_option("--mv", options->offsetMv, "Threshold offset in mV from the eye's middle")->required();
  addExample(*command, "kxbert sample 192.168.1.10 --channel 0 --ps 48 --mv 0");
  command->callback([options] { finishCommand(runSample(*options)); });
}

}  // namespace kxbert::tools
