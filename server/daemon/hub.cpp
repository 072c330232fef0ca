/*
 * Keeps one BoardHolder per configured board and runs every board operation, forwarded call and
 * long scan on that board's worker. Results come back to the caller through the io_context, and
 * each handler checks the `alive_` weak pointer so nothing runs after the Hub is gone. On that
 * thread the Hub also keeps the per-channel settings, the board locks and a table of jobs. It
 * sends each change to every subscriber as a JSON text shared between them: live figures after
 * each poll, merged settings, and job states and progress.
 */
#include "daemon/hub.h"

#include "board/forwarded_calls.h"
#include "board/jtol_job.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace kxbertd {

const char* describe(JobState state) {
  switch (state) {
    case JobState::running: return "running";
    case JobState::done: return "done";
    case JobState::failed: return "failed";
    case JobState::cancelled: return "cancelled";
  }
  // Reached only for a value outside the four listed states.
  return "unknown";
}

// Boards get instance numbers 0, 1, 2… in the order given, and their names and addresses are moved
// out of `boards`. A lock owner of 0 means unlocked, and each channel's kept settings start as an
// empty object.
Hub::Hub(boost::asio::io_context& io, std::vector<BoardEntry> boards, HolderOptions options) : io_(io) {
  std::uint32_t instance = 0;
  for (BoardEntry& entry : boards) {
    boards_.push_back(std::make_unique<BoardHolder>(instance++, std::move(entry.name), std::move(entry.address), options));
  }
  lockOwners_.assign(boards_.size(), 0);
  settings_.resize(boards_.size());
  for (auto& channels : settings_)
    for (auto& channel : channels) channel = nlohmann::json::object();
}

// The channel index wraps modulo maxChannels, so an out-of-range channel lands on a kept slot
// instead of past the array's end.
nlohmann::json& Hub::settingsOf(std::size_t board, int channel) {
  return settings_[board][static_cast<std::size_t>(channel) % maxChannels];
}

void Hub::applySettings(std::size_t board, int channel, ops::ChannelSettings settings,
                        std::function<void(ops::Result)> done) {
  // The first lambda runs on the board's worker and the second on the io_context's thread, so
  // `settings_` is only touched on the io_context's thread.
  run(
      board,
      [holder = boards_[board].get(), channel, settings](BoardAccess& access) {
        ops::Result result = ops::applyChannelSettings(access, channel, settings);
        // The holder's pattern is updated only when the call succeeded and touched the pattern.
        // With a user word, the code is taken from the result's "pattern_code" (0 if absent);
        // otherwise it is the requested code, or 0 when only the inversion was set.
        if (result.ok() && (settings.patternCode || settings.patternInverted || settings.userWord))
          holder->notePattern(channel, settings.userWord ? result.value.value("pattern_code", 0) : settings.patternCode.value_or(0),
                              settings.patternInverted.value_or(false));
        return result;
      },
      [this, board, channel, done](ops::Result result) {
        if (result.ok()) {
          nlohmann::json& kept = settingsOf(board, channel);
          // Stressors switched off forget their codes; codes set with them stay.
          if (result.value.contains("stressors_off")) {
            for (const char* key : {"sj_frequency_mhz", "sj_code", "pm_rj_code", "am_rj_code", "buj_code"}) kept.erase(key);
          }
          // Another pattern replaces the user word.
          if (result.value.contains("pattern_code") && !result.value.contains("user_word")) kept.erase("user_word");
          // The result's keys overwrite the kept ones, except the identifiers and the
          // "stressors_off" marker, which would otherwise be stored as settings.
          for (const auto& item : result.value.items())
            if (item.key() != "board_id" && item.key() != "channel" && item.key() != "stressors_off")
              kept[item.key()] = item.value();
          broadcast({{"type", "settings"}, {"board", boards_[board]->name()}, {"channel", channel}, {"settings", kept}});
        }
        // `done` is called on failure too; only a success is merged and broadcast.
        done(std::move(result));
      });
}

// Once the holders are stopped, queued handlers still find `alive_` expired after destruction and
// do nothing.
Hub::~Hub() { stop(); }

void Hub::start() {
  for (std::size_t i = 0; i < boards_.size(); ++i) {
    std::weak_ptr<bool> alive = alive_;
    // Called on the board's worker after each poll or state change: the
    // figures are turned into one message here, on the io_context's thread.
    boards_[i]->start([this, i, alive] {
      // Posting here moves the work off the worker, so `broadcast` and `liveJson` never run
      // concurrently with the other Hub calls.
      boost::asio::post(io_, [this, i, alive] {
        if (alive.expired()) return;
        broadcast({{"type", "live"}, {"board", boards_[i]->name()}, {"figures", liveJson(i)}});
      });
    });
  }
}

