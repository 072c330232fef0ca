// Register reads per second: the library against a bare socket client.
//
// Both talk to the same emulated board over loopback, taking turns since the
// board serves one host at a time; the bare client sends the same 128-byte
// register-read request and takes the full 1024-byte reply, as the library
// does. The ratio shows what the library adds to the round trip itself; the
// library should keep at least 90 % of the bare client's rate. The program
// exits 0 once it has measured, whatever the ratio.
#include <KXBert_API.h>
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bare_board_client.h"
#include "emulator.h"
#include "loopback.h"

namespace {

constexpr std::uint32_t kInstance = 0;
using kxbench::kBoardCommandPort;
using kxbench::kReplyBytes;
using kxbench::kRequestBytes;
constexpr std::uint16_t kBoardWideBlock = 0;
constexpr std::uint16_t kBoardIdRegister = 20;
// A two-channel board: the library reads every channel's stored settings when
// it connects, and the clients take turns on the board (see BoardTurns).
constexpr std::uint16_t kBenchBoardId = 6155;
// Short, fixed-length repetitions keep the run bounded whatever the round
// trip costs at the moment, and many of them, interleaved at random, let load
// from elsewhere on the machine fall on both clients alike.
constexpr int kReadsPerRepetition = 5000;
constexpr int kRepetitions = 20;
constexpr std::uint8_t kRegisterCommand = 0xF0;
constexpr unsigned kBlockShift = 11;
constexpr double kRequiredRatio = 0.9;

constexpr const char* kLibraryBenchmark = "LibraryRegisterRead";
constexpr const char* kRawBenchmark = "RawSocketRegisterRead";

// A register read spoken directly: the same request the library sends.
class RawRegisterClient {
 public:
  bool connect(const std::string& address) { return client_.connect(address); }

  std::optional<std::uint16_t> readRegister(std::uint16_t block, std::uint16_t address) {
    const auto addressWord = static_cast<std::uint16_t>((address | (block << kBlockShift)) & 0x7FFF);
    request_.fill(0);
    request_[0] = kRegisterCommand;
    request_[4] = static_cast<std::uint8_t>(addressWord & 0xFF);
    request_[5] = static_cast<std::uint8_t>(addressWord >> 8);
    if (!client_.exchange(request_, reply_)) return std::nullopt;
    return static_cast<std::uint16_t>(reply_[1] | (reply_[2] << 8));
  }

 private:
  kxbench::BareBoardClient client_;
  std::array<std::uint8_t, kRequestBytes> request_{};
  std::array<std::uint8_t, kReplyBytes> reply_{};
};

// The board serves one host at a time: a new connection replaces the current
// one. The two clients therefore take turns, and whichever runs next connects
// again first, outside the timed loop.
class BoardTurns {
 public:
  explicit BoardTurns(std::string address) : address_(std::move(address)) {}
  ~BoardTurns() {
    if (libraryConnected_) APIDisconnect(kInstance);
  }

  bool library() {
    if (holder_ == Holder::Library) return true;
    // The board dropped the library's earlier connection; close our end of it.
    if (libraryConnected_) APIDisconnect(kInstance);
    libraryConnected_ = APIConnect(kInstance, address_.c_str()) == 1;
    if (!libraryConnected_) return false;
    holder_ = Holder::Library;
    return true;
  }

  RawRegisterClient* raw() {
    if (holder_ == Holder::Raw) return raw_.get();
    raw_ = std::make_unique<RawRegisterClient>();
    if (!raw_->connect(address_)) return nullptr;
    holder_ = Holder::Raw;
    return raw_.get();
  }

