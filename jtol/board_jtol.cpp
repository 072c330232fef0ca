#include "board_jtol.h"

#include <KXBert_API.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "confidence.h"
#include "exports.h"

namespace kxbert::jtol {
namespace {

using Clock = std::chrono::steady_clock;

// The instant measurement's gate in units of 25,000 bits; the library forms
// gate x 25,000 in 32 bits, so larger gates wrap.
constexpr std::uint32_t kLargestInstantGate = 171798;
constexpr double kBitsPerGateUnit = 25000.0;
// Waits are cut into slices this long, so a request to stop is seen soon.
constexpr std::chrono::milliseconds kStopCheckSlice{50};
// What one amplitude change costs besides the settle time: the register
// write and the stored setting the library keeps of it (a byte per 10 ms).
constexpr double kAmplitudeChangeSeconds = 0.12;
// Boards that count 64-bit words in counter A and errors in counter B,
// which real-time counting reads from bank 0 only.
constexpr std::array<std::uint32_t, 3> kWordCountingBoards{6155, 7505, 8601};
constexpr std::size_t kChannels = 8;
// The calibration's state once a channel is calibrated, the stored setting
// that keeps the SJ amplitude code written, and the values the calibration
// load hands back (two a band).
constexpr std::uint32_t kCalibratedState = 2;
constexpr std::uint8_t kStoredSjAmplitude = 23;
constexpr std::size_t kCalibrationValues = 20;
// Bisection of the ps of a code: the first bracket, its limit, and steps
// that leave the bracket a small part of a code (codes up to 4095).
constexpr double kFirstPsBracket = 1.0;
constexpr double kLargestPsBracket = 1e6;
constexpr int kPsBisections = 20;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

BoardJtol::BoardJtol(JtolSettings settings, const std::atomic<bool>& stop, ProgressSink progress)
    : settings_(settings), stop_(stop), progress_(std::move(progress)) {}

double BoardJtol::dwellBits() const {
  return bitsForConfidence(settings_.targetBer, settings_.confidence, settings_.allowedErrors);
}

bool BoardJtol::pause(std::chrono::milliseconds duration) {
  const auto until = Clock::now() + duration;
  while (!stop_.load()) {
    const auto now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(kStopCheckSlice, until - now));
  }
  return false;
}

bool BoardJtol::setCode(int code) {
  if (exports::APIPMSJAmplitude(settings_.instance, settings_.channel, code) != 0) return true;
  boardFailed_ = true;
  problem_ = "the board did not take SJ amplitude code " + std::to_string(code);
  return false;
}

double BoardJtol::estimatedSecondsLeft() const {
  const int perFrequency = searchProbesAtMost(settings_.maxCode);
  double perProbe = seconds(std::chrono::milliseconds(settings_.settle)) + kAmplitudeChangeSeconds +
                    dwellBits() / (settings_.lineRateGbps * 1e9);
  if (probesDone_ > 0) perProbe = seconds(Clock::now() - started_) / probesDone_;
  const int leftHere = std::max(0, perFrequency - probesThisFrequency_);
  const double framesLeft =
      current_.frequencyCount > current_.frequencyIndex ? current_.frequencyCount - current_.frequencyIndex - 1.0 : 0.0;
  return perProbe * (leftHere + framesLeft * perFrequency);
}

void BoardJtol::report(int code) {
  if (!progress_) return;
  current_.code = code;
  current_.amplitudePs = calibrated_ ? 0 : code * settings_.psPerCode;
  current_.secondsLeft = estimatedSecondsLeft();
  progress_(current_);
}

Verdict BoardJtol::probe(int code) {
  report(code);
  if (!setCode(code)) return Verdict::Stopped;
  if (!pause(settings_.settle)) return Verdict::Stopped;
  // Large SJ can throw the detector out of lock: that amplitude is not tolerated.
  const Verdict verdict =
      exports::APIPRBSVerfication(settings_.instance, settings_.channel) == 0 ? Verdict::Fail : dwell();
  ++probesDone_;
  ++probesThisFrequency_;
  return verdict;
}

Verdict BoardJtol::dwell() {
  // Real-time counting of the word-counting boards has errors of channel 0 only.
  const bool realTimeReadable = !wordsInCounterA_ || settings_.channel == 0;
  if (dwellBits() > settings_.realTimeAboveBits && realTimeReadable) return dwellRealTime();
  return dwellInstant();
}

Verdict BoardJtol::dwellInstant() {
  const DwellJudge judge(dwellBits(), settings_.allowedErrors);
  const auto gates = instantGates(judge.bitsNeeded(), kLargestInstantGate, settings_.instantChunks);
  if (gates.empty()) return Verdict::Pass;
  if (exports::APISetBERCounter(settings_.instance, gates.front()) == 0) {
    boardFailed_ = true;
    problem_ = "the board did not take the measurement gate";
    return Verdict::Stopped;
  }
  double bits = 0;
  std::uint64_t errors = 0;
  for (const std::uint32_t gate : gates) {
    if (stop_.load()) return Verdict::Stopped;
    std::array<double, kChannels> ber{};
    if (exports::APIDoInstantBER(settings_.instance, ber.data()) == 0) {
      boardFailed_ = true;
      problem_ = "the board stopped answering during an instant measurement";
      return Verdict::Stopped;
    }
    const double gateBits = gate * kBitsPerGateUnit;
    bits += gateBits;
    errors += static_cast<std::uint64_t>(std::llround(ber[settings_.channel % kChannels] * gateBits));
    switch (judge.judge(bits, errors)) {
      case DwellJudge::State::Failed: return Verdict::Fail;
      case DwellJudge::State::Passed: return Verdict::Pass;
      case DwellJudge::State::Counting: break;
    }
  }
  return Verdict::Pass;
}

Verdict BoardJtol::dwellRealTime() {
  const DwellJudge judge(dwellBits(), settings_.allowedErrors);
  if (exports::APIRealTimeBEREnable(settings_.instance, 1) == 0) {
    boardFailed_ = true;
    problem_ = "the board did not start real-time counting";
    return Verdict::Stopped;
  }
  const auto start = Clock::now();
  const double bitsPerSecond = settings_.lineRateGbps * 1e9;
  while (true) {
    const double bitsSoFar = seconds(Clock::now() - start) * bitsPerSecond;
    const auto untilDone = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(std::max(0.0, (judge.bitsNeeded() - bitsSoFar) / bitsPerSecond)));
    if (!pause(std::clamp(untilDone + std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                          settings_.realTimePoll))) {
      return Verdict::Stopped;
    }
    std::array<std::uint32_t, kChannels> counters{};
    std::uint32_t counterB = 0;
    if (exports::APIReadRealTimeBER(settings_.instance, counters.data(), &counterB) == 0) {
      boardFailed_ = true;
      problem_ = "the board stopped answering during real-time counting";
      return Verdict::Stopped;
    }
    // The read happened after this moment: count no more bits than had passed.
    const double bits = seconds(Clock::now() - start) * bitsPerSecond;
    const std::uint64_t errors = wordsInCounterA_ ? counterB : counters[settings_.channel % kChannels];
    switch (judge.judge(bits, errors)) {
      case DwellJudge::State::Failed: return Verdict::Fail;
      case DwellJudge::State::Passed: return Verdict::Pass;
      case DwellJudge::State::Counting: break;
    }
  }
}