void Hub::stop() {
  for (auto& holder : boards_) holder->stop();
}

// Names are tried on every board before any address, so a board whose name equals another board's
// address wins.
std::optional<std::size_t> Hub::findBoard(const std::string& name) const {
  for (std::size_t i = 0; i < boards_.size(); ++i)
    if (boards_[i]->name() == name) return i;
  for (std::size_t i = 0; i < boards_.size(); ++i)
    if (boards_[i]->address() == name) return i;
  return std::nullopt;
}

void Hub::forwardCall(std::size_t board, std::string exportName, std::string arguments,
                      std::function<std::string(std::uint32_t)> call, std::function<void(bool, std::string)> done) {
  std::weak_ptr<bool> alive = alive_;
  // The result is copied into a handler posted to the io_context, so `done` always runs on that
  // thread, and never once the Hub has expired.
  auto deliver = [this, alive, done](bool ok, std::string bytes) {
    boost::asio::post(io_, [alive, done, ok, bytes = std::move(bytes)]() mutable {
      if (!alive.expired()) done(ok, std::move(bytes));
    });
  };
  BoardHolder& holder = *boards_[board];
  holder.submit(
      [&holder, call = std::move(call), exportName = std::move(exportName), arguments = std::move(arguments),
       deliver](BoardAccess& access) {
        std::string answer = call(access.instance);
        noteForwardedCall(holder, access, exportName, arguments, answer);
        // A call that lost the link hands the holder its reconnect.
        const bool linkLost = lastFailureOf(access.instance).linkLost;
        // The answer is delivered as a success even when the link was lost. Only the returned flag
        // tells the holder about the loss.
        deliver(true, std::move(answer));
        return !linkLost;
      },
      [deliver](const std::string& reason) { deliver(false, reason); });
}

void Hub::run(std::size_t board, std::function<ops::Result(BoardAccess&)> op, std::function<void(ops::Result)> done) {
  std::weak_ptr<bool> alive = alive_;
  auto deliver = [this, alive, done](ops::Result result) {
    boost::asio::post(io_, [alive, done, result = std::move(result)]() mutable {
      if (!alive.expired()) done(std::move(result));
    });
  };
  boards_[board]->submit(
      [op = std::move(op), deliver](BoardAccess& access) {
        ops::Result result = op(access);
        // Only a boardFailed refusal makes the work report failure to the holder. Other refusals,
        // such as bad arguments, leave the link deemed sound.
        const bool ok = result.ok() || result.refusal != ops::Refusal::boardFailed;
        deliver(std::move(result));
        return ok;
      },
      [deliver](const std::string& reason) { deliver(ops::Result::refused(ops::Refusal::boardFailed, reason)); });
}

void Hub::setLineRate(std::size_t board, double lineRateGbps, int clockSource, std::function<void(ops::Result)> done) {
  BoardHolder& holder = *boards_[board];
  run(
      board,
      [&holder, lineRateGbps, clockSource](BoardAccess& access) {
        ops::Result result = ops::setLineRate(access, lineRateGbps, clockSource);
        // The holder's line rate is noted on the worker, and only after the board accepted it.
        if (result.ok()) holder.noteLineRate(lineRateGbps);
        return result;
      },
      std::move(done));
}

std::uint64_t Hub::startJob(std::size_t board, const std::string& kind, int channel, nlohmann::json options,
                            std::function<void(const Job&)> whenFinished) {
  // Ids start at 1 and are never reused, so a stale id finds no job instead of a newer one.
  const std::uint64_t id = ++lastJobId_;
  Job& job = jobs_[id];
  job.id = id;
  job.board = board;
  job.kind = kind;
  job.channel = channel;
  if (whenFinished) job.whenFinished.push_back(std::move(whenFinished));
  // The job is broadcast once before any work is queued, so viewers see it before its first
  // progress.
  broadcastJob(job);
  // The flag is shared with the worker lambda, so cancelling still works and stays readable if the
  // job is pruned from `jobs_` meanwhile.
  auto cancelAsked = job.cancelAsked;
  std::weak_ptr<bool> alive = alive_;
  auto progress = [this, id, alive](double figure) {
    boost::asio::post(io_, [this, id, alive, figure] {
      if (alive.expired()) return;
      Job* running = this->job(id);
      // Progress that arrives after the job finished, or was pruned, is dropped so it cannot
      // overwrite the final state.
      if (running == nullptr || running->state != JobState::running) return;
      running->progress = figure;
      broadcastJob(*running);
    });
  };
  run(
      board,
      [kind, channel, options = std::move(options), cancelAsked, progress](BoardAccess& access) {
        auto holderCancelled = access.cancelled;
        // The scan stops if either this job was cancelled or the holder itself wants to stop.
        access.cancelled = [holderCancelled, cancelAsked] { return cancelAsked->load() || holderCancelled(); };
        if (kind == "bathtub") {
          std::optional<std::uint32_t> gate;
          if (options.contains("gate")) gate = options["gate"].get<std::uint32_t>();
          return ops::bathtub(access, channel, gate, progress);
        }
        if (kind == "jtol") {
          ops::JtolRequest request;
          ops::parseJtolRequest(options, request);
          return ops::jitterTolerance(access, channel, request, progress);
        }
        if (kind == "eye") return ops::eye(access, channel, progress);
        // Any kind other than the three above runs a histogram.
        return ops::histogram(access, channel, progress);
      },
      [this, id](ops::Result result) { finishJob(id, std::move(result)); });
  return id;
}

