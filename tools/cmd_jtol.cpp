// kxbert jtol ADDRESS --channel N: jitter tolerance. At each SJ frequency the
// largest SJ amplitude at which the channel's detector still meets a target
// BER, against a template (built in or a CSV), with the margin at each
// point; a table, CSV, JSON and a log-log picture.
//
// The channel's own generator adds the SJ and its detector counts, so the
// channel needs a signal looped or cabled back with pattern lock. Ctrl-C
// stops the run at the next check: the SJ is turned off and what was
// measured is printed as usual.
#include <KXBert_API.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_jtol.h"
#include "common.h"
#include "confidence.h"
#include "exports.h"
#include "frequency_plan.h"
#include "margins.h"
#include "output.h"
#include "plot.h"
#include "templates.h"

namespace kxbert::tools {
namespace {

// 130 is 128 plus SIGINT's signal number 2.
constexpr int kExitStopped = 130;  // as a shell reports a command ended by SIGINT
constexpr unsigned kDefaultPointsPerDecade = 5;
constexpr double kDefaultTargetBer = 1e-12;
constexpr double kDefaultConfidence = 0.95;
// Milliseconds waited after each SJ change before errors are counted.
constexpr int kDefaultSettleMs = 100;
// Passed to the engine as maxCode; with a fixed scale the stressor's reach is this code times the
// ps a code.
constexpr int kLargestSjCode = 4095;
// The PM frequency every board takes, and the wide-band modulator's.
constexpr double kPmLimitMHz = 100.0;
// The wide-band value is also the top of the --frequencies check; the board's real limit is found
// by pmFrequencyLimitHz.
constexpr double kWideBandPmLimitMHz = 500.0;

// psPerCode left empty means the board's SJ calibration is used; frequenciesHz left empty means
// the frequencies are planned from the template.
struct JtolOptions {
  std::string address;
  int channel = 0;
  std::string templateName = "cei";
  double targetBer = kDefaultTargetBer;
  double confidence = kDefaultConfidence;
  unsigned allowedErrors = 0;
  unsigned pointsPerDecade = kDefaultPointsPerDecade;
  std::vector<double> frequenciesHz;
  std::optional<double> psPerCode;
  int settleMs = kDefaultSettleMs;
  std::string csvFile;
  std::string plotFile;
  bool json = false;
};

// Set by the signal handler and read by the engine, which gets it by reference; the
// StopOnInterrupt constructor clears it, so a stop from an earlier run does not carry over.
std::atomic<bool> stopRequested{false};

// Only sets the flag: the engine notices it at its next check, and the run then ends in the usual
// way.
extern "C" void requestStop(int) { stopRequested.store(true); }

// SIGINT asks the run to stop instead of ending the program, for as long as
// the object lives.
class StopOnInterrupt {
 public:
  // The flag is cleared before the handler is installed, so a Ctrl-C that comes in right after
  // installation is not wiped out.
  StopOnInterrupt() {
    stopRequested.store(false);
    struct sigaction action {};
    action.sa_handler = requestStop;
    // The library's socket calls carry on: the run stops at its next check.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The old disposition is kept in previous_ so the destructor can put it back.
    sigaction(SIGINT, &action, &previous_);
  }
  // Once the object is gone, Ctrl-C again acts as it did before the run.
  ~StopOnInterrupt() { sigaction(SIGINT, &previous_, nullptr); }
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  struct sigaction previous_ {};
};

std::string hertz(double f) {
  if (f >= 1e6) return fmt::format("{:.4g} MHz", f / 1e6);
  if (f >= 1e3) return fmt::format("{:.4g} kHz", f / 1e3);
  return fmt::format("{:.4g} Hz", f);
}

// Below 90 s in seconds, below 5400 s (90 min) in minutes, and above that in hours: 5400 gives
// "1.5 h".
std::string duration(double seconds) {
  if (seconds < 90) return fmt::format("{:.0f} s", seconds);
  if (seconds < 5400) return fmt::format("{:.0f} min", seconds / 60);
  return fmt::format("{:.1f} h", seconds / 3600);
}

// The line on stderr while the run goes on, when stderr is a terminal.
class ProgressLine {
 public:
  // Decided once; with stderr redirected, show and clear do nothing, so no carriage returns end up
  // in a log.
  ProgressLine() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The leading \r goes back to the start of the line, and padding to width_ overwrites what is
  // left of a longer earlier line: after a 60-character line, a 50-character one is padded out to
  // 60.
  void show(const jtol::JtolProgress& p) {
    if (!terminal_) return;
    const std::string line =
        fmt::format("jtol {}/{}  {}  trying {:.3f} ps (code {})  about {} left", p.frequencyIndex + 1,
                    p.frequencyCount, hertz(p.frequencyHz), p.amplitudePs, p.code, duration(p.secondsLeft));
    fmt::print(stderr, "\r{:<{}}", line, width_);
    // width_ only grows, so every later line is padded to the widest one shown so far.
    width_ = std::max(width_, line.size());
    std::fflush(stderr);
  }
  // Blanks the line and leaves the cursor at its start; width_ 0 means nothing was ever shown. The
  // destructor calls it, so the line is gone before the results are printed.
  void clear() {
    if (!terminal_ || width_ == 0) return;
    fmt::print(stderr, "\r{:<{}}\r", "", width_);
    std::fflush(stderr);
    width_ = 0;
  }

