// What every front end shares (after Beast's shared_state): the boards, who
// holds each board's lock, the jobs and their kept results, and the
// subscribers of the live stream. Lives on the io_context's thread: board
// calls go to the holders' workers and their results are posted back here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "board/board_holder.h"
#include "board/operations.h"

namespace kxbertd {

struct BoardEntry {
  std::string name;
  std::string address;
};

enum class JobState { running, done, failed, cancelled };
const char* describe(JobState state);

struct Job {
  std::uint64_t id = 0;
  std::size_t board = 0;
  std::string kind;  // bathtub, eye, histogram
  int channel = 0;
  JobState state = JobState::running;
  double progress = 0;
  std::string reason;  // why it failed
  nlohmann::json result;
  std::string csv;
  std::shared_ptr<std::atomic<bool>> cancelAsked = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::function<void(const Job&)>> whenFinished;
};

class Hub {
 public:
  using Subscriber = std::function<void(std::shared_ptr<const std::string>)>;
  static constexpr std::size_t keptResultsPerBoard = 5;

  Hub(boost::asio::io_context& io, std::vector<BoardEntry> boards, HolderOptions options);
  ~Hub();
  void start();
  void stop();

  boost::asio::io_context& io() { return io_; }
  std::size_t boardCount() const { return boards_.size(); }
  BoardHolder& board(std::size_t index) { return *boards_[index]; }
  // A board by its name, or else by the address it was configured with.
  std::optional<std::size_t> findBoard(const std::string& name) const;

  // Runs op on the board's worker; done gets its result here (on the
  // io_context's thread). A board not connected fails the op at once.
  void run(std::size_t board, std::function<ops::Result(BoardAccess&)> op, std::function<void(ops::Result)> done);

  // Runs a forwarded export call (kxbert --server) on the board's worker;
  // done gets the answer's bytes, or ok false and why the board could not
  // take it.
  void forwardCall(std::size_t board, std::string exportName, std::string arguments,
                   std::function<std::string(std::uint32_t instance)> call,
                   std::function<void(bool ok, std::string answerOrReason)> done);

  // Sets the line rate on the board's worker; the board's figures show it
  // from that moment, before any poll or reconnect can run.
  void setLineRate(std::size_t board, double lineRateGbps, int clockSource, std::function<void(ops::Result)> done);

  // Jobs: a scan on a board's worker with a progress figure. The kept
  // results are the last few finished jobs of each board.
  // options: "gate" for a bathtub; the jitter tolerance's request fields
  // for "jtol" (already checked).
  std::uint64_t startJob(std::size_t board, const std::string& kind, int channel, nlohmann::json options,
                         std::function<void(const Job&)> whenFinished = nullptr);
  Job* job(std::uint64_t id);
  bool cancelJob(std::uint64_t id);
  std::vector<const Job*> jobsOf(std::size_t board) const;
  std::size_t runningJobs(std::size_t board) const;

  // The board's control lock, held by one client id at a time (0: free).
  std::uint64_t lockOwner(std::size_t board) const { return lockOwners_[board]; }
  bool requestLock(std::size_t board, std::uint64_t client);
  void releaseLock(std::size_t board, std::uint64_t client);
  void releaseLocksOf(std::uint64_t client);
  std::uint64_t newClientId() { return ++lastClientId_; }

  // The live stream: every poll's figures and every job's progress, built
  // once and handed to each subscriber.
  std::uint64_t subscribe(Subscriber subscriber);
  void unsubscribe(std::uint64_t id);
  std::size_t subscriberCount() const { return subscribers_.size(); }

  // The settings last applied to each channel through this server (by any
  // client), in the vocabulary of kxbert --json.
  nlohmann::json& settingsOf(std::size_t board, int channel);
  // Applies settings on the board's worker, then records them.
  void applySettings(std::size_t board, int channel, ops::ChannelSettings settings,
                     std::function<void(ops::Result)> done);

  nlohmann::json boardJson(std::size_t board) const;
  nlohmann::json liveJson(std::size_t board) const;
  // A job with its id and its board's name, so that a viewer of several
  // boards can tell their jobs apart.
  nlohmann::json jobJson(const Job& job, bool withResult) const;

 private:
  void broadcast(const nlohmann::json& message);
  void finishJob(std::uint64_t id, ops::Result result);
  void broadcastJob(const Job& job);

  boost::asio::io_context& io_;
  std::vector<std::unique_ptr<BoardHolder>> boards_;
  std::vector<std::uint64_t> lockOwners_;
  std::vector<std::array<nlohmann::json, maxChannels>> settings_;
  std::map<std::uint64_t, Job> jobs_;
  std::uint64_t lastJobId_ = 0;
  std::uint64_t lastClientId_ = 0;
  std::map<std::uint64_t, Subscriber> subscribers_;
  std::uint64_t lastSubscriberId_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kxbertd