void Hub::finishJob(std::uint64_t id, ops::Result result) {
  Job* job = this->job(id);
  if (job == nullptr) return;
  // A cancel request wins even when the scan finished successfully.
  if (job->cancelAsked->load() || result.refusal == ops::Refusal::cancelled) {
    // A cancelled scan keeps nothing it measured.
    job->state = JobState::cancelled;
  } else if (!result.ok()) {
    job->state = JobState::failed;
    job->reason = result.reason;
  } else {
    job->state = JobState::done;
    job->progress = 1;
    job->result = std::move(result.value);
    job->csv = std::move(result.csv);
  }
  // The callbacks are taken out before any of them runs, so each is called once even if one starts
  // more work. `clear` makes the moved-from vector certainly empty.
  auto callbacks = std::move(job->whenFinished);
  job->whenFinished.clear();
  broadcastJob(*job);
  // The board is copied because pruning below may erase this job.
  const std::size_t board = job->board;
  for (auto& callback : callbacks) callback(*job);
  // Keep the last few finished jobs of the board.
  std::vector<std::uint64_t> finished;
  for (const auto& [jobId, kept] : jobs_)
    if (kept.board == board && kept.state != JobState::running) finished.push_back(jobId);
  // Finished jobs are erased in `jobs_` iteration order until keptResultsPerBoard remain. For
  // example, with 5 finished and a keep of 3, `i` runs 0 and 1 and the first two are erased.
  // Running jobs are never pruned.
  for (std::size_t i = 0; i + keptResultsPerBoard < finished.size(); ++i) jobs_.erase(finished[i]);
}

Job* Hub::job(std::uint64_t id) {
  const auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : &it->second;
}

// Only the flag is set; the job stays running until the worker's result reaches `finishJob`, which
// marks it cancelled.
bool Hub::cancelJob(std::uint64_t id) {
  Job* job = this->job(id);
  if (job == nullptr || job->state != JobState::running) return false;
  job->cancelAsked->store(true);
  return true;
}

std::vector<const Job*> Hub::jobsOf(std::size_t board) const {
  std::vector<const Job*> list;
  for (const auto& [id, job] : jobs_)
    if (job.board == board) list.push_back(&job);
  return list;
}

std::size_t Hub::runningJobs(std::size_t board) const {
  std::size_t count = 0;
  for (const auto& [id, job] : jobs_) count += job.board == board && job.state == JobState::running ? 1 : 0;
  return count;
}

bool Hub::requestLock(std::size_t board, std::uint64_t client) {
  // A board locked by this client stays locked and the call succeeds; only a different owner is
  // refused.
  if (lockOwners_[board] != 0 && lockOwners_[board] != client) return false;
  lockOwners_[board] = client;
  return true;
}

void Hub::releaseLock(std::size_t board, std::uint64_t client) {
  if (lockOwners_[board] == client) lockOwners_[board] = 0;
}

// Clears every lock the client holds, across all boards.
void Hub::releaseLocksOf(std::uint64_t client) {
  for (std::uint64_t& owner : lockOwners_)
    if (owner == client) owner = 0;
}

std::uint64_t Hub::subscribe(Subscriber subscriber) {
  const std::uint64_t id = ++lastSubscriberId_;
  subscribers_[id] = std::move(subscriber);
  return id;
}

void Hub::unsubscribe(std::uint64_t id) { subscribers_.erase(id); }

