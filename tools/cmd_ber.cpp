// kxbert ber ADDRESS: an instant bit-error ratio of every channel, with each
// channel's pattern lock; with --watch, real-time counting until the duration
// ends or Ctrl-C, refreshed every interval, and with --log every reading
// appended to a CSV file as it is taken.
#include <KXBert_API.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common.h"
#include "exports.h"
#include "output.h"

namespace kxbert::tools {
namespace {

// The detector counts its gate in units of this many bits.
constexpr std::uint64_t kBitsPerGateUnit = 25000;
constexpr std::uint32_t kDefaultGate = 1000;
// The library forms gate x 25000 in 32 bits; a larger gate divides by a
// wrapped bit count.
constexpr std::uint32_t kLargestGate = 171798;
// The instant measurement fills one entry per channel, eight at most.
constexpr std::size_t kBerEntries = 8;

// Real-time counting: counter B holds gate units of bits; on the boards that
// count words, counter A holds 64-bit words and counter B the errors.
constexpr std::uint32_t kCounterStopped = 0xFFFFFFFF;
constexpr double kBitsPerWord = 64;
constexpr double kDefaultIntervalS = 1.0;
// With no error seen, BER < 3 / bits at 95 % confidence.
constexpr double kNoErrorConfidenceBits = 3.0;
constexpr auto kStopPoll = std::chrono::milliseconds(50);

struct BerOptions {
  std::string address;
  std::optional<int> channel;
  std::uint32_t gate = kDefaultGate;
  bool watch = false;
  double intervalS = kDefaultIntervalS;
  double durationS = 0;  // 0: until Ctrl-C
  std::string logFile;   // with --watch: every reading appended here
};

std::atomic<bool> stopAsked{false};

extern "C" void askStop(int) { stopAsked = true; }

struct ChannelCount {
  int channel = 0;
  double bits = 0;
  double errors = 0;
  bool errorsStopped = false;  // the error counter stopped at all ones: at least this many
  bool locked = false;
};

// Counter B of gate units wraps at 32 bits; each wrap seen between two
// readings adds 2^32 units (readings come far more often than a wrap).
class GateUnits {
 public:
  double add(std::uint32_t counter) {
    if (seen_ && counter < last_) wraps_ += 1;
    seen_ = true;
    last_ = counter;
    return wraps_ * 4294967296.0 + counter;
  }

 private:
  bool seen_ = false;
  std::uint32_t last_ = 0;
  double wraps_ = 0;
};

bool countsWords(std::uint32_t boardId) { return boardId == 6155 || boardId == 7505 || boardId == 8601; }

// The ratio, or its 95 % upper bound (3 / bits) while no error was seen.
std::string describeBer(const ChannelCount& count) {
  if (count.bits <= 0) return "-";
  if (count.errors == 0) return fmt::format("< {:.2e}", kNoErrorConfidenceBits / count.bits);
  return fmt::format("{}{:.2e}", count.errorsStopped ? "> " : "", count.errors / count.bits);
}

std::string describeCount(const ChannelCount& count, double elapsedS) {
  return fmt::format("{:.3e} bits  {}{:.0f} errors  BER {}  {}  {:.1f} s", count.bits, count.errorsStopped ? "> " : "",
                     count.errors, describeBer(count), count.locked ? "locked" : "no lock", elapsedS);
}

std::optional<std::vector<ChannelCount>> readCounts(std::uint32_t boardId, int first, int last, GateUnits& units) {
  std::array<std::uint32_t, kBerEntries> counterA{};
  std::uint32_t counterB = 0;
  if (exports::APIReadRealTimeBER(kInstance, counterA.data(), &counterB) == 0) return std::nullopt;
  const double gateUnits = countsWords(boardId) ? 0 : units.add(counterB);
  std::vector<ChannelCount> counts;
  for (int c = first; c <= last; ++c) {
    ChannelCount count;
    count.channel = c;
    const auto index = static_cast<std::size_t>(c);
    if (countsWords(boardId)) {
      count.bits = counterA[index] * kBitsPerWord;
      count.errors = counterB;
      count.errorsStopped = counterB == kCounterStopped;
    } else {
      count.bits = gateUnits * static_cast<double>(kBitsPerGateUnit);
      count.errors = counterA[index];
      count.errorsStopped = counterA[index] == kCounterStopped;
    }
    count.locked = exports::APIPRBSVerfication(kInstance, static_cast<std::uint32_t>(c)) != 0;
    counts.push_back(count);
  }
  return counts;
}

// Sleeps until `until` or until Ctrl-C.
void waitUntil(std::chrono::steady_clock::time_point until) {
  while (!stopAsked && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kStopPoll, until - std::chrono::steady_clock::now()));
  }
}