 private:
  bool terminal_;
  std::size_t width_ = 0;
};

// The top of the PM frequency range: the board refuses a frequency above it.
double pmFrequencyLimitHz(std::uint32_t channel) {
  // Finds the range by asking the board to take 500 MHz: if it accepts, it has the wide-band
  // modulator, and otherwise the 100 MHz limit applies.
  return exports::APISetPMFrequency(kInstance, channel, kWideBandPmLimitMHz) != 0 ? kWideBandPmLimitMHz * 1e6
                                                                                  : kPmLimitMHz * 1e6;
}

// The empty string after the switch is reached only for a value outside the enumeration.
const char* verdictWord(jtol::PointVerdict verdict) {
  switch (verdict) {
    case jtol::PointVerdict::Pass: return "pass";
    case jtol::PointVerdict::Fail: return "FAIL";
    case jtol::PointVerdict::NotJudged: return "not judged";
  }
  return "";
}

// "> x" for a point beyond the stressor's range: the tolerance is above it.
std::string boundFigure(const jtol::JtolPoint& point, double value, int decimals) {
  // The nested precision takes decimals as an argument: a beyond-range point with value 0.5 and
  // decimals 4 gives "> 0.5000".
  return fmt::format("{}{:.{}f}", point.beyondRange ? "> " : "", value, decimals);
}

// The header's column widths match the row format; the template column is never a bound, so it is
// printed as a plain number.
void printTable(const std::vector<jtol::JtolPoint>& points) {
  fmt::print("\n{:>12}  {:>14}  {:>12}  {:>11}  {:>10}  {}\n", "frequency", "tolerance UI", "tolerance ps",
             "template UI", "margin", "result");
  for (const auto& p : points) {
    fmt::print("{:>12}  {:>14}  {:>12}  {:>11.4f}  {:>10}  {}\n", hertz(p.frequencyHz), boundFigure(p, p.toleranceUi, 4),
               boundFigure(p, p.tolerancePs, 3), p.templateUi, boundFigure(p, jtol::marginOf(p), 2),
               verdictWord(jtol::verdictOf(p)));
  }
}

std::string statusWord(jtol::JtolOutcome::Status status) {
  switch (status) {
    case jtol::JtolOutcome::Status::Complete: return "complete";
    case jtol::JtolOutcome::Status::Stopped: return "stopped";
    case jtol::JtolOutcome::Status::NoLock: return "no pattern lock";
    case jtol::JtolOutcome::Status::FailsWithoutSj: return "fails without SJ";
    case jtol::JtolOutcome::Status::BoardStopped: return "board stopped answering";
    case jtol::JtolOutcome::Status::NoScale: return "no SJ scale";
  }
  return "";
}

// The run as one JSON document, printed whatever the verdict: a failing
// template is a result too.
void printJson(const JtolOptions& options, std::uint32_t boardId, double lineRate, double psPerCode,
               const std::string& templateName, const jtol::JtolOutcome& outcome) {
  const bool complete = outcome.status == jtol::JtolOutcome::Status::Complete;
  nlohmann::json points = nlohmann::json::array();
  for (const auto& p : outcome.points) {
    points.push_back({{"frequency_hz", p.frequencyHz},
                      {"tolerance_ui", p.toleranceUi},
                      {"tolerance_ps", p.tolerancePs},
                      {"code", p.code},
                      {"template_ui", p.templateUi},
                      {"margin", jtol::marginOf(p)},
                      {"beyond_range", p.beyondRange},
                      {"verdict", verdictWord(jtol::verdictOf(p))}});
  }
  // The caller passes psPerCode 0 for a calibrated run, so sj_ps_per_code and sj_range_ps come out
  // null. With 0.1 ps a code the range is 0.1 × 4095 = 409.5 ps.
  const nlohmann::json document = {
      {"board_id", boardId},
      {"channel", options.channel},
      {"line_rate_gbps", lineRate},
      {"target_ber", options.targetBer},
      {"confidence", options.confidence},
      {"allowed_errors", options.allowedErrors},
      {"template", templateName},
      {"sj_ps_per_code", psPerCode > 0 ? nlohmann::json(psPerCode) : nlohmann::json()},
      {"sj_range_ps", psPerCode > 0 ? nlohmann::json(psPerCode * kLargestSjCode) : nlohmann::json()},
      {"status", statusWord(outcome.status)},
      {"passes", complete && jtol::runPasses(outcome.points)},
      {"points", points}};
  fmt::print("{}\n", document.dump(2));
}

// errno is cleared before the open so the message reports this attempt and not an older error.
// Checking the stream after close() also catches writes that failed only when the file was
// flushed.
bool writeCsv(const std::string& path, const std::vector<jtol::JtolPoint>& points) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    fmt::print(stderr, "kxbert: cannot write {}: {}\n", path, std::strerror(errno));
    return false;
  }
  out << "frequency_hz,tolerance_ui,tolerance_ps,template_ui,margin,beyond_range\n";
  for (const auto& p : points) {
    // With 10 significant digits a whole-Hz frequency such as 500000000 is written exactly.
    out << fmt::format("{:.10g},{:.6g},{:.6g},{:.6g},{:.6g},{}\n", p.frequencyHz, p.toleranceUi, p.tolerancePs,
                       p.templateUi, jtol::marginOf(p), p.beyondRange ? 1 : 0);
  }
  out.close();
  if (out) return true;
  fmt::print(stderr, "kxbert: cannot write {}\n", path);
  return false;
}

