// kxbert sample ADDRESS --channel N --ps T --mv V: the detector's sampling
// point, as a phase in ps from the start of the unit interval and a threshold
// offset in mV from the eye's centre (threshold row 128).
#include <KXBert_API.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "board_facts.h"
#include "common.h"
#include "output.h"
#include "sampling_point.h"

namespace kxbert::tools {
namespace {

// Every field is set by a required option. The phase is a whole number of ps and the offset a
// whole number of mV.
struct SampleOptions {
  std::string address;
  int channel = 0;
  std::int32_t phasePs = 0;
  std::int32_t offsetMv = 0;
};

// Converts ps and mV into a phase-step index and a threshold row, checks both ranges, writes the
// point, and reports the values asked for together with the step and row used.
int runSample(const SampleOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;

  // The export takes an absolute threshold (row 0 at its bottom); the tool's
  // offset counts from the centre row, in the library's own steps.
  const double phaseStepPs = phaseStepPsOf(options.channel);
  // `!(x > 0)` also rejects a NaN step, not just zero or negative ones.
  if (!(phaseStepPs > 0)) {
    reportFailure(boardId, fmt::format("channel {} has no line rate, so no phase step", options.channel),
                  "set one with kxbert rate");
    return 1;
  }
  const int stepsPerUnitInterval = modelFacts(static_cast<std::int32_t>(boardId)).phaseStepsPerUnitInterval;
  // Used only for the range message. For example, a 1.5 ps step with 64 steps gives a 96 ps unit
  // interval.
  const double unitIntervalPs = phaseStepPs * stepsPerUnitInterval;
  // Truncation picks the step at or below the asked phase. The small epsilon keeps a quotient such
  // as 29.9999999999, caused by floating-point error, from dropping to step 29.
  const double phaseSteps = std::trunc(options.phasePs / phaseStepPs + 1e-9);
  // Negative phases are rejected here by their ps value. The upper bound excludes the step that
  // would start the next unit interval.
  if (options.phasePs < 0 || phaseSteps >= stepsPerUnitInterval) {
    fmt::print(stderr, "kxbert: --ps {}: the sampling phase lies from 0 to below {:.3f} ps (one unit interval)\n",
               options.phasePs, unitIntervalPs);
    return 1;
  }
  const double rowStepMv = thresholdStepMvOf(options.channel);
  // A zero offset needs no threshold step, since it always maps to the centre row.
  if (options.offsetMv != 0 && !(rowStepMv > 0)) {
    fmt::print(stderr,
               "kxbert: board {} channel {} has no threshold step yet (this model measures it with an eye scan: "
               "kxbert eye); only --mv 0 is possible\n",
               boardId, options.channel);
    return 1;
  }
  // Truncates toward zero. With a 3 mV row step, `--mv 10` gives 3 rows (9 mV) and `--mv -10`
  // gives -3 rows.
  const int rowOffset = options.offsetMv == 0 ? 0 : static_cast<int>(std::trunc(options.offsetMv / rowStepMv));
  const int row = kCentreThresholdRow + rowOffset;
  // The message shows the offsets reachable with this row step, from row 0 up to the last row.
  if (row < 0 || row > kLastThresholdRow) {
    fmt::print(stderr,
               "kxbert: --mv {}: the threshold offset lies from {:.3f} to {:.3f} mV ({:.4g} mV a row, rows 0 to {} "
               "with the centre at {})\n",
               options.offsetMv, -kCentreThresholdRow * rowStepMv, (kLastThresholdRow - kCentreThresholdRow) * rowStepMv,
               rowStepMv, kLastThresholdRow, kCentreThresholdRow);
    return 1;
  }
  // `phaseSteps` passed the range check, so it fits an `int` and lies below
  // `stepsPerUnitInterval`.
  const SamplingPoint point{static_cast<int>(phaseSteps), row};
  if (!writeSamplingPoint(options.channel, point)) {
    reportFailure(boardId,
                  fmt::format("channel {} did not take the sampling point {} ps, {} mV", options.channel,
                              options.phasePs, options.offsetMv),
                  "the board refused it");
    return 1;
  }
  reportBoard(boardId, options.channel);
  report("phase", fmt::format("{} ps", options.phasePs), "phase_ps", options.phasePs);
  report("offset", fmt::format("{} mV", options.offsetMv), "offset_mv", options.offsetMv);
  // The index that was written, which can correspond to slightly less than the asked ps because of
  // the truncation.
  report("phase step", fmt::format("{}", point.phaseStep), "phase_step", point.phaseStep);
  report("threshold row", fmt::format("{} (the centre is {})", point.thresholdRow, kCentreThresholdRow),
         "threshold_row", point.thresholdRow);
  return 0;
}

}  // namespace

void addSampleCommand(CLI::App& app) {
  auto* command = app.add_subcommand("sample", "Move a channel's sampling point (phase in ps, threshold in mV)");
  auto options = std::make_shared<SampleOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  command->add_option("--ps", options->phasePs, "Sampling phase in ps from the start of the unit interval")->required();
  command->add_option("--mv", options->offsetMv, "Threshold offset in mV from the eye's centre (threshold row 128), within the scan's rows")->required();
  addExample(*command, "kxbert sample 192.168.1.10 --channel 0 --ps 48 --mv 0");
  command->callback([options] { finishCommand(runSample(*options)); });
}

}  // namespace kxbert::tools