 private:
  enum class Holder { None, Library, Raw };
  std::string address_;
  Holder holder_ = Holder::None;
  bool libraryConnected_ = false;
  std::unique_ptr<RawRegisterClient> raw_;
};

BoardTurns* board = nullptr;

void LibraryRegisterRead(benchmark::State& state) {
  if (!board->library()) {
    state.SkipWithError("the library cannot connect to the board");
    return;
  }
  std::uint16_t value = 0;
  for (auto _ : state) {
    if (APIAccessBoardRegister(kInstance, 0, kBoardWideBlock, kBoardIdRegister, &value) != 1) {
      state.SkipWithError("the library's register read failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

void RawSocketRegisterRead(benchmark::State& state) {
  RawRegisterClient* raw = board->raw();
  if (raw == nullptr) {
    state.SkipWithError("the bare client cannot connect to the board");
    return;
  }
  for (auto _ : state) {
    const auto value = raw->readRegister(kBoardWideBlock, kBoardIdRegister);
    if (!value) {
      state.SkipWithError("the bare client's register read failed");
      break;
    }
    benchmark::DoNotOptimize(*value);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(LibraryRegisterRead)
    ->Name(kLibraryBenchmark)->Iterations(kReadsPerRepetition)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(RawSocketRegisterRead)
    ->Name(kRawBenchmark)->Iterations(kReadsPerRepetition)->Repetitions(kRepetitions)->UseRealTime();

// Keeps every repetition's rate while printing as usual.
class RateCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end()) ratesByBenchmark_[run.run_name.function_name].push_back(rate->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::optional<double> medianRate(const std::string& benchmark) const {
    const auto found = ratesByBenchmark_.find(benchmark);
    if (found == ratesByBenchmark_.end() || found->second.empty()) return std::nullopt;
    std::vector<double> rates = found->second;
    std::sort(rates.begin(), rates.end());
    const std::size_t middle = rates.size() / 2;
    return rates.size() % 2 == 1 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> ratesByBenchmark_;
};

// The clients and the emulated board run on one core, the threads the board
// starts inheriting it. Across two cores a round trip costs whatever waking
// the other core costs at the moment, which swamps what each client does per
// read; on one core the rates compare the clients' own work.
void shareOneCore() {
  cpu_set_t core;
  CPU_ZERO(&core);
  const int current = ::sched_getcpu();
  CPU_SET(current < 0 ? 0 : current, &core);
  if (::sched_setaffinity(0, sizeof core, &core) != 0) {
    fmt::print(stderr, "bench_register_reads: cannot keep to one core; rates will vary more\n");
  }
}

// Random interleaving is the default here; a flag on the command line still wins.
std::vector<char*> withDefaultFlags(int argc, char** argv) {
  static std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args{argv[0], interleave.data()};
  args.insert(args.end(), argv + 1, argv + argc);
  return args;
}

int printComparison(const RateCollector& rates) {
  const auto library = rates.medianRate(kLibraryBenchmark);
  const auto raw = rates.medianRate(kRawBenchmark);
  if (!library || !raw) {
    fmt::print(stderr, "bench_register_reads: both benchmarks must run to compare them\n");
    return 1;
  }
  const double ratio = *library / *raw;
  fmt::print("\nregister reads per second (median of repetitions)\n");
  fmt::print("  library (APIAccessBoardRegister): {:10.0f}\n", *library);
  fmt::print("  bare socket client:               {:10.0f}\n", *raw);
  fmt::print("  library / bare client:            {:10.3f}  {} (needs >= {})\n", ratio,
             ratio >= kRequiredRatio ? "PASS" : "FAIL", kRequiredRatio);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  shareOneCore();
  std::vector<char*> args = withDefaultFlags(argc, argv);
  int argCount = static_cast<int>(args.size());
  benchmark::Initialize(&argCount, args.data());
  if (benchmark::ReportUnrecognizedArguments(argCount, args.data())) return 1;

  const std::string address = kxtest::uniqueLoopbackAddress();
  kxsim::BoardConfig config;
  config.boardId = kBenchBoardId;
  kxsim::Emulator emulator(config);
  if (!emulator.start(address)) {
    fmt::print(stderr, "bench_register_reads: the emulated board cannot listen on {}:{}: {}\n", address,
               kBoardCommandPort, emulator.lastError());
    return 1;
  }
  BoardTurns turns(address);
  board = &turns;

  // Both must read the same register before their speeds mean anything.
  std::uint16_t libraryValue = 0;
  if (turns.library()) APIAccessBoardRegister(kInstance, 0, kBoardWideBlock, kBoardIdRegister, &libraryValue);
  RawRegisterClient* raw = turns.raw();
  const auto rawValue = raw ? raw->readRegister(kBoardWideBlock, kBoardIdRegister) : std::nullopt;
  if (libraryValue != kBenchBoardId || rawValue != kBenchBoardId) {
    fmt::print(stderr, "bench_register_reads: board id read as {} by the library and {} by the bare client\n",
               libraryValue, rawValue.value_or(0));
    return 1;
  }

  RateCollector rates;
  benchmark::RunSpecifiedBenchmarks(&rates);
  benchmark::Shutdown();
  return printComparison(rates);
}
