// One board held by the server: connected once and kept, polled on a fixed
// period, reconnected with back-off when its link drops. Every call to the
// board runs on the holder's own worker thread, one at a time; boards never
// wait for each other. Reaches the board through the library's C exports
// only (one instance per board).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kxbertd {

inline constexpr std::size_t maxChannels = 8;

enum class LinkState { connecting, connected, lost, reconnecting };
const char* describe(LinkState state);

struct BoardIdentity {
  std::uint32_t boardId = 0;
  std::uint64_t serial = 0;
  double firmware = 0;
  int channelCount = 0;
  int phaseSteps = 0;
  int rateConfiguration = 0;
};

// Real-time error counting since SENSe:BER:STARt (or its HTTP form).
struct ChannelCount {
  double bits = 0;
  double errors = 0;
  bool errorsStopped = false;  // the error counter stopped at all ones
  bool locked = false;         // the detector holds pattern lock
};

// What one poll read; every client sees the same copy.
struct LiveFigures {
  std::uint64_t sequence = 0;  // one more per poll
  std::chrono::system_clock::time_point readAt{};
  bool counting = false;     // real-time counting running
  bool gateAdvancing = false;  // the bit counter moved since the previous poll
  double countingSeconds = 0;
  std::array<ChannelCount, maxChannels> channels{};
  // The rate each channel runs at; 0 where the board runs none it was
  // given since it started (or cannot tell which).
  std::array<double, maxChannels> lineRateGbps{};
  // The rate the board keeps in its memory: what a restore would replay.
  std::array<double, maxChannels> storedLineRateGbps{};
  // The pattern each channel sends: set through this server, or read from
  // the board's stored settings at connect; -1 where the board cannot tell
  // (it has run nothing configured since it started).
  std::array<int, maxChannels> patternCode{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<bool, maxChannels> patternInverted{};
  double temperatureC = 0;
};

struct HolderOptions {
  std::chrono::milliseconds pollPeriod{1000};
  std::chrono::milliseconds firstBackoff{250};
  std::chrono::milliseconds longestBackoff{8000};
};

// What a board operation sees: the instance number to call the exports
// with, what the holder knows of the board, and whether the server asked
// the operation to stop (checked between board calls).
struct BoardAccess {
  std::uint32_t instance = 0;
  BoardIdentity identity;
  std::function<bool()> cancelled = [] { return false; };
};

// The reason of the instance's last failed call, and whether it is a link
// failure (the board should be treated as lost).
struct CallFailure {
  int code = 0;
  std::string text;
  bool linkLost = false;
};
CallFailure lastFailureOf(std::uint32_t instance);

class BoardHolder {
 public:
  // The board's state, identity or figures changed: called on the worker.
  using Observer = std::function<void()>;

  BoardHolder(std::uint32_t instance, std::string name, std::string address, HolderOptions options);
  ~BoardHolder();
  BoardHolder(const BoardHolder&) = delete;
  BoardHolder& operator=(const BoardHolder&) = delete;

  void start(Observer observer);
  // Ends the worker after the operation it runs; queued operations get
  // their failure callback. The instance is disconnected.
  void stop();

  // Queues an operation for the worker. run is called with the board
  // connected; it returns true when done, false when it failed (the holder
  // then checks whether the link dropped). failed is called instead when the
  // board is not connected or the server stops. Both run on the worker:
  // post their results on from there.
  void submit(std::function<bool(BoardAccess&)> run, std::function<void(const std::string& reason)> failed);

  // Real-time counting: started by the next poll, stopped (figures frozen)
  // by stopCounting.
  void startCounting();
  void stopCounting();
  // A line rate the board took on every channel (and keeps as its stored
  // rate). Called on the worker, by the operation that set it, so that no
  // poll or reconnect in between shows the rate before it.
  void noteLineRate(double lineRateGbps);
  // A pattern the board took on a channel; called on the worker.
  void notePattern(int channel, int code, bool inverted);
  // A forwarded call (kxbert --server) set line rates: each channel's rate
  // as the library now holds it. Called on the worker.
  void noteLineRatesOfInstance(std::uint32_t instance);
  // A forwarded call started (or stopped) the real-time counting itself:
  // the polls go on reading the counts from that start. Called on the worker.
  void noteCountingRestarted(bool counting);

  const std::string& name() const { return name_; }
  const std::string& address() const { return address_; }
  std::uint32_t instance() const { return instance_; }
  LinkState state() const;
  std::string lastLinkFailure() const;
  BoardIdentity identity() const;
  LiveFigures live() const;
  // Board requests made by polls since the start: the figure the viewers
  // must not change.
  std::uint64_t pollRequests() const;
  std::size_t queued() const;

 private:
  struct Operation {
    std::function<bool(BoardAccess&)> run;
    std::function<void(const std::string&)> failed;
  };
  void work();
  bool connect();
  void poll();
  void dropLink(const std::string& reason);
  void setState(LinkState state);
  void notify();

  const std::uint32_t instance_;
  const std::string name_;
  const std::string address_;
  const HolderOptions options_;
  Observer observer_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Operation> operations_;
  bool stopping_ = false;
  LinkState state_ = LinkState::connecting;
  std::string linkFailure_;
  BoardIdentity identity_;
  LiveFigures live_;
  // The rates set through this server, kept across reconnects: the board
  // runs them as long as its own record of the rate agrees.
  std::array<double, maxChannels> setLineRates_{};
  bool countingWanted_ = false;
  bool countingStopAsked_ = false;
  // A start asked for since the last poll took it: the counters restart
  // even when they are already counting. Each start also counts here, so a
  // poll that ran across a start does not publish the counts from before it.
  bool countingRestartAsked_ = false;
  std::uint64_t countingStarts_ = 0;
  std::uint64_t pollRequests_ = 0;

  // Worker-only counting state.
  bool counting_ = false;
  std::uint32_t lastGateCounter_ = 0;
  double gateWraps_ = 0;
  bool gateSeen_ = false;
  std::chrono::steady_clock::time_point countingSince_{};

  std::thread worker_;
};

}  // namespace kxbertd
