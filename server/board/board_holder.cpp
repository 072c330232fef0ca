#include "board/board_holder.h"

#include <KXBert_API.h>
#include <kxbert/board_model.h>
#include <kxbert/instance_summary.h>
#include <kxbert/last_failure.h>

#include <algorithm>

namespace kxbertd {

namespace {

// The detector counts its gate in units of this many bits; on the boards
// that count 64-bit words instead, counter A holds words and counter B the
// errors (the same rule kxbert ber applies).
constexpr double bitsPerGateUnit = 25000;
constexpr double bitsPerWord = 64;
constexpr std::uint32_t counterStopped = 0xFFFFFFFF;
// Setting 1 of a channel's stored settings is its line rate.
constexpr std::uint8_t storedLineRate = 1;
// Settings 5 and 11: the pattern code and its inversion, as the pattern
// setter stores them.
constexpr std::uint8_t storedPattern = 5;
constexpr std::uint8_t storedPatternInverted = 11;
// Every rate configuration also leaves the whole gigabits of the rate in
// these two registers of the channel's block (low byte, high byte). They
// hold 0 on a board that has run no configured rate since it started.
constexpr std::uint16_t firmwareRateLow = 519;
constexpr std::uint16_t firmwareRateHigh = 520;

// The rate a channel runs at, as far as the board can tell: the rate set
// through this server or else the stored one, whichever agrees with the
// board's own whole-gigabit record; that record alone when neither does
// (another host set a rate it did not store); 0 when the board runs none.
double runningLineRate(double setGbps, double storedGbps, std::uint32_t wholeGbps) {
  const auto agrees = [wholeGbps](double gbps) {
    return gbps > 0 && static_cast<std::uint32_t>(gbps) == wholeGbps;
  };
  if (agrees(setGbps)) return setGbps;
  if (agrees(storedGbps)) return storedGbps;
  return wholeGbps;
}

bool countsWords(std::uint32_t boardId) { return boardId == 6155 || boardId == 7505 || boardId == 8601; }

}  // namespace

const char* describe(LinkState state) {
  switch (state) {
    case LinkState::connecting: return "connecting";
    case LinkState::connected: return "connected";
    case LinkState::lost: return "lost";
    case LinkState::reconnecting: return "reconnecting";
  }
  return "unknown";
}

CallFailure lastFailureOf(std::uint32_t instance) {
  char text[128] = {};
  CallFailure failure;
  failure.code = KXBert_LastFailure(instance, text, sizeof text);
  failure.text = text;
  // The reasons that mean the link itself failed.
  switch (failure.code) {
    case KXBERT_FAILURE_NOT_CONNECTED:
    case KXBERT_FAILURE_NO_BOARD_ANSWERS:
    case KXBERT_FAILURE_CONNECTION_LOST:
    case KXBERT_FAILURE_NO_REPLY_IN_TIME:
      failure.linkLost = true;
      break;
    default:
      failure.linkLost = false;
  }
  if (failure.text.empty()) failure.text = "the board refused it";
  return failure;
}

BoardHolder::BoardHolder(std::uint32_t instance, std::string name, std::string address, HolderOptions options)
    : instance_(instance), name_(std::move(name)), address_(std::move(address)), options_(options) {}

BoardHolder::~BoardHolder() { stop(); }

void BoardHolder::start(Observer observer) {
  observer_ = std::move(observer);
  worker_ = std::thread([this] { work(); });
}

void BoardHolder::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void BoardHolder::submit(std::function<bool(BoardAccess&)> run, std::function<void(const std::string&)> failed) {
  {
    std::lock_guard lock(mutex_);
    operations_.push_back({std::move(run), std::move(failed)});
  }
  wake_.notify_all();
}

void BoardHolder::startCounting() {
  std::lock_guard lock(mutex_);
  countingWanted_ = true;
  countingStopAsked_ = false;
  countingRestartAsked_ = true;
  ++countingStarts_;
  // The next poll restarts the counters, whatever ran before.
  live_.counting = false;
  live_.channels = {};
  live_.countingSeconds = 0;
  wake_.notify_all();
}

void BoardHolder::stopCounting() {
  std::lock_guard lock(mutex_);
  countingWanted_ = false;
  countingStopAsked_ = true;
}

void BoardHolder::noteLineRate(double lineRateGbps) {
  std::lock_guard lock(mutex_);
  for (int c = 0; c < identity_.channelCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    live_.lineRateGbps[i] = lineRateGbps;
    live_.storedLineRateGbps[i] = lineRateGbps;
    setLineRates_[i] = lineRateGbps;
  }
}

void BoardHolder::notePattern(int channel, int code, bool inverted) {
  if (channel < 0 || channel >= static_cast<int>(maxChannels)) return;
  std::lock_guard lock(mutex_);
  live_.patternCode[static_cast<std::size_t>(channel)] = code;
  live_.patternInverted[static_cast<std::size_t>(channel)] = inverted;
}

void BoardHolder::noteLineRatesOfInstance(std::uint32_t instance) {
  std::lock_guard lock(mutex_);
  for (int c = 0; c < identity_.channelCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    double gbps = 0, stepPs = 0, stepMv = 0;
    std::int32_t block = 0;
    if (KXBert_ChannelSummary(instance, static_cast<std::uint32_t>(c), &gbps, &stepPs, &block, &stepMv) == 0 ||
        gbps <= 0)
      continue;
    live_.lineRateGbps[i] = gbps;
    live_.storedLineRateGbps[i] = gbps;
    setLineRates_[i] = gbps;
  }
}

void BoardHolder::noteCountingRestarted(bool counting) {
  std::lock_guard lock(mutex_);
  countingWanted_ = counting;
  countingStopAsked_ = false;
  countingRestartAsked_ = false;
  counting_ = counting;
  if (!counting) return;
  ++countingStarts_;
  gateSeen_ = true;
  lastGateCounter_ = 0;
  gateWraps_ = 0;
  countingSince_ = std::chrono::steady_clock::now();
  live_.counting = true;
  live_.channels = {};
  live_.countingSeconds = 0;
}

LinkState BoardHolder::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string BoardHolder::lastLinkFailure() const {
  std::lock_guard lock(mutex_);
  return linkFailure_;
}

BoardIdentity BoardHolder::identity() const {
  std::lock_guard lock(mutex_);
  return identity_;
}

LiveFigures BoardHolder::live() const {
  std::lock_guard lock(mutex_);
  return live_;
}

std::uint64_t BoardHolder::pollRequests() const {
  std::lock_guard lock(mutex_);
  return pollRequests_;
}

std::size_t BoardHolder::queued() const {
  std::lock_guard lock(mutex_);
  return operations_.size();
}

void BoardHolder::setState(LinkState state) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == state) return;
    state_ = state;
  }
  notify();
}