// The readings of a watch, one CSV line per channel and reading, for runs of
// hours: appended (a file from an earlier run keeps its lines; the header
// goes only into an empty file) and flushed after every reading, so a run
// that ends any way leaves every reading taken before.
class BerLog {
 public:
  static constexpr const char* kHeader =
      "time_utc,elapsed_s,channel,bits,errors,errors_counter_stopped,ber,ber_upper_bound_95,locked";

  explicit BerLog(const std::string& path) : path_(path) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr) {
      error_ = std::strerror(errno);
      return;
    }
    if (std::ftell(file_) == 0) writeLine(kHeader);
  }
  ~BerLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  BerLog(const BerLog&) = delete;
  BerLog& operator=(const BerLog&) = delete;

  bool active() const { return file_ != nullptr; }
  // Empty while every line reached the file.
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  bool append(std::chrono::system_clock::time_point when, double elapsedS, const std::vector<ChannelCount>& counts) {
    if (file_ == nullptr) return true;
    const std::string time = utcText(when);
    for (const auto& count : counts) {
      const std::string ber = count.bits > 0 ? fmt::format("{:.6e}", count.errors / count.bits) : "";
      const std::string bound =
          count.bits > 0 && count.errors == 0 ? fmt::format("{:.6e}", kNoErrorConfidenceBits / count.bits) : "";
      writeLine(fmt::format("{},{:.3f},{},{:.0f},{:.0f},{},{},{},{}", time, elapsedS, count.channel, count.bits,
                            count.errors, count.errorsStopped ? 1 : 0, ber, bound, count.locked ? 1 : 0));
    }
    if (std::fflush(file_) != 0 && error_.empty()) error_ = std::strerror(errno);
    return error_.empty();
  }

 private:
  // 2026-12-13T17:55:01.123Z
  static std::string utcText(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch = when.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  }

  void writeLine(const std::string& line) {
    if (std::fprintf(file_, "%s\n", line.c_str()) < 0 && error_.empty()) error_ = std::strerror(errno);
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

int watchBer(const BerOptions& options, std::uint32_t boardId, int first, int last) {
  BerLog log(options.logFile);
  if (!options.logFile.empty() && !log.active()) {
    fmt::print(stderr, "kxbert: cannot open the log {}: {}\n", options.logFile, log.error());
    return 1;
  }
  if (exports::APIRealTimeBEREnable(kInstance, 1) == 0) {
    reportFailure(boardId, "did not start real-time counting", "the board refused it");
    return 1;
  }
  stopAsked = false;
  std::signal(SIGINT, askStop);
  const bool terminal = !jsonOutput() && ::isatty(STDOUT_FILENO) == 1;
  const auto start = std::chrono::steady_clock::now();
  const auto interval =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(options.intervalS));
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::vector<ChannelCount> counts;
  GateUnits units;
  bool drawn = false;
  for (auto next = start + interval;; next += interval) {
    if (options.durationS > 0)
      next = std::min(next, start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(options.durationS)));
    waitUntil(next);
    const auto read = readCounts(boardId, first, last, units);
    if (!read) {
      std::signal(SIGINT, SIG_DFL);
      reportFailure(boardId, "stopped counting", "the board stopped answering");
      return 1;
    }
    counts = *read;
    const double seconds = elapsed();
    if (!log.append(std::chrono::system_clock::now(), seconds, counts)) {
      std::signal(SIGINT, SIG_DFL);
      fmt::print(stderr, "kxbert: board {}: stopped counting: cannot write the log {}: {}\n", boardId, log.path(),
                 log.error());
      return 1;
    }
    if (terminal) {
      // One line per channel, rewritten in place.
      if (drawn) fmt::print("\x1b[{}A", counts.size());
      for (const auto& count : counts) {
        fmt::print("\x1b[2K");
        printField(fmt::format("channel {}", count.channel), describeCount(count, seconds));
      }
      drawn = true;
    } else if (!jsonOutput()) {
      for (const auto& count : counts) {
        printField(fmt::format("channel {}", count.channel), describeCount(count, seconds));
      }
    }
    std::fflush(stdout);
    if (stopAsked || (options.durationS > 0 && seconds >= options.durationS)) break;
  }
  std::signal(SIGINT, SIG_DFL);
  const double seconds = elapsed();
  if (jsonOutput()) {
    nlohmann::json channels = nlohmann::json::array();
    for (const auto& count : counts) {
      channels.push_back({{"channel", count.channel},
                          {"bits", count.bits},
                          {"errors", count.errors},
                          {"errors_counter_stopped", count.errorsStopped},
                          {"ber", count.bits > 0 ? nlohmann::json(count.errors / count.bits) : nlohmann::json()},
                          {"ber_upper_bound_95", count.errors == 0 && count.bits > 0
                                                     ? nlohmann::json(kNoErrorConfidenceBits / count.bits)
                                                     : nlohmann::json()},
                          {"locked", count.locked}});
    }
    auto& document = jsonDocument();
    document["board_id"] = boardId;
    document["elapsed_s"] = seconds;
    document["channels"] = channels;
    return 0;
  }
  printField("board id", fmt::format("{}", boardId));
  printField("elapsed", fmt::format("{:.1f} s", seconds));
  for (const auto& count : counts) {
    printField(fmt::format("total {}", count.channel), describeCount(count, seconds));
  }
  return 0;
}

