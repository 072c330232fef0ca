// A long run of random operations on 32 emulated boards from several
// threads, with faults injected at random: what scripts/soak runs. Threads
// pick instances at random, so instances are shared between threads too.
// Prints operations done, failures by kind, results that came back wrong
// (there must be none), and resident memory and open descriptors at the
// start and the end.
//
//   kxbert_soak [MINUTES] [THREADS]
#include <KXBert_API.h>
#include <fmt/core.h>
#include <kxbert/last_failure.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/instance_table.h"
#include "emulator.h"
#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kBoards = 32;
constexpr std::chrono::milliseconds kTimeout{500};

struct Usage {
  long rssKiB = 0;
  long fds = 0;
};

// Freed memory that the allocator keeps in its per-thread arenas is handed
// back first, so that what remains is what the process still holds.
Usage usage() {
  ::malloc_trim(0);
  Usage u;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) u.rssKiB = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++u.fds;
  return u;
}

kxsim::BoardConfig boardConfig(std::uint32_t n) {
  kxsim::BoardConfig config;
  config.boardId = 9101;
  config.serial = 7000 + n;
  config.storedLineRates = {10.3125, 10.3125, 10.3125, 10.3125};
  config.pam4Channels = {3};
  config.modules.qsfpCages = {1};
  return config;
}

class Tally {
 public:
  void count(const std::string& kind) {
    const std::lock_guard lock(mutex_);
    ++counts_[kind];
  }
  std::map<std::string, long> counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, long> counts_;
};

// One random operation on instance n; false when it failed. A result that
// came back but is wrong is counted as such.
bool randomOperation(std::uint32_t n, std::mt19937& random, Tally& tally) {
  switch (random() % 7) {
    case 0:
      return APIReadBoardID(n) == 9101;
    case 1: {
      std::uint64_t serial = 0;
      std::uint32_t longFormat = 0;
      if (APIReadSerialNumber(n, &serial, &longFormat) == 0) return false;
      if (serial != 7000 + n) tally.count("WRONG serial");
      return true;
    }
    case 2: {
      double rate = 0;
      if (APIMonitor(n, static_cast<std::uint8_t>(random() % 4), 1, &rate) == 0) return false;
      if (rate != 10.3125) tally.count("WRONG stored rate");
      return true;
    }
    case 3: {
      std::vector<double> time(129), ber(129);
      return APIGetBathTub(n, random() % 4, time.data(), ber.data()) == 1;
    }
    case 4: {
      std::vector<double> time(32768), voltage(32768), ber(32768);
      return APIGetEye(n, random() % 4, time.data(), voltage.data(), ber.data()) == 1;
    }
    case 5: {
      std::vector<double> level(160), count(160);
      return APIGetPam4Histogram(n, 3, level.data(), count.data()) == 1;
    }
    default: {
      std::array<std::uint8_t, 64> bytes{};
      return APIQSFP_Block_Read(n, 0xA0, 64, 0x80, bytes.data()) == 1;
    }
  }
}

kxsim::Faults randomFault(std::mt19937& random) {
  kxsim::Faults faults;
  switch (random() % 4) {
    case 0:
      faults.dropAfterRequests = random() % 40;
      break;
    case 1:
      faults.neverAnswerRequest = random() % 40;
      break;
    case 2:
      faults.cutReplyRequest = random() % 40;
      faults.cutReplyBytes = random() % 1024;
      break;
    default:
      faults.replyChunkBytes = 1 + random() % 64;
      break;
  }
  return faults;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int threadCount = argc > 2 ? std::atoi(argv[2]) : 8;
  if (!(minutes > 0) || threadCount < 1) {
    fmt::print(stderr, "usage: kxbert_soak [MINUTES] [THREADS]\n");
    return 2;
  }

  std::vector<std::unique_ptr<kxsim::Emulator>> boards;
  std::vector<std::string> addresses;
  for (std::uint32_t n = 0; n < kBoards; ++n) {
    boards.push_back(std::make_unique<kxsim::Emulator>(boardConfig(n)));
    addresses.push_back(kxtest::uniqueLoopbackAddress());
    if (!boards.back()->start(addresses.back())) {
      fmt::print(stderr, "{}\n", boards.back()->lastError());
      return 1;
    }
    kxbert::instanceAt(n)->link().setTimeout(kTimeout);
    if (APIConnect(n, addresses.back().c_str()) != 1) {
      fmt::print(stderr, "cannot connect to board {}\n", n);
      return 1;
    }
    for (unsigned c = 0; c < 4; ++c) boards.back()->setRegister(c, 517, 10312);  // locked channels
  }
  const Usage start = usage();
  fmt::print("soak: {} boards, {} threads, {} minutes; at the start {} KiB resident, {} open descriptors\n", kBoards,
             threadCount, minutes, start.rssKiB, start.fds);
  std::fflush(stdout);

  Tally tally;
  std::atomic<long> operations{0};
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1000 + t);
      while (Clock::now() < deadline) {
        const std::uint32_t n = random() % kBoards;
        if (random() % 10 == 0) boards[n]->setFaults(randomFault(random));
        const bool ok = randomOperation(n, random, tally);
        ++operations;
        // The emulator logs every request for the tests; here it would only grow.
        boards[n]->clearRequestLog();
        if (ok) continue;
        char why[64] = {};
        KXBert_LastFailure(n, why, sizeof why);
        tally.count(*why ? why : "failed, no reason recorded");
        // Faults end with the failure they caused; the instance connects again.
        boards[n]->setFaults({});
        if (APIConnect(n, addresses[n].c_str()) != 1) tally.count("reconnect failed");
      }
    });
  }
  // A line every 30 s: memory that levels off is caches filling, memory that
  // keeps climbing is a leak.
  const auto begun = Clock::now();
  for (auto next = begun + std::chrono::seconds(30); next < deadline; next += std::chrono::seconds(30)) {
    std::this_thread::sleep_until(next);
    const Usage now = usage();
    fmt::print("  after {:4.0f} s: {:6} operations, {} KiB resident, {} open descriptors\n",
               std::chrono::duration<double>(Clock::now() - begun).count(), operations.load(), now.rssKiB, now.fds);
    std::fflush(stdout);
  }
  for (auto& thread : threads) thread.join();

  // Like the start: every board without faults, every instance connected.
  for (std::uint32_t n = 0; n < kBoards; ++n) {
    boards[n]->setFaults({});
    if (APIConnect(n, addresses[n].c_str()) != 1) tally.count("final reconnect failed");
  }
  const Usage end = usage();
  fmt::print("operations done: {}\n", operations.load());
  for (const auto& [kind, count] : tally.counts()) fmt::print("  {:<28} {}\n", kind, count);
  fmt::print("at the end {} KiB resident ({:+} KiB), {} open descriptors ({:+})\n", end.rssKiB,
             end.rssKiB - start.rssKiB, end.fds, end.fds - start.fds);
  for (std::uint32_t n = 0; n < kBoards; ++n) APIDisconnect(n);
  return 0;
}