void BoardHolder::notify() {
  if (observer_) observer_();
}

bool BoardHolder::connect() {
  APIDisconnect(instance_);
  if (APIConnect(instance_, address_.c_str()) != 1) {
    const CallFailure failure = lastFailureOf(instance_);
    std::lock_guard lock(mutex_);
    linkFailure_ = failure.text;
    return false;
  }
  BoardIdentity identity;
  identity.boardId = APIReadBoardID(instance_);
  std::uint32_t longFormat = 0;
  APIReadSerialNumber(instance_, &identity.serial, &longFormat);
  identity.firmware = APIReadFirmwareRevision(instance_);
  std::int32_t channels = 0, steps = 0, rate = 0;
  KXBert_BoardModel(static_cast<std::int32_t>(identity.boardId), &channels, &steps, &rate);
  identity.channelCount = std::clamp<int>(channels, 0, static_cast<int>(maxChannels));
  identity.phaseSteps = steps;
  identity.rateConfiguration = rate;
  std::array<double, maxChannels> stored{};
  std::array<std::uint32_t, maxChannels> whole{};
  for (int c = 0; c < identity.channelCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    double value = 0;
    if (APIMonitor(instance_, static_cast<std::uint8_t>(c), storedLineRate, &value) != 0) stored[i] = value;
    std::uint16_t low = 0, high = 0;
    const auto block = static_cast<std::uint16_t>(c);
    if (APIAccessBoardRegister(instance_, 0, block, firmwareRateLow, &low) != 0 &&
        APIAccessBoardRegister(instance_, 0, block, firmwareRateHigh, &high) != 0)
      whole[i] = (static_cast<std::uint32_t>(high & 0xFF) << 8) | (low & 0xFF);
  }
  // A board that keeps a rate record runs what it was last given, and every
  // pattern setter stores what it set; a board without one has been
  // restarted and sends whatever it starts with.
  std::array<int, maxChannels> patterns{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<bool, maxChannels> inverted{};
  for (int c = 0; c < identity.channelCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (whole[i] == 0) continue;
    double code = -1, invert = 0;
    if (APIMonitor(instance_, static_cast<std::uint8_t>(c), storedPattern, &code) == 0 ||
        APIMonitor(instance_, static_cast<std::uint8_t>(c), storedPatternInverted, &invert) == 0)
      continue;
    if (code >= 0 && code <= 65535 && code == static_cast<int>(code)) {
      patterns[i] = static_cast<int>(code);
      inverted[i] = invert != 0;
    }
  }
  const CallFailure failure = lastFailureOf(instance_);
  if (failure.linkLost) {
    std::lock_guard lock(mutex_);
    linkFailure_ = failure.text;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    // Another board at the address forgets what was set on this one.
    if (identity.boardId != identity_.boardId || identity.serial != identity_.serial) setLineRates_ = {};
    identity_ = identity;
    live_.lineRateGbps = {};
    for (std::size_t i = 0; i < maxChannels; ++i)
      if (static_cast<int>(i) < identity.channelCount)
        live_.lineRateGbps[i] = runningLineRate(setLineRates_[i], stored[i], whole[i]);
    live_.storedLineRateGbps = stored;
    live_.patternCode = patterns;
    live_.patternInverted = inverted;
    linkFailure_.clear();
    // Counting that ran before the link dropped starts again on this link.
    counting_ = false;
  }
  return true;
}

void BoardHolder::dropLink(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    linkFailure_ = reason;
  }
  APIDisconnect(instance_);
  setState(LinkState::lost);
}