std::string describeLock(std::uint32_t channel) {
  // The verification word is nonzero while the detector holds pattern lock.
  return exports::APIPRBSVerfication(kInstance, channel) != 0 ? "locked" : "no lock";
}

int runBer(const BerOptions& options) {
  const BoardConnection board(options.address);
  const std::uint32_t boardId = answeringBoardId(board, options.address);
  if (boardId == 0) return kExitNoBoard;
  if (options.channel && !channelOnBoard(*options.channel, boardId)) return 1;
  const int first = options.channel.value_or(0);
  const int last = options.channel ? *options.channel : connectedChannelCount() - 1;
  if (options.watch) return watchBer(options, boardId, first, last);

  std::array<double, kBerEntries> ber{};
  if (exports::APISetBERCounter(kInstance, options.gate) == 0 || exports::APIDoInstantBER(kInstance, ber.data()) == 0) {
    fmt::print(stderr, "kxbert: board {} {} during the measurement\n", boardId,
               connectionLost() ? "connection lost" : "stopped answering");
    return 1;
  }

  if (jsonOutput()) {
    nlohmann::json channels = nlohmann::json::array();
    for (int c = first; c <= last; ++c) {
      const auto channel = static_cast<std::uint32_t>(c);
      const bool bounded = ber[channel] == 0 && !countsWords(boardId);
      const double gateBits = static_cast<double>(options.gate * kBitsPerGateUnit);
      channels.push_back(
          {{"channel", c},
           {"ber", ber[channel]},
           {"ber_upper_bound_95", bounded ? nlohmann::json(kNoErrorConfidenceBits / gateBits) : nlohmann::json()},
           {"locked", exports::APIPRBSVerfication(kInstance, channel) != 0}});
    }
    auto& document = jsonDocument();
    document["board_id"] = boardId;
    document["gate"] = options.gate;
    document["gate_bits"] = options.gate * kBitsPerGateUnit;
    document["channels"] = channels;
    return 0;
  }
  printField("board id", fmt::format("{}", boardId));
  printField("gate", fmt::format("{} ({} bits)", options.gate, options.gate * kBitsPerGateUnit));
  for (int c = first; c <= last; ++c) {
    const auto channel = static_cast<std::uint32_t>(c);
    // No error in the gate: the 95 % bound, as --watch gives it. The boards
    // that count words measure over no gate, so theirs has no known size.
    const double gateBits = static_cast<double>(options.gate * kBitsPerGateUnit);
    const std::string ratio = ber[channel] == 0 && !countsWords(boardId)
                                  ? fmt::format("< {:.2e}", kNoErrorConfidenceBits / gateBits)
                                  : fmt::format("{:.2e}", ber[channel]);
    printField(fmt::format("channel {}", c), fmt::format("{}  {}", ratio, describeLock(channel)));
  }
  return 0;
}

}  // namespace

void addBerCommand(CLI::App& app) {
  auto* command = app.add_subcommand("ber", "Measure an instant bit-error ratio and show each channel's pattern lock");
  auto options = std::make_shared<BerOptions>();
  addBoardAddressArgument(*command, options->address);
  addChannelOption(*command, options->channel);
  command->add_option("--gate", options->gate, fmt::format("Measurement gate, in units of {} bits", kBitsPerGateUnit))
      ->check(CLI::Range(std::uint32_t{1}, kLargestGate))
      ->capture_default_str();
  auto* watch = command->add_flag("--watch", options->watch,
                                  "Count in real time, one line per channel, until --duration ends or Ctrl-C");
  command->add_option("--interval", options->intervalS, "Seconds between readings with --watch")
      ->check(CLI::Range(0.05, 3600.0))
      ->capture_default_str()
      ->needs(watch);
  command->add_option("--duration", options->durationS, "Seconds to count with --watch (default: until Ctrl-C)")
      ->check(CLI::Range(0.0, 1e7))
      ->needs(watch);
  command
      ->add_option("--log", options->logFile,
                   "With --watch, append every reading to this CSV file (one timestamped line per channel)")
      ->needs(watch);
  addExample(*command, "kxbert ber 192.168.1.10 --watch --interval 1 --log soak.csv");
  command->callback([options] { finishCommand(runBer(*options)); });
}

}  // namespace kxbert::tools