std::optional<double> BoardJtol::calibratedCode(double ps) {
  double code = 0;
  if (exports::APIPMSJAmplitude(settings_.instance, settings_.channel, ps) == 0 ||
      exports::APIMonitor(settings_.instance, static_cast<std::uint8_t>(settings_.channel), kStoredSjAmplitude,
                          &code) == 0) {
    boardFailed_ = true;
    problem_ = "the board stopped answering while its SJ calibration was read";
    return std::nullopt;
  }
  return code;
}

std::optional<double> BoardJtol::psOfCode(int code) {
  if (!calibrated_) return code * settings_.psPerCode;
  std::array<double, kCalibrationValues> values{};
  if (exports::APIOptimizedSJ(settings_.instance, settings_.channel, values.data()) != kCalibratedState) {
    boardFailed_ = true;
    problem_ = "the board's SJ calibration could not be loaded again";
    return std::nullopt;
  }
  // The smallest ps the calibration writes as `code` or more: the bracket
  // grows until it holds it, then halves.
  double below = 0;
  double above = kFirstPsBracket;
  std::optional<double> written;
  while ((written = calibratedCode(above)) && *written < code && above < kLargestPsBracket) {
    below = above;
    above *= 2;
  }
  for (int i = 0; written && i < kPsBisections; ++i) {
    const double middle = (below + above) / 2;
    written = calibratedCode(middle);
    if (written) (*written < code ? below : above) = middle;
  }
  // The search writes raw codes again.
  exports::APIUnOptimizedSJ(settings_.instance, static_cast<std::int32_t>(settings_.channel));
  if (!written) return std::nullopt;
  return above;
}