void BoardHolder::poll() {
  bool wanted = false;
  bool stopAsked = false;
  bool restartAsked = false;
  std::uint64_t starts = 0;
  BoardIdentity identity;
  {
    std::lock_guard lock(mutex_);
    wanted = countingWanted_;
    stopAsked = countingStopAsked_;
    restartAsked = countingRestartAsked_;
    countingStopAsked_ = false;
    countingRestartAsked_ = false;
    starts = countingStarts_;
    identity = identity_;
  }
  std::uint64_t requests = 0;
  bool ok = true;
  LiveFigures figures = live();
  if (stopAsked) counting_ = false;
  if (wanted && (!counting_ || restartAsked)) {
    // Restarting the counters: what kxbert ber --watch does at its start.
    ok = APIRealTimeBEREnable(instance_, 1) != 0;
    ++requests;
    counting_ = ok;
    // The counters start again from zero.
    gateSeen_ = true;
    lastGateCounter_ = 0;
    gateWraps_ = 0;
    countingSince_ = std::chrono::steady_clock::now();
    figures.channels = {};
  }
  if (ok && counting_) {
    std::array<std::uint32_t, maxChannels> counterA{};
    std::uint32_t counterB = 0;
    ok = APIReadRealTimeBER(instance_, counterA.data(), &counterB) != 0;
    requests += static_cast<std::uint64_t>(identity.channelCount) + 1;
    if (ok) {
      const bool words = countsWords(identity.boardId);
      figures.gateAdvancing = !words && gateSeen_ && counterB != lastGateCounter_;
      if (!words) {
        if (gateSeen_ && counterB < lastGateCounter_) gateWraps_ += 1;
        gateSeen_ = true;
        lastGateCounter_ = counterB;
      }
      const double gateUnits = gateWraps_ * 4294967296.0 + counterB;
      for (int c = 0; c < identity.channelCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        ChannelCount& count = figures.channels[i];
        if (words) {
          count.bits = counterA[i] * bitsPerWord;
          count.errors = counterB;
          count.errorsStopped = counterB == counterStopped;
          figures.gateAdvancing = true;
        } else {
          count.bits = gateUnits * bitsPerGateUnit;
          count.errors = counterA[i];
          count.errorsStopped = counterA[i] == counterStopped;
        }
      }
      figures.countingSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - countingSince_).count();
    }
  }
  for (int c = 0; ok && c < identity.channelCount; ++c) {
    figures.channels[static_cast<std::size_t>(c)].locked = APIPRBSVerfication(instance_, static_cast<std::uint32_t>(c)) != 0;
    requests += 2;
  }
  if (ok) {
    figures.temperatureC = APITempRead(instance_, 0);
    ++requests;
  }
  const CallFailure failure = lastFailureOf(instance_);
  {
    std::lock_guard lock(mutex_);
    pollRequests_ += requests;
  }
  if (failure.linkLost) {
    dropLink(failure.text);
    return;
  }
  figures.counting = counting_;
  figures.readAt = std::chrono::system_clock::now();
  {
    std::lock_guard lock(mutex_);
    figures.sequence = live_.sequence + 1;
    // The rates are not the poll's to write: a rate taken while the poll ran
    // must not be overwritten by the copy taken at its start.
    figures.lineRateGbps = live_.lineRateGbps;
    figures.storedLineRateGbps = live_.storedLineRateGbps;
    figures.patternCode = live_.patternCode;
    figures.patternInverted = live_.patternInverted;
    if (countingStarts_ != starts) {
      // A start came while this poll read the counters: what it read is from
      // before the start, which cleared the counts; the next poll restarts.
      figures.counting = live_.counting;
      figures.channels = live_.channels;
      figures.countingSeconds = live_.countingSeconds;
    }
    live_ = figures;
  }
  notify();
}