void Hub::broadcast(const nlohmann::json& message) {
  if (subscribers_.empty()) return;
  // The message is serialized once, and the same shared text is handed to every subscriber.
  auto text = std::make_shared<const std::string>(message.dump());
  // A subscriber may unsubscribe while being called: walk a copy of the ids.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, subscriber] : subscribers_) ids.push_back(id);
  for (std::uint64_t id : ids) {
    const auto it = subscribers_.find(id);
    if (it != subscribers_.end()) it->second(text);
  }
}

nlohmann::json Hub::boardJson(std::size_t index) const {
  const BoardHolder& holder = *boards_[index];
  const BoardIdentity identity = holder.identity();
  const LinkState state = holder.state();
  nlohmann::json board{{"name", holder.name()},
                       {"state", describe(state)},
                       {"locked_by_client", lockOwners_[index] != 0},
                       {"running_jobs", runningJobs(index)},
                       // Board requests of the polls so far: the same whatever the number of viewers.
                       {"poll_requests", holder.pollRequests()},
                       {"polls", holder.live().sequence}};
  // A boardId of 0 means no identity has been read, so the identity fields are left out.
  if (identity.boardId != 0) {
    board["board_id"] = identity.boardId;
    board["serial"] = identity.serial;
    board["firmware"] = identity.firmware;
    board["channels"] = identity.channelCount;
    board["phase_steps"] = identity.phaseSteps;
  }
  const std::string failure = holder.lastLinkFailure();
  // A failure is reported only while the board is not connected, so an old reason does not show on
  // a working link.
  if (state != LinkState::connected && !failure.empty()) board["reason"] = failure;
  return board;
}

namespace {
// A rate of 0: the board runs (or keeps) none.
nlohmann::json rateJson(double gbps) { return gbps > 0 ? nlohmann::json(gbps) : nlohmann::json(nullptr); }
// A pattern of -1: the board cannot tell which it sends.
nlohmann::json patternJson(int code) { return code >= 0 ? nlohmann::json(code) : nlohmann::json(nullptr); }
}  // namespace

nlohmann::json Hub::liveJson(std::size_t index) const {
  const BoardHolder& holder = *boards_[index];
  const LiveFigures live = holder.live();
  const BoardIdentity identity = holder.identity();
  nlohmann::json channels = nlohmann::json::array();
  // Only the channelCount channels the board reported are listed. Before identification that count
  // is whatever `identity()` returns.
  for (int c = 0; c < identity.channelCount; ++c) {
    const ChannelCount& count = live.channels[static_cast<std::size_t>(c)];
    nlohmann::json channel{{"channel", c},
                           {"locked", count.locked},
                           {"line_rate_gbps", rateJson(live.lineRateGbps[static_cast<std::size_t>(c)])},
                           {"stored_line_rate_gbps", rateJson(live.storedLineRateGbps[static_cast<std::size_t>(c)])},
                           {"pattern_code", patternJson(live.patternCode[static_cast<std::size_t>(c)])},
                           {"pattern_inverted", live.patternInverted[static_cast<std::size_t>(c)]},
                           {"bits", count.bits},
                           {"errors", count.errors},
                           {"errors_stopped", count.errorsStopped},
                           {"ber", count.bits > 0 ? nlohmann::json(count.errors / count.bits) : nlohmann::json()}};
    channels.push_back(std::move(channel));
  }
  // `readAt` becomes milliseconds since its clock's epoch.
  const auto readAtMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(live.readAt.time_since_epoch()).count();
  return {{"sequence", live.sequence},
          {"state", describe(holder.state())},
          {"read_at_ms", readAtMs},
          {"counting", live.counting},
          {"counting_s", live.countingSeconds},
          {"temperature_c", live.temperatureC},
          {"channels", channels}};
}

void Hub::broadcastJob(const Job& job) {
  // Broadcasts never carry the result itself, only `has_csv` and the state; clients fetch the rest
  // separately.
  broadcast({{"type", "job"}, {"board", boards_[job.board]->name()}, {"job", jobJson(job, false)}});
}

nlohmann::json Hub::jobJson(const Job& job, bool withResult) const {
  nlohmann::json json{{"id", job.id},
                      {"board", boards_[job.board]->name()},
                      {"kind", job.kind},
                      {"channel", job.channel},
                      {"state", describe(job.state)},
                      {"progress", job.progress},
                      {"has_csv", !job.csv.empty()}};
  if (!job.reason.empty()) json["reason"] = job.reason;
  // The result is attached only on request and only for a job that finished successfully.
  if (withResult && job.state == JobState::done) json["result"] = job.result;
  return json;
}

}  // namespace kxbertd
