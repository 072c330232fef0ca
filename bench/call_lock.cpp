// What the per-instance call lock costs a caller that is alone on its
// instance: a register read through the export (which takes the lock)
// against the same read made on the instance directly (which does not), both
// on the same emulated board in the same run, in interleaved repetitions so
// that load from elsewhere falls on both alike. Also the bare lock and
// unlock, as a share of one round trip. Exits 0 once it has measured.
#include <KXBert_API.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "api/instance_table.h"
#include "emulator.h"
#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kInstance = 0;
constexpr int kReadsPerRepetition = 2000;
constexpr int kRepetitions = 30;
constexpr int kLockRounds = 2'000'000;

double nanosecondsPerRead(bool throughExport) {
  kxbert::Instance& api = *kxbert::instanceAt(kInstance);
  const auto start = Clock::now();
  std::uint32_t sum = 0;
  for (int i = 0; i < kReadsPerRepetition; ++i) {
    sum += throughExport ? APIReadBoardID(kInstance) : api.identity().readBoardId();
  }
  const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  if (sum != 6155u * kReadsPerRepetition) fmt::print(stderr, "a read failed\n");
  return elapsed / kReadsPerRepetition;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  kxsim::BoardConfig config;
  config.boardId = 6155;
  kxsim::Emulator board(config);
  const std::string address = kxtest::uniqueLoopbackAddress();
  if (!board.start(address)) {
    fmt::print(stderr, "{}\n", board.lastError());
    return 1;
  }
  if (APIConnect(kInstance, address.c_str()) != 1) {
    fmt::print(stderr, "cannot connect\n");
    return 1;
  }

  std::vector<double> locked, direct;
  std::mt19937 order(7);
  for (int r = 0; r < kRepetitions; ++r) {
    const bool exportFirst = (order() & 1) != 0;
    for (const bool throughExport : {exportFirst, !exportFirst}) {
      (throughExport ? locked : direct).push_back(nanosecondsPerRead(throughExport));
    }
  }

  std::mutex& lock = kxbert::callLockOf(kInstance);
  const auto start = Clock::now();
  for (int i = 0; i < kLockRounds; ++i) {
    lock.lock();
    lock.unlock();
  }
  const double lockNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kLockRounds;

  const double lockedNs = median(locked);
  const double directNs = median(direct);
  fmt::print("register read through the export (with the lock): {:8.0f} ns median of {} repetitions\n", lockedNs,
             kRepetitions);
  fmt::print("register read on the instance (no lock):           {:8.0f} ns\n", directNs);
  fmt::print("ratio export / direct:                              {:8.3f}\n", lockedNs / directNs);
  fmt::print("uncontended lock + unlock:                          {:8.1f} ns = {:.4f} of a direct round trip\n", lockNs,
             lockNs / directNs);
  APIDisconnect(kInstance);
  return 0;
}
