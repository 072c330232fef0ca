// kxbert stress ADDRESS --channel N [--sj-mhz F --sj CODE] [--pm-rj CODE]
// [--am-rj CODE] [--buj CODE] [--off]: a channel's jitter and noise
// stressors, with the amplitude codes the board's stressors take (0 to 4095).
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "exports.h"
#include "output.h"

namespace kxbert::tools {
namespace {

// A double, for the CLI::Range checks on the double-valued codes; --buj casts it to int for its
// own range.
constexpr double kLargestCode = 4095;
// The phase modulators reach 107.3 MHz on the wide-band boards (40 MHz on
// the others, which the library refuses beyond that).
constexpr double kLargestSjMHz = 107.3;
// BUJ amplitudes are set in the board's first frequency band.
constexpr std::uint32_t kBujBand = 0;

// An option left unset adds no step. sjMHz is present exactly when sjCode is, because
// addStressCommand makes each need the other.
struct StressOptions {
  std::string address;
  int channel = 0;
  std::optional<double> sjMHz;
  std::optional<double> sjCode;
  std::optional<double> pmRjCode;
  std::optional<double> amRjCode;
  std::optional<int> bujCode;
  bool off = false;
};

// One register step of the command: what it sets, for the refusal message.
struct Step {
  std::string what;
  std::function<std::uint32_t()> apply;
};

// Builds the ordered calls without touching the board. runStress runs them in order and stops at
// the first refusal, so the steps before it stay applied.
std::vector<Step> stepsOf(const StressOptions& options) {
  const auto c = static_cast<std::uint32_t>(options.channel);
  const auto signedChannel = static_cast<std::int32_t>(options.channel);
  std::vector<Step> steps;
  if (options.off) {
    // Switching SJ or AM off leaves their amplitudes stored, and a restore
    // replays stored amplitudes (SJ comes back on with its own): an amplitude
    // of 0 is what keeps them off. Switching PM RJ off stores 0 itself.
    steps.push_back({"an SJ code of 0", [=] { return exports::APIPMSJAmplitude(kInstance, c, 0); }});
    // SJ's amplitude is set to 0 first and SJ is switched off after it; AM is handled the same way
    // just below.
    steps.push_back({"switching SJ off", [=] { return exports::APIPMEnable(kInstance, c, 0); }});
    steps.push_back({"an AM RJ code of 0", [=] { return exports::APIAMRJAmplitude(kInstance, c, 0); }});
    steps.push_back({"switching PM RJ off", [=] { return exports::APIPMRJEnable(kInstance, c, 0); }});
    steps.push_back({"switching AM off", [=] { return exports::APIAMEnable(kInstance, c, 0); }});
    steps.push_back({"switching BUJ off", [=] { return exports::APIEnableBUJ(kInstance, c, 0); }});
    // The shared stressor switch goes off last, after each stressor has been switched off on its
    // own.
    steps.push_back(
        {"switching the stressors off", [=] { return exports::APIEnableSJRJBUJ(kInstance, signedChannel, 0); }});
    return steps;
  }
  // The shared switch is turned on for SJ, PM RJ or BUJ, but not for AM RJ alone, and it comes
  // before every other step.
  const bool jitter = options.sjCode || options.pmRjCode || options.bujCode;
  if (jitter) {
    steps.push_back(
        {"switching the stressors on", [=] { return exports::APIEnableSJRJBUJ(kInstance, signedChannel, 1); }});
  }
  if (options.sjCode) {
    // The needs() pair in addStressCommand means sjMHz is always set alongside sjCode.
    const double mhz = *options.sjMHz;
    const double code = *options.sjCode;
    // Frequency comes first, then amplitude, and the enable comes last.
    steps.push_back({fmt::format("SJ at {} MHz", mhz), [=] { return exports::APISetPMFrequency(kInstance, c, mhz); }});
    steps.push_back(
        {fmt::format("an SJ code of {}", code), [=] { return exports::APIPMSJAmplitude(kInstance, c, code); }});
    // Enabling brings back the amplitude just stored.
    steps.push_back({"switching SJ on", [=] { return exports::APIPMEnable(kInstance, c, 1); }});
  }
  if (options.pmRjCode) {
    const double code = *options.pmRjCode;
    // Enabling starts from no amplitude, so the amplitude follows it.
    steps.push_back({"switching PM RJ on", [=] { return exports::APIPMRJEnable(kInstance, c, 1); }});
    steps.push_back(
        {fmt::format("a PM RJ code of {}", code), [=] { return exports::APIPMRJAmplitude(kInstance, c, code); }});
  }
  if (options.amRjCode) {
    const double code = *options.amRjCode;
    // AM's amplitude is written before AM is switched on.
    steps.push_back(
        {fmt::format("an AM RJ code of {}", code), [=] { return exports::APIAMRJAmplitude(kInstance, c, code); }});
    steps.push_back({"switching AM on", [=] { return exports::APIAMEnable(kInstance, c, 1); }});
  }
  if (options.bujCode) {
    const int code = *options.bujCode;
    // BUJ's amplitude is written in band kBujBand, and BUJ is switched on after it.
    steps.push_back({fmt::format("a BUJ code of {}", code),
                     [=] { return exports::APISetBUJamplitude(kInstance, c, code, kBujBand); }});
    steps.push_back({"switching BUJ on", [=] { return exports::APIEnableBUJ(kInstance, c, 1); }});
  }
  return steps;
}

// Runs only after every step has been accepted, so what it reports is what the board took. --off
// reports a single field.
void reportSettings(std::uint32_t boardId, const StressOptions& options) {
  reportBoard(boardId, options.channel);
  if (options.off) {
    report("stressors", "off", "stressors_off", true);
    return;
  }
  if (options.sjCode) {
    report("SJ", fmt::format("{} MHz, code {}", *options.sjMHz, *options.sjCode), "sj_frequency_mhz", *options.sjMHz);
    // report gives the SJ line a single JSON member, the frequency, so the code is added as a
    // member of its own.
    if (jsonOutput()) jsonDocument()["sj_code"] = *options.sjCode;
  }
  if (options.pmRjCode) report("PM RJ", fmt::format("code {}", *options.pmRjCode), "pm_rj_code", *options.pmRjCode);
  if (options.amRjCode) report("AM RJ", fmt::format("code {}", *options.amRjCode), "am_rj_code", *options.amRjCode);
  if (options.bujCode) report("BUJ", fmt::format("code {}", *options.bujCode), "buj_code", *options.bujCode);
}

int runStress(const StressOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  // channelOnBoard has already printed the board's channel range.
  if (!channelOnBoard(options.channel, boardId)) return 1;

  for (const Step& step : stepsOf(options)) {
    if (step.apply() == 0) {
      // For example: "channel 0 refused an SJ code of 400", followed by the library's reason.
      reportFailure(boardId, fmt::format("channel {} refused {}", options.channel, step.what), "the board refused it");
      return 1;
    }
  }
  reportSettings(boardId, options);
  return 0;
}

}  // namespace

void addStressCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "stress", "Set a channel's stressors: SJ, PM random jitter, AM random noise and BUJ (codes 0 to 4095)");
  auto options = std::make_shared<StressOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  // One range shared by the three options whose codes are doubles.
  const auto code = CLI::Range(0.0, kLargestCode);
  auto* sjMHz = command->add_option("--sj-mhz", options->sjMHz, "SJ frequency in MHz (with --sj)")
                    ->check(CLI::Range(0.0, kLargestSjMHz));
  auto* sj = command->add_option("--sj", options->sjCode, "SJ amplitude code (with --sj-mhz)")->check(code);
  // Each of the pair needs the other, so SJ is always given with both a frequency and a code.
  sj->needs(sjMHz);
  sjMHz->needs(sj);
  auto* pmRj = command->add_option("--pm-rj", options->pmRjCode, "Random jitter amplitude code of the phase modulator")
                   ->check(code);
  auto* amRj =
      command->add_option("--am-rj", options->amRjCode, "Random noise amplitude code of the amplitude modulator")
          ->check(code);
  auto* buj = command->add_option("--buj", options->bujCode, "Bounded uncorrelated jitter amplitude code")
                  ->check(CLI::Range(0, static_cast<int>(kLargestCode)));
  auto* off = command->add_flag("--off", options->off, "Switch every stressor of the channel off");
  // --off cannot be combined with any setting; --sj-mhz is excluded separately below.
  for (auto* setting : {sj, pmRj, amRj, buj}) off->excludes(setting);
  sjMHz->excludes(off);
  addExample(*command, "kxbert stress 192.168.1.10 --channel 0 --sj-mhz 10 --sj 400 --pm-rj 500");
  command->callback([options] {
    // A run that sets nothing is refused before any connection is made.
    if (!options->off && !options->sjCode && !options->pmRjCode && !options->amRjCode && !options->bujCode) {
      throw CLI::RequiredError("--sj-mhz with --sj, --pm-rj, --am-rj, --buj or --off");
    }
    finishCommand(runStress(*options));
  });
}

}  // namespace kxbert::tools