// The picture's extent: every point and the stressor's top, with room around.
struct JtolPlotExtent {
  double lowestHz = 1;
  double highestHz = 10;
  double lowestUi = 0.01;
  double highestUi = 10;
};

// Returns nothing when the frame script or any quoted file name or title cannot be produced. The
// axes are padded by a factor of 1.5 in frequency and 2 in amplitude. The dashed line marks the
// stressor range, with its label placed just above it (×1.12). The doubled braces are fmt escapes
// that produce gnuplot's 10^{%L}.
std::optional<std::string> jtolPlotScript(const PlotFrame& frame, const std::string& measured,
                                          const std::string& beyond, const std::string& templateFile,
                                          double rangeUi, const std::string& templateName,
                                          const JtolPlotExtent& extent) {
  const auto header = frameScript(frame);
  const auto measuredFile = gnuplotString(measured);
  const auto beyondFile = gnuplotString(beyond);
  const auto templatePath = gnuplotString(templateFile);
  const auto templateTitle = gnuplotString("template " + templateName);
  if (!header || !measuredFile || !beyondFile || !templatePath || !templateTitle) return std::nullopt;
  return fmt::format(
      "{}"
      "set grid xtics mxtics ytics mytics\n"
      "set logscale xy\n"
      "set format x '10^{{%L}}'\n"
      "set xlabel 'SJ frequency (Hz)'\n"
      "set ylabel 'SJ amplitude (UI peak-to-peak)'\n"
      "set key top right box opaque\n"
      "set xrange [{:.6g}:{:.6g}]\n"
      "set yrange [{:.6g}:{:.6g}]\n"
      "set arrow from graph 0, first {:.6g} to graph 1, first {:.6g} nohead dashtype 2 lc rgb 'gray40'\n"
      "set label 'stressor range {:.3g} UI' at graph 0.01, first {:.6g} textcolor rgb 'gray40'\n"
      "plot {} using 1:2 with lines linewidth 2 lc rgb '#c0392b' title {}, \\\n"
      "     {} using 1:2 with linespoints pointtype 7 pointsize 1 lc rgb '#1f5fa8' title 'measured tolerance', \\\n"
      "     {} using 1:2 with points pointtype 9 pointsize 1.5 lc rgb '#1f5fa8' title 'beyond the stressor range'\n",
      *header, extent.lowestHz / 1.5, extent.highestHz * 1.5, extent.lowestUi / 2,
      extent.highestUi * 2, rangeUi, rangeUi, rangeUi, rangeUi * 1.12, *templatePath, *templateTitle,
      *measuredFile, *beyondFile);
}

