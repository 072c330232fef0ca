// kxbert ber ADDRESS: an instant bit-error ratio of every channel, with each
// channel's pattern lock.
#include <KXBert_API.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common.h"

namespace kxbert::tools {
namespace {

// The detector counts its gate in units of this many bits.
constexpr std::uint64_t kBitsPerGateUnit = 25000;
constexpr std::uint32_t kDefaultGate = 1000;
// The library forms gate x 25000 in 32 bits; a larger gate divides by a
// wrapped bit count.
constexpr std::uint32_t kLargestGate = 171798;
// The instant measurement fills one entry per channel, eight at most.
constexpr std::size_t kBerEntries = 8;

struct BerOptions {
  std::string address;
  std::optional<int> channel;
  std::uint32_t gate = kDefaultGate;
};

std::string describeLock(std::uint32_t channel) {
  // The verification word is nonzero while the detector holds pattern lock.
  return APIPRBSVerfication(kInstance, channel) != 0 ? "locked" : "no lock";
}

int runBer(const BerOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (options.channel && !channelOnBoard(*options.channel, boardId)) return 1;

  std::array<double, kBerEntries> ber{};
  if (APISetBERCounter(kInstance, options.gate) == 0 || APIDoInstantBER(kInstance, ber.data()) == 0) {
    fmt::print(stderr, "kxbert: board {} stopped answering during the measurement\n", boardId);
    return 1;
  }

  printField("board id", fmt::format("{}", boardId));
  printField("gate", fmt::format("{} ({} bits)", options.gate, options.gate * kBitsPerGateUnit));
  const int first = options.channel.value_or(0);
  const int last = options.channel ? *options.channel : connectedChannelCount() - 1;
  for (int c = first; c <= last; ++c) {
    const auto channel = static_cast<std::uint32_t>(c);
    printField(fmt::format("channel {}", c), fmt::format("{:.2e}  {}", ber[channel], describeLock(channel)));
  }
  return 0;
}

}  // namespace

void addBerCommand(CLI::App& app) {
  auto* command = app.add_subcommand("ber", "Measure an instant bit-error ratio and show each channel's pattern lock");
  auto options = std::make_shared<BerOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel);
  command->add_option("--gate", options->gate, fmt::format("Measurement gate, in units of {} bits", kBitsPerGateUnit))
      ->check(CLI::Range(std::uint32_t{1}, kLargestGate))
      ->capture_default_str();
  command->callback([options] { finishCommand(runBer(*options)); });
}

}  // namespace kxbert::tools
