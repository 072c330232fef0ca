// kxbert fm ADDRESS [--mhz F] [--amplitude CODE] [--off]: frequency
// modulation of the board's clock, shared by every transmitter.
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

// Upper bound for --amplitude, checked by CLI11 before the command runs; the option's help text
// quotes the same 0 to 4095 range.
constexpr int kLargestCode = 4095;
// The FM word is in Hz in two 16-bit registers.
constexpr double kLargestFmMHz = 4294.967295;

// Filled in by CLI11 while parsing; an empty optional means the board's current setting for that
// value is left alone.
struct FmOptions {
  std::string address;
  std::optional<double> frequencyMHz;
  std::optional<int> amplitudeCode;
  bool off = false;
};

// Sends frequency, then amplitude, then the enable, and stops at the first refusal with exit 1, so
// a refused frequency leaves the amplitude and the enable untouched. The --off path only disables
// and never writes frequency or amplitude.
int runFm(const FmOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;

  if (options.off) {
    if (exports::APIEnable_DisableFM(kInstance, 0) == 0) {
      reportFailure(boardId, "did not switch frequency modulation off", "the board refused it");
      return 1;
    }
  } else {
    // The short-circuit means the board is written only when --mhz was given.
    if (options.frequencyMHz && exports::APISetFMFrequency(kInstance, *options.frequencyMHz) == 0) {
      reportFailure(boardId, fmt::format("refused an FM frequency of {} MHz", *options.frequencyMHz),
                    "the board refused it");
      return 1;
    }
    if (options.amplitudeCode && exports::APISetFMAmplitude(kInstance, *options.amplitudeCode) == 0) {
      reportFailure(boardId, fmt::format("refused an FM amplitude code of {}", *options.amplitudeCode),
                    "this board has no frequency modulation");
      return 1;
    }
    // Frequency modulation is switched on even when only one of frequency or amplitude was
    // changed.
    if (exports::APIEnable_DisableFM(kInstance, 1) == 0) {
      reportFailure(boardId, "did not switch frequency modulation on", "the board refused it");
      return 1;
    }
  }
  reportBoard(boardId);
  // The JSON value fm_on is the opposite of --off.
  report("FM", options.off ? "off" : "on", "fm_on", !options.off);
  if (options.frequencyMHz) {
    report("frequency", fmt::format("{} MHz", *options.frequencyMHz), "frequency_mhz", *options.frequencyMHz);
  }
  if (options.amplitudeCode) {
    report("amplitude", fmt::format("code {}", *options.amplitudeCode), "amplitude_code", *options.amplitudeCode);
  }
  return 0;
}

}  // namespace

// The shared_ptr is captured by the callback because parsing, and so the callback, happens after
// this function has returned.
void addFmCommand(CLI::App& app) {
  auto* command = app.add_subcommand("fm", "Set frequency modulation of the board's clock (every channel)");
  auto options = std::make_shared<FmOptions>();
  addBoardAddressArgument(*command, options->address);
  auto* frequency = command->add_option("--mhz", options->frequencyMHz, "Modulation frequency in MHz")
                        ->check(CLI::Range(0.0, kLargestFmMHz));
  auto* amplitude = command->add_option("--amplitude", options->amplitudeCode, "Deviation code, 0 to 4095")
                        ->check(CLI::Range(0, kLargestCode));
  auto* off = command->add_flag("--off", options->off, "Switch frequency modulation off");
  // CLI11 rejects --off together with --mhz or --amplitude while parsing, so runFm never sees
  // both.
  off->excludes(frequency);
  off->excludes(amplitude);
  addExample(*command, "kxbert fm 192.168.1.10 --mhz 0.033 --amplitude 50");
  command->callback([options] {
    // Each option is optional on its own, but with none of them the command would have nothing to
    // do.
    if (!options->off && !options->frequencyMHz && !options->amplitudeCode) {
      throw CLI::RequiredError("--mhz, --amplitude or --off");
    }
    finishCommand(runFm(*options));
  });
}

}  // namespace kxbert::tools