// Beyond-range points are drawn at the stressor range, which is only a lower bound for them.
// Measured points are drawn only when their tolerance is above zero, because a log axis cannot
// show zero. A point that is neither is left out.
bool drawJtol(const JtolOptions& options, const std::vector<jtol::JtolPoint>& points,
              const jtol::JtolTemplate& jtolTemplate, double rangeUi, std::uint32_t boardId, double lineRate,
              const std::vector<double>& plannedHz) {
  const auto workspace = openPlotWorkspace(options.plotFile);
  if (!workspace) return false;
  std::vector<std::vector<double>> measured;
  std::vector<std::vector<double>> beyond;
  for (const auto& p : points) {
    if (p.beyondRange) {
      beyond.push_back({p.frequencyHz, rangeUi});
    } else if (p.toleranceUi > 0) {
      measured.push_back({p.frequencyHz, p.toleranceUi});
    }
  }
  // The template over the frequencies asked for, with its own breakpoints.
  std::vector<double> templateHz = plannedHz;
  for (const auto& b : jtolTemplate.points) templateHz.push_back(b.frequencyHz);
  std::sort(templateHz.begin(), templateHz.end());
  std::vector<std::vector<double>> templateRows;
  for (const double f : templateHz) {
    if (f >= plannedHz.front() && f <= plannedHz.back()) templateRows.push_back({f, jtolTemplate.amplitudeUiAt(f)});
  }
  // Both amplitude bounds start at the stressor range, so its dashed line is always in view; the
  // measured and template values can only widen them.
  JtolPlotExtent extent{plannedHz.front(), plannedHz.back(), rangeUi, rangeUi};
  for (const auto& rows : {measured, templateRows}) {
    for (const auto& row : rows) {
      extent.lowestUi = std::min(extent.lowestUi, row[1]);
      extent.highestUi = std::max(extent.highestUi, row[1]);
    }
  }
  const auto measuredFile = workspace->writeRows("measured.dat", measured);
  const auto beyondFile = workspace->writeRows("beyond.dat", beyond);
  const auto templateFile = workspace->writeRows("template.dat", templateRows);
  if (!measuredFile || !beyondFile || !templateFile) return drawPlot(*workspace, std::nullopt, options.plotFile);
  const PlotFrame frame{options.plotFile, *plotFormatOf(options.plotFile),
                        plotTitle("jitter tolerance", boardId, options.channel, lineRate)};
  return drawPlot(*workspace,
                  jtolPlotScript(frame, *measuredFile, *beyondFile, *templateFile, rangeUi, jtolTemplate.name, extent),
                  options.plotFile);
}

