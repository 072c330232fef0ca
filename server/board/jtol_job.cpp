/*
 * Turns a jitter-tolerance request body into a JtolRequest, then runs the jitter-tolerance engine
 * on one channel and shapes its outcome into JSON points plus CSV. parseJtolRequest checks and
 * fills only the keys present in the body and leaves the defaults otherwise. jitterTolerance reads
 * the channel's line rate, loads the template for that rate, picks the frequencies and runs the
 * engine. Meanwhile a second thread turns the server's cancel into the engine's stop flag.
 */
#include "board/jtol_job.h"

#include <KXBert_API.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "board_jtol.h"
#include "frequency_plan.h"
#include "margins.h"
#include "templates.h"

namespace kxbertd::ops {

namespace {

// The largest SJ amplitude code the engine may step to, handed over as maxCode.
constexpr int largestSjCode = 4095;
// The PM frequencies every model takes (the wide-band boards go further).
constexpr double pmLimitHz = 40e6;
// How often the watcher checks the server's cancel, so a cancel reaches the engine within about
// this period.
constexpr auto cancelPoll = std::chrono::milliseconds(50);

// Gives the result's status field its word; the fallback covers a value outside the listed
// statuses.
const char* statusWord(kxbert::jtol::JtolOutcome::Status status) {
  using Status = kxbert::jtol::JtolOutcome::Status;
  switch (status) {
    case Status::Complete: return "complete";
    case Status::Stopped: return "stopped";
    case Status::NoLock: return "no lock";
    case Status::FailsWithoutSj: return "fails without SJ";
    case Status::BoardStopped: return "board stopped";
    case Status::NoScale: return "no SJ scale";
  }
  return "unknown";
}

}  // namespace

// Every key is optional. A present key of the wrong type or out of range refuses the request at
// that key, and fields filled before it stay set in request.
Result parseJtolRequest(const nlohmann::json& body, JtolRequest& request) {
  if (const auto t = body.find("template"); t != body.end()) {
    if (!t->is_string()) return Result::refused(Refusal::illegalValue, "template must be a name");
    request.templateName = t->get<std::string>();
    // A built-in template by name only: no client makes the server read a file.
    bool builtIn = false;
    // The name must match one of the built-in template names; a match anywhere in the list is
    // enough.
    for (const std::string& name : kxbert::jtol::templateNames(kxbert::jtol::builtInTemplateText()))
      builtIn = builtIn || name == request.templateName;
    if (!builtIn) return Result::refused(Refusal::illegalValue, "no built-in template " + request.templateName);
  }
  if (const auto b = body.find("target_ber"); b != body.end()) {
    // The range is written negated, so any value that fails both comparisons is refused too.
    if (!b->is_number() || !(b->get<double>() >= 1e-15 && b->get<double>() <= 1e-3))
      return Result::refused(Refusal::outOfRange, "target_ber beyond 1e-15 to 1e-3");
    request.targetBer = b->get<double>();
  }
  if (const auto s = body.find("sj_ps_per_code"); s != body.end()) {
    if (!s->is_number() || !(s->get<double>() > 0 && s->get<double>() < 100))
      return Result::refused(Refusal::outOfRange, "sj_ps_per_code beyond 0 to 100");
    request.psPerCode = s->get<double>();
  }
  if (const auto f = body.find("frequencies_hz"); f != body.end()) {
    // Up to 64 frequencies, kept in the order given, duplicates included; an empty list leaves the
    // template's plan to be used.
    if (!f->is_array() || f->size() > 64) return Result::refused(Refusal::illegalValue, "frequencies_hz must be a list of at most 64");
    for (const auto& value : *f) {
      if (!value.is_number() || !(value.get<double>() >= 1 && value.get<double>() <= pmLimitHz))
        return Result::refused(Refusal::outOfRange, "a frequency beyond 1 Hz to 40 MHz");
      // Rounded to whole hertz, so 1234.6 becomes 1235.
      request.frequenciesHz.push_back(std::round(value.get<double>()));
    }
  }
  return Result::done({});
}

Result jitterTolerance(BoardAccess& board, int channel, const JtolRequest& request, const Progress& progress) {
  // Channels run from 0 to the channelCount read at connect, minus one.
  if (channel < 0 || channel >= board.identity.channelCount)
    return Result::refused(Refusal::noSuchChannel, "no channel " + std::to_string(channel));
  const auto c = static_cast<std::uint32_t>(channel);
  double lineRate = 0;
  // A failed read or a rate of zero or below refuses the job, since the template is loaded for
  // this rate.
  if (APIMonitor(board.instance, static_cast<std::uint8_t>(channel), 1, &lineRate) == 0 || !(lineRate > 0))
    return Result::refused(Refusal::boardFailed, "the channel's line rate is not known");
  std::string error;
  const auto jtolTemplate = kxbert::jtol::loadTemplate(request.templateName, lineRate, &error);
  if (!jtolTemplate) return Result::refused(Refusal::illegalValue, error);
  std::vector<double> frequencies = request.frequenciesHz;
  // With no frequencies given, the template's plan at 5 a decade, bounded to 1 Hz up to the PM
  // limit; an empty plan is refused next.
  if (frequencies.empty()) frequencies = kxbert::jtol::frequencyPlan(*jtolTemplate, 5, {1.0, pmLimitHz});
  if (frequencies.empty()) return Result::refused(Refusal::illegalValue, "the template has no frequency in range");

  kxbert::jtol::JtolSettings settings;
  settings.instance = board.instance;
  settings.channel = c;
  settings.lineRateGbps = lineRate;
  settings.targetBer = request.targetBer;
  settings.psPerCode = request.psPerCode;
  settings.maxCode = largestSjCode;
  // The engine stops at its next check when asked; a watcher turns the
  // server's cancel into its flag.
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  // The watcher only raises stop; it never clears it, so one cancel seen is enough.
  std::thread watcher([&] {
    while (!finished) {
      if (board.cancelled()) stop = true;
      std::this_thread::sleep_for(cancelPoll);
    }
  });
  // Progress is the fraction of frequencies done, e.g. index 3 of 12 reports 0.25; a zero count
  // reports nothing.
  kxbert::jtol::BoardJtol engine(settings, stop, [&](const kxbert::jtol::JtolProgress& p) {
    if (p.frequencyCount > 0) progress(static_cast<double>(p.frequencyIndex) / static_cast<double>(p.frequencyCount));
  });
  const kxbert::jtol::JtolOutcome outcome = engine.run(frequencies, *jtolTemplate);
  // finished is set before the join, since the watcher loops until it sees it.
  finished = true;
  watcher.join();
  // The engine has turned SJ off, however it ended.
  using Status = kxbert::jtol::JtolOutcome::Status;
  // A cancel, a board stop and a lost lock each get their own refusal; any other status but
  // Complete is a board failure with the engine's problem text.
  if (outcome.status == Status::Stopped) return Result::refused(Refusal::cancelled, "cancelled");
  if (outcome.status == Status::BoardStopped) return Result::refused(Refusal::boardFailed, outcome.problem);
  if (outcome.status == Status::NoLock) return Result::refused(Refusal::noLock, outcome.problem);
  if (outcome.status != Status::Complete) return Result::refused(Refusal::boardFailed, outcome.problem);
  nlohmann::json points = nlohmann::json::array();
  // The CSV carries the same points as the JSON except the SJ code.
  std::string csv = "frequency_hz,tolerance_ui,tolerance_ps,template_ui,margin,beyond_range\n";
  for (const auto& p : outcome.points) {
    points.push_back({{"frequency_hz", p.frequencyHz},
                      {"tolerance_ui", p.toleranceUi},
                      {"tolerance_ps", p.tolerancePs},
                      {"code", p.code},
                      {"template_ui", p.templateUi},
                      {"margin", kxbert::jtol::marginOf(p)},
                      {"beyond_range", p.beyondRange}});
    csv += std::to_string(p.frequencyHz) + "," + std::to_string(p.toleranceUi) + "," + std::to_string(p.tolerancePs) +
           "," + std::to_string(p.templateUi) + "," + std::to_string(kxbert::jtol::marginOf(p)) + "," +
           (p.beyondRange ? "1" : "0") + "\n";
  }
  // Progress reaches 1 only after a complete run.
  progress(1.0);
  Result result = Result::done({{"board_id", board.identity.boardId},
                                {"channel", channel},
                                {"line_rate_gbps", lineRate},
                                {"target_ber", request.targetBer},
                                {"template", jtolTemplate->name},
                                {"status", statusWord(outcome.status)},
                                {"passes", kxbert::jtol::runPasses(outcome.points)},
                                {"points", points}});
  // The CSV travels beside the JSON in the same result.
  result.csv = std::move(csv);
  return result;
}

}  // namespace kxbertd::ops