void BoardHolder::work() {
  using clock = std::chrono::steady_clock;
  auto backoff = options_.firstBackoff;
  auto nextPoll = clock::now();
  for (;;) {
    std::unique_lock lock(mutex_);
    if (stopping_) break;
    if (state_ != LinkState::connected) {
      // Nothing runs on a board that is not there: queued operations fail.
      std::deque<Operation> failing;
      failing.swap(operations_);
      const std::string reason = "board " + name_ + " is " + describe(state_) +
                                 (linkFailure_.empty() ? std::string() : " (" + linkFailure_ + ")");
      const bool first = state_ == LinkState::connecting;
      lock.unlock();
      for (Operation& operation : failing) operation.failed(reason);
      if (!first) setState(LinkState::reconnecting);
      if (connect()) {
        backoff = options_.firstBackoff;
        setState(LinkState::connected);
        nextPoll = clock::now();
        continue;
      }
      setState(LinkState::lost);
      lock.lock();
      const auto retryAt = clock::now() + backoff;
      backoff = std::min(backoff * 2, options_.longestBackoff);
      while (!stopping_ && clock::now() < retryAt) {
        wake_.wait_until(lock, retryAt, [&] { return stopping_ || !operations_.empty(); });
        if (!operations_.empty()) {
          std::deque<Operation> refused;
          refused.swap(operations_);
          const std::string why = "board " + name_ + " is lost (" + linkFailure_ + ")";
          lock.unlock();
          for (Operation& operation : refused) operation.failed(why);
          lock.lock();
        }
      }
      continue;
    }
    wake_.wait_until(lock, nextPoll, [&] { return stopping_ || !operations_.empty(); });
    if (stopping_) break;
    if (!operations_.empty()) {
      Operation operation = std::move(operations_.front());
      operations_.pop_front();
      BoardAccess access{instance_, identity_};
      access.cancelled = [this] {
        std::lock_guard stopLock(mutex_);
        return stopping_;
      };
      lock.unlock();
      const bool done = operation.run(access);
      if (!done) {
        const CallFailure failure = lastFailureOf(instance_);
        if (failure.linkLost) dropLink(failure.text);
      }
      continue;
    }
    lock.unlock();
    if (clock::now() >= nextPoll) {
      poll();
      nextPoll += options_.pollPeriod;
      // A poll that ran late does not make the next ones come in a burst.
      if (nextPoll < clock::now()) nextPoll = clock::now() + options_.pollPeriod;
    }
  }
  std::deque<Operation> remaining;
  {
    std::lock_guard lock(mutex_);
    remaining.swap(operations_);
  }
  for (Operation& operation : remaining) operation.failed("the server is stopping");
  APIDisconnect(instance_);
}

}  // namespace kxbertd
