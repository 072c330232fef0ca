// Where the time of a whole line-rate configuration goes: the fixed pauses
// the board needs, the link's round trips, and the host's own computation.
//
// Each configuration runs against an emulated board on loopback:
// APILineRateConfiguration on a 7279 from a 45-pair clock file, and
// APITDALineRateConfigurationBert1B on a 9101, which plans its Si5346 on the
// host first. For every run:
//   waiting      the time spent in the library's pauses, measured in the
//                pauses themselves (this program supplies the pause function,
//                see below), with how many there were and what each asked for;
//   round trips  the requests the board received in the run (its request
//                log), sent again byte for byte by a bare socket client that
//                does nothing else, with the run's pauses slept at the same
//                places, and timed without those pauses. A round trip right
//                after a pause costs more than one of a back-to-back burst
//                (both ends have gone idle), so replaying the burst alone
//                would undercount the link; its figure is printed beside;
//   computation  what remains of the run's wall time: building requests,
//                reading or planning the clock file, the library's own steps.
// Every part is the median of a few runs. Not a test: it prints and exits 0
// once it has measured.
#include <KXBert_API.h>
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/instance_table.h"
#include "bare_board_client.h"
#include "clock/clock_file.h"
#include "emulator.h"
#include "loopback.h"
#include "platform/pause.h"

// The library pauses through this one function. Defining it here keeps the
// static library's own definition out of this program, so every pause of a
// configuration passes through a counter and a clock: the pauses are counted,
// placed among the requests and timed as they happen, not inferred.
namespace {

using Clock = std::chrono::steady_clock;

struct Pause {
  std::size_t beforeRequest;  // how many requests the board had received
  unsigned milliseconds;
};

struct PauseTally {
  const kxsim::Emulator* board = nullptr;
  std::vector<Pause> pauses;
  Clock::duration slept{};
  Clock::duration bookkeeping{};  // this program's own share, taken out of the run's time
};
PauseTally tally;

}  // namespace

namespace kxbert::platform {

void pauseMilliseconds(unsigned milliseconds) {
  const auto noted = Clock::now();
  const std::size_t requests = tally.board != nullptr ? tally.board->requestLog().size() : 0;
  tally.pauses.push_back({requests, milliseconds});
  const auto start = Clock::now();
  tally.bookkeeping += start - noted;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  tally.slept += Clock::now() - start;
}

}  // namespace kxbert::platform

namespace {

constexpr std::uint32_t kInstance = 0;
constexpr int kRuns = 3;
constexpr double kLineRateGbps = 10.3125;
constexpr std::size_t kSi5326Pairs = 45;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Run {
  double totalMs = 0;
  double waitingMs = 0;
  double roundTripsMs = 0;      // spaced by the run's pauses
  double burstRoundTripsMs = 0;  // back to back
  std::size_t requests = 0;
  std::vector<Pause> pauses;
};

// A fresh directory for the clock files, removed with them.
class ClockDirectory {
 public:
  ClockDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxbert-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ClockDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  bool made() const { return !path_.empty(); }
  std::string prefix() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// The board serves one host at a time, so the library and the bare client
// take turns: each connects again before its part, outside the timing.
bool connectLibrary(const std::string& address, const std::string& clockPrefix) {
  APIDisconnect(kInstance);
  APIConfigureApplication(kInstance, clockPrefix.c_str(), "", "", 0, 0);
  // A board that stops answering must end the bench, not stall it for 100 s.
  kxbert::instanceAt(kInstance)->link().setTimeout(std::chrono::seconds(5));
  return APIConnect(kInstance, address.c_str()) == 1;
}

// The same requests again, with nothing between them but the link, the board
// and, when given, the run's pauses at their places; the time of the round
// trips alone.
std::optional<double> replayMs(const std::string& address, const std::vector<kxsim::Request>& requests,
                               const std::vector<Pause>& pauses) {
  kxbench::BareBoardClient client;
  if (!client.connect(address)) return std::nullopt;
  std::array<std::uint8_t, kxbench::kReplyBytes> reply{};
  auto nextPause = pauses.begin();
  Clock::duration slept{};
  const auto start = Clock::now();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    for (; nextPause != pauses.end() && nextPause->beforeRequest <= i; ++nextPause) {
      const auto pauseStart = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(nextPause->milliseconds));
      slept += Clock::now() - pauseStart;
    }
    if (!client.exchange(requests[i], reply)) return std::nullopt;
  }
  return milliseconds(Clock::now() - start - slept);
}

std::optional<Run> measureOnce(kxsim::Emulator& board, const std::string& clockPrefix,
                               const std::function<std::uint32_t()>& configure) {
  if (!connectLibrary(board.address(), clockPrefix)) return std::nullopt;
  board.clearRequestLog();
  tally = {};
  tally.board = &board;
  const auto start = Clock::now();
  const std::uint32_t result = configure();
  const auto total = Clock::now() - start - tally.bookkeeping;
  tally.board = nullptr;
  if (result == 0) return std::nullopt;

  Run run;
  run.totalMs = milliseconds(total);
  run.waitingMs = milliseconds(tally.slept);
  run.pauses = tally.pauses;
  const std::vector<kxsim::Request> requests = board.requestLog();
  run.requests = requests.size();
  APIDisconnect(kInstance);
  const auto spaced = replayMs(board.address(), requests, run.pauses);
  const auto burst = replayMs(board.address(), requests, {});
  if (!spaced || !burst) return std::nullopt;
  run.roundTripsMs = *spaced;
  run.burstRoundTripsMs = *burst;
  return run;
}