JtolOutcome BoardJtol::run(const std::vector<double>& frequenciesHz, const JtolTemplate& jtolTemplate) {
  JtolOutcome outcome;
  started_ = Clock::now();
  const std::uint32_t boardId = exports::APIReadBoardID(settings_.instance);
  wordsInCounterA_ = std::find(kWordCountingBoards.begin(), kWordCountingBoards.end(), boardId) !=
                     kWordCountingBoards.end();
  const double unitIntervalPs = 1000.0 / settings_.lineRateGbps;
  current_.frequencyCount = frequenciesHz.size();

  const auto finish = [&](JtolOutcome::Status status) {
    // Whatever happened, the generator is left without SJ.
    exports::APIPMSJAmplitude(settings_.instance, settings_.channel, 0);
    outcome.status = status;
    if (outcome.problem.empty()) outcome.problem = problem_;
    return outcome;
  };
  // A request to stop wins over a call it cut short.
  const auto stoppedStatus = [&] {
    return boardFailed_ && !stop_.load() ? JtolOutcome::Status::BoardStopped : JtolOutcome::Status::Stopped;
  };
  if (!(settings_.lineRateGbps > 0) || !(settings_.psPerCode >= 0) || settings_.maxCode < 1) {
    outcome.status = JtolOutcome::Status::BoardStopped;
    outcome.problem = "no line rate, SJ scale or SJ range to measure with";
    return outcome;
  }
  if (settings_.psPerCode == 0) {
    std::array<double, kCalibrationValues> values{};
    const std::uint32_t state = exports::APIOptimizedSJ(settings_.instance, settings_.channel, values.data());
    exports::APIUnOptimizedSJ(settings_.instance, static_cast<std::int32_t>(settings_.channel));
    if (state != kCalibratedState) {
      outcome.status = JtolOutcome::Status::NoScale;
      outcome.problem = "the board has no SJ calibration for the channel: give the SJ code's scale (--sj-ps-per-code)";
      return outcome;
    }
    calibrated_ = true;
    outcome.calibrated = true;
  }

  // The common enable of SJ, RJ and BUJ, which some boards need before a code acts.
  exports::APIEnableSJRJBUJ(settings_.instance, static_cast<std::int32_t>(settings_.channel), 1);
  if (!setCode(0) || !pause(settings_.settle)) return finish(stoppedStatus());
  if (exports::APIPRBSVerfication(settings_.instance, settings_.channel) == 0) {
    outcome.problem = "no pattern lock on the channel with SJ off";
    return finish(JtolOutcome::Status::NoLock);
  }
  switch (dwell()) {
    case Verdict::Stopped: return finish(stoppedStatus());
    case Verdict::Fail:
      outcome.problem = "the link misses the target BER without any SJ";
      return finish(JtolOutcome::Status::FailsWithoutSj);
    case Verdict::Pass: break;
  }

  for (std::size_t i = 0; i < frequenciesHz.size(); ++i) {
    const double frequencyHz = frequenciesHz[i];
    current_.frequencyIndex = i;
    current_.frequencyHz = frequencyHz;
    probesThisFrequency_ = 0;
    if (stop_.load()) return finish(JtolOutcome::Status::Stopped);
    if (exports::APISetPMFrequency(settings_.instance, settings_.channel, frequencyHz / 1e6) == 0) {
      outcome.problem = "the board did not take the SJ frequency " + std::to_string(frequencyHz) + " Hz";
      return finish(JtolOutcome::Status::BoardStopped);
    }
    const SearchResult found = searchTolerance(settings_.maxCode, [this](int code) { return probe(code); });
    if (found.kind == SearchResult::Kind::Stopped) return finish(stoppedStatus());
    JtolPoint point;
    point.frequencyHz = frequencyHz;
    point.code = found.code;
    point.beyondRange = found.kind == SearchResult::Kind::BeyondRange;
    const auto tolerancePs = psOfCode(found.code);
    if (!tolerancePs) return finish(JtolOutcome::Status::BoardStopped);
    point.tolerancePs = *tolerancePs;
    point.toleranceUi = point.tolerancePs / unitIntervalPs;
    point.templateUi = jtolTemplate.amplitudeUiAt(frequencyHz);
    outcome.points.push_back(point);
  }
  return finish(JtolOutcome::Status::Complete);
}

}  // namespace kxbert::jtol