// The checks run in order (board, channel, line rate, pattern lock, template, frequencies), and a
// failure at any of them returns before any SJ is applied.
int runJtol(const JtolOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (!channelOnBoard(options.channel, boardId)) return 1;
  const auto channel = static_cast<std::uint32_t>(options.channel);
  if (!lineRateKnownOrSay(options.channel, boardId)) return 1;
  const double lineRate = channelLineRateGbps(options.channel);
  if (!patternLockedOrSay(options.channel, boardId)) return 1;
  std::string error;
  const auto jtolTemplate = jtol::loadTemplate(options.templateName, lineRate, &error);
  if (!jtolTemplate) {
    fmt::print(stderr, "kxbert: {}\n", error);
    return 1;
  }
  // The limit is probed before the plan is built, so the plan can run right up to what this board
  // accepts.
  const double pmLimitHz = pmFrequencyLimitHz(channel);
  // The board's PM frequency register holds whole Hz.
  std::vector<double> frequencies;
  // For example, 33333.7 Hz becomes 33334 Hz.
  for (const double f : options.frequenciesHz) frequencies.push_back(std::round(f));
  if (frequencies.empty()) {
    // Without --frequencies, the frequencies come from the template, between 1 Hz and the board's
    // limit.
    frequencies = jtol::frequencyPlan(*jtolTemplate, options.pointsPerDecade, {1.0, pmLimitHz});
  }
  for (const double f : frequencies) {
    // --frequencies accepts up to 500 MHz, so on a 100 MHz board a value can still be too high and
    // is caught here.
    if (f > pmLimitHz) {
      fmt::print(stderr, "kxbert: {} Hz is above the board's PM frequency range (up to {:g} MHz)\n", f,
                 pmLimitHz / 1e6);
      return 1;
    }
  }
  // Reached only when the plan itself came out empty.
  if (frequencies.empty()) {
    fmt::print(stderr, "kxbert: the template {} has no frequency inside the board's PM range\n", jtolTemplate->name);
    return 1;
  }

  jtol::JtolSettings settings;
  settings.instance = kInstance;
  settings.channel = channel;
  settings.lineRateGbps = lineRate;
  settings.targetBer = options.targetBer;
  settings.confidence = options.confidence;
  settings.allowedErrors = options.allowedErrors;
  settings.psPerCode = options.psPerCode.value_or(0);  // 0: the board's SJ calibration
  settings.maxCode = kLargestSjCode;
  settings.settle = std::chrono::milliseconds(options.settleMs);
  // The unit interval in ps is 1000 divided by the rate in Gb/s: 25 Gb/s gives 40 ps.
  const double unitIntervalPs = 1000.0 / lineRate;
  // Through a calibration the range depends on the frequency's band: the
  // points beyond it carry it.
  const auto rangeUiOf = [&](const std::vector<jtol::JtolPoint>& points) {
    // With a fixed scale: 4095 × 0.01 ps / 40 ps ≈ 1.024 UI. Under calibration psPerCode is 0, so
    // the range is the largest tolerance among the beyond-range points, or 0 if there are none.
    double range = kLargestSjCode * settings.psPerCode / unitIntervalPs;
    for (const auto& p : points) {
      if (p.beyondRange) range = std::max(range, p.toleranceUi);
    }
    return range;
  };

  jtol::JtolOutcome outcome;
  {
    const StopOnInterrupt interrupt;
    ProgressLine progress;
    jtol::BoardJtol engine(settings, stopRequested, [&](const jtol::JtolProgress& p) { progress.show(p); });
    outcome = engine.run(frequencies, *jtolTemplate);
  }
  const bool complete = outcome.status == jtol::JtolOutcome::Status::Complete;
  // A stopped or failed run never passes, whatever its points show.
  const bool passes = complete && jtol::runPasses(outcome.points);
  const double rangeUi = rangeUiOf(outcome.points);

  if (options.json) {
    // Passing 0 for a calibrated run makes the JSON show no single ps scale.
    printJson(options, boardId, lineRate, outcome.calibrated ? 0 : settings.psPerCode, jtolTemplate->name, outcome);
  } else {
    printField("board id", fmt::format("{}", boardId));
    printField("channel", fmt::format("{}", options.channel));
    printField("line rate", fmt::format("{:g} Gb/s (unit interval {:.3f} ps)", lineRate, unitIntervalPs));
    // The bit count is how many bits one dwell has to count to show the target BER at this
    // confidence with this many errors allowed.
    printField("target BER", fmt::format("{:.0e} at {:g} % confidence, {} errors allowed ({:.3g} bits a dwell)",
                                         options.targetBer, options.confidence * 100, options.allowedErrors,
                                         jtol::bitsForConfidence(options.targetBer, options.confidence,
                                                                 options.allowedErrors)));
    printField("template", jtolTemplate->name);
    // Under calibration the ps reach depends on the frequency band, so only the code range is
    // stated.
    if (outcome.calibrated) {
      printField("SJ range", fmt::format("codes 0 to {}, in ps through the board's SJ calibration", kLargestSjCode));
    } else {
      printField("SJ range", fmt::format("{:.3f} ps ({:.4f} UI), {:g} ps a code", rangeUi * unitIntervalPs, rangeUi,
                                         settings.psPerCode));
    }
    if (!outcome.points.empty()) printTable(outcome.points);
    fmt::print("\n");
    if (complete) {
      printField("result", passes ? "pass: every measured point at or above the template"
                                  : "FAIL: a measured point lies below the template");
    } else {
      // For example, "stopped: 3 of 10 frequencies measured (…)".
      printField("result", fmt::format("{}: {} of {} frequencies measured{}", statusWord(outcome.status),
                                       outcome.points.size(), frequencies.size(),
                                       outcome.problem.empty() ? "" : " (" + outcome.problem + ")"));
    }
  }
  std::fflush(stdout);
  // A stop asked for by the user is not an error, so only the other unfinished outcomes that carry
  // a problem are reported on stderr.
  if (!complete && outcome.status != jtol::JtolOutcome::Status::Stopped && !outcome.problem.empty()) {
    fmt::print(stderr, "kxbert: board {} channel {}: {}\n", boardId, options.channel, outcome.problem);
  }

  bool written = true;
  // The CSV is written even for an unfinished run, and "&& written" keeps any earlier failure.
  if (!options.csvFile.empty()) written = writeCsv(options.csvFile, outcome.points) && written;
  // With no point measured, no picture is drawn.
  if (!options.plotFile.empty() && !outcome.points.empty()) {
    written = drawJtol(options, outcome.points, *jtolTemplate, rangeUi, boardId, lineRate, frequencies) && written;
  }
  // A stopped run always exits with 130, whether or not the files were written.
  if (outcome.status == jtol::JtolOutcome::Status::Stopped) return kExitStopped;
  // Exit 0 needs a complete run where every point passes and every file was written.
  return passes && written ? 0 : 1;
}

}  // namespace