std::string describePauses(const std::vector<Pause>& pauses) {
  std::map<unsigned, int> countByMilliseconds;
  unsigned asked = 0;
  for (const Pause& pause : pauses) {
    ++countByMilliseconds[pause.milliseconds];
    asked += pause.milliseconds;
  }
  std::string counts;
  for (const auto& [ms, n] : countByMilliseconds) counts += fmt::format("{}{} x {} ms", counts.empty() ? "" : ", ", n, ms);
  return fmt::format("{} pauses asking {} ms: {}", pauses.size(), asked, counts);
}

void printShares(const std::string& title, const std::vector<Run>& runs) {
  std::vector<double> totals, waits, trips, bursts, computations;
  for (const Run& run : runs) {
    totals.push_back(run.totalMs);
    waits.push_back(run.waitingMs);
    trips.push_back(run.roundTripsMs);
    bursts.push_back(run.burstRoundTripsMs);
    computations.push_back(std::max(0.0, run.totalMs - run.waitingMs - run.roundTripsMs));
  }
  const double total = median(totals);
  const double share = 100.0 / total;
  const Run& last = runs.back();
  const auto perTripUs = [&](double ms) { return ms * 1000.0 / static_cast<double>(last.requests); };
  fmt::print("\n{} (median of {} runs)\n", title, runs.size());
  fmt::print("  total          {:9.2f} ms\n", total);
  fmt::print("  waiting        {:9.2f} ms  {:5.1f} %   {}\n", median(waits), median(waits) * share,
             describePauses(last.pauses));
  fmt::print("  round trips    {:9.2f} ms  {:5.1f} %   {} requests, {:.1f} us each as the run spaces them, "
             "{:.1f} us back to back\n",
             median(trips), median(trips) * share, last.requests, perTripUs(median(trips)), perTripUs(median(bursts)));
  fmt::print("  computation    {:9.2f} ms  {:5.1f} %\n", median(computations), median(computations) * share);
}

bool measure(const std::string& title, kxsim::Emulator& board, const std::string& clockPrefix,
             const std::function<std::uint32_t()>& configure) {
  std::vector<Run> runs;
  for (int i = 0; i < kRuns; ++i) {
    const auto run = measureOnce(board, clockPrefix, configure);
    if (!run) {
      fmt::print(stderr, "bench_line_rate: {}: the configuration or its replay failed\n", title);
      return false;
    }
    runs.push_back(*run);
  }
  if (runs.back().pauses.empty()) {
    fmt::print(stderr, "bench_line_rate: no pause was counted; the library's own pause function was linked\n");
    return false;
  }
  printShares(title, runs);
  return true;
}

std::unique_ptr<kxsim::Emulator> startBoard(kxsim::BoardConfig config) {
  auto board = std::make_unique<kxsim::Emulator>(std::move(config));
  const std::string address = kxtest::uniqueLoopbackAddress();
  if (!board->start(address)) {
    fmt::print(stderr, "bench_line_rate: the emulated board cannot listen on {}: {}\n", address, board->lastError());
    return nullptr;
  }
  return board;
}

bool measureSi5326Board(const ClockDirectory& clocks) {
  kxsim::BoardConfig config;
  config.boardId = 7279;
  auto board = startBoard(config);
  if (!board) return false;
  // The pairs' values do not matter to the time: the board forwards them as they are.
  std::ofstream file(kxbert::clockfile::fileName(clocks.prefix(), kLineRateGbps));
  for (std::size_t i = 0; i < kSi5326Pairs; ++i) file << i << "," << (i * 7) % 256 << "\n";
  file.close();
  return measure(fmt::format("APILineRateConfiguration, board 7279, {} Gb/s, {}-pair clock file", kLineRateGbps,
                             kSi5326Pairs),
                 *board, clocks.prefix(), [] { return APILineRateConfiguration(kInstance, kLineRateGbps, 0); });
}

bool measureGeneratedPlanBoard(const ClockDirectory& clocks) {
  kxsim::BoardConfig config;
  config.boardId = 9101;
  config.revisionRegisters = {{57, 0x44}};  // every channel takes its divider
  auto board = startBoard(config);
  if (!board) return false;
  return measure(fmt::format("APITDALineRateConfigurationBert1B, board 9101, {} Gb/s, Si5346 planned on the host",
                             kLineRateGbps),
                 *board, clocks.prefix(), [] {
                   double finBert = 50, foutBert = 0, finDso = 50, foutDso = 100;
                   return APITDALineRateConfigurationBert1B(kInstance, kLineRateGbps, 0, &finBert, &foutBert, &finDso,
                                                            &foutDso);
                 });
}

}  // namespace

int main() {
  ClockDirectory clocks;
  if (!clocks.made()) {
    fmt::print(stderr, "bench_line_rate: cannot make a directory for the clock files\n");
    return 1;
  }
  const bool measured = measureSi5326Board(clocks) && measureGeneratedPlanBoard(clocks);
  APIDisconnect(kInstance);
  return measured ? 0 : 1;
}