void addJtolCommand(CLI::App& app) {
  auto* command = app.add_subcommand(
      "jtol", "Jitter tolerance: the largest SJ the channel's detector tolerates at a target BER, per frequency");
  auto options = std::make_shared<JtolOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel)->required();
  command->add_option("--template", options->templateName,
                      "Template: cei, sas, oc48, or a CSV file of frequency_hz,amplitude_ui")
      ->capture_default_str();
  command->add_option("--ber", options->targetBer, "Target BER")
      ->check(CLI::Range(1e-18, 1e-3))
      ->capture_default_str();
  command->add_option("--confidence", options->confidence, "Confidence that the BER is at or below the target")
      ->check(CLI::Range(0.5, 0.999999))
      ->capture_default_str();
  command->add_option("--allowed-errors", options->allowedErrors, "Errors a passing dwell may show")
      ->check(CLI::Range(0u, 1000u))
      ->capture_default_str();
  command->add_option("--points-per-decade", options->pointsPerDecade, "Frequencies a decade besides the template's")
      ->check(CLI::Range(1u, 50u))
      ->capture_default_str();
  // The values are split at commas and checked against the wide-band limit only; the limit of this
  // board is checked when the command runs.
  command->add_option("--frequencies", options->frequenciesHz, "SJ frequencies in Hz instead: F1,F2,...")
      ->delimiter(',')
      ->check(CLI::Range(1.0, kWideBandPmLimitMHz * 1e6));
  // Left unset, the optional stays empty and the board's SJ calibration gives the scale.
  command->add_option("--sj-ps-per-code", options->psPerCode,
                      "Scale of the SJ amplitude code: ps peak-to-peak a code (default: the board's SJ calibration)")
      ->check(CLI::Range(1e-6, 1e3));
  command->add_option("--settle-ms", options->settleMs, "Wait after each SJ change before counting (ms)")
      ->check(CLI::Range(0, 60000))
      ->capture_default_str();
  command->add_option("--csv", options->csvFile, "Write the points to a CSV file");
  addPlotOption(*command, options->plotFile);
  // This flag belongs to jtol and replaces the table, the header fields and the result line with
  // one JSON document.
  command->add_flag("--json", options->json, "Print the points as JSON instead of the table");
  addExample(*command, "kxbert jtol 192.168.1.10 --channel 0 --template sas --ber 1e-6");
  command->callback([options] { finishCommand(runJtol(*options)); });
}

}  // namespace kxbert::tools
