// Many threads calling the exports at once: one thread per instance on 32
// boards, several threads sharing one instance, and a stalled instance that
// must not hold up the others. Built and run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulated_board.h"

namespace {

using kxtest::EmulatedBoard;

constexpr std::uint32_t kBoards = 32;

// Board `n` differs from every other in serial, temperatures and stored rates,
// so an answer that reached the wrong caller shows.
kxsim::BoardConfig distinctBoard(std::uint32_t n) {
  kxsim::BoardConfig config;
  config.boardId = 7279;
  config.serial = 5000 + n;
  config.temperatures = {static_cast<std::uint16_t>(20 + n), static_cast<std::uint16_t>(60 + n),
                         static_cast<std::uint16_t>(100 + n), static_cast<std::uint16_t>(140 + n)};
  config.storedLineRates = {10.0 + n, 11.0 + n, 12.0 + n, 13.0 + n};
  return config;
}

// One round of reads whose answers are known for board `n`; the first wrong
// one is described, or nothing.
std::string roundOfReads(std::uint32_t instance, std::uint32_t n, unsigned round) {
  std::uint64_t serial = 0;
  std::uint32_t longFormat = 7;
  if (APIReadSerialNumber(instance, &serial, &longFormat) == 0 || serial != 5000 + n) {
    return "serial " + std::to_string(serial);
  }
  const std::uint32_t block = round % 4;
  const double temperature = APITempRead(instance, block);
  if (temperature != 20.0 + 40 * block + n) return "temperature " + std::to_string(temperature);
  if (APIReadBoardID(instance) != 7279) return "board id";
  return {};
}

std::string storedRateRead(std::uint32_t instance, std::uint32_t n, unsigned round) {
  const auto channel = static_cast<std::uint8_t>(round % 4);
  double rate = 0;
  if (APIMonitor(instance, channel, 1, &rate) == 0 || rate != 10.0 + n + channel) {
    return "stored rate " + std::to_string(rate);
  }
  return {};
}

std::vector<std::unique_ptr<EmulatedBoard>> startBoards(std::uint32_t count) {
  std::vector<std::unique_ptr<EmulatedBoard>> boards;
  for (std::uint32_t n = 0; n < count; ++n) boards.push_back(std::make_unique<EmulatedBoard>(distinctBoard(n)));
  return boards;
}

TEST(Threads, EveryInstanceOnItsOwnThreadGetsItsOwnBoardsAnswers) {
  const auto boards = startBoards(kBoards);
  for (std::uint32_t n = 0; n < kBoards; ++n) kxtest::instance(n);  // test time-out on every link
  std::vector<std::string> wrong(kBoards);
  std::vector<std::thread> threads;
  for (std::uint32_t n = 0; n < kBoards; ++n) {
    threads.emplace_back([&, n] {
      if (APIConnect(n, boards[n]->ip()) != 1) {
        wrong[n] = "connect";
        return;
      }
      for (unsigned round = 0; round < 12 && wrong[n].empty(); ++round) {
        wrong[n] = roundOfReads(n, n, round);
        if (wrong[n].empty() && round % 4 == 0) wrong[n] = storedRateRead(n, n, round);
      }
      if (wrong[n].empty() && APIDisconnect(n) != 1) wrong[n] = "disconnect";
    });
  }
  for (auto& t : threads) t.join();
  for (std::uint32_t n = 0; n < kBoards; ++n) EXPECT_EQ(wrong[n], "") << "instance " << n;
}

TEST(Threads, FourThreadsSharingOneInstanceNeverMixTheirExchanges) {
  EmulatedBoard board(distinctBoard(9));
  constexpr std::uint32_t kShared = 3;
  kxtest::instance(kShared);
  ASSERT_EQ(APIConnect(kShared, board.ip()), 1u);
  constexpr int kThreads = 4;
  std::vector<std::string> wrong(kThreads);
  std::vector<int> calls(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned round = 0; round < 40 && wrong[t].empty(); ++round) {
        // One thread reads stored rates (16 exchanges with pauses between),
        // the others short reads: without the instance's lock their requests
        // would land between its address write and its data read.
        wrong[t] =
            (t == 0 && round % 8 == 0) ? storedRateRead(kShared, 9, round / 8) : roundOfReads(kShared, 9, round + t);
        ++calls[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], "") << "thread " << t << " after " << calls[t] << " calls";
  // The link is still in step: one more read on this thread gets its answer.
  EXPECT_EQ(roundOfReads(kShared, 9, 0), "");
  EXPECT_EQ(APIDisconnect(kShared), 1u);
}

TEST(Threads, AnInstanceWaitingOnASilentBoardDoesNotHoldUpAnother) {
  EmulatedBoard silent(distinctBoard(1));
  EmulatedBoard lively(distinctBoard(2));
  kxtest::instance(4);
  kxtest::instance(5);
  ASSERT_EQ(APIConnect(4, silent.ip()), 1u);
  ASSERT_EQ(APIConnect(5, lively.ip()), 1u);
  kxsim::Faults faults;
  faults.neverAnswerRequest = 0;
  silent.clearRequests();
  silent.emulator().setFaults(faults);

  std::atomic<bool> waiting{false};
  std::atomic<bool> returned{false};
  std::thread stalled([&] {
    waiting = true;
    EXPECT_EQ(APIReadBoardID(4), 0u);  // fails at the link's time-out
    returned = true;
  });
  while (!waiting) std::this_thread::yield();
  // Wait until the silent board has the request, so the call is inside its exchange.
  while (silent.requests().empty()) std::this_thread::yield();
  for (unsigned round = 0; round < 5; ++round) EXPECT_EQ(roundOfReads(5, 2, round), "");
  EXPECT_FALSE(returned) << "calls on instance 5 waited for instance 4's time-out";
  stalled.join();
  EXPECT_EQ(APIDisconnect(5), 1u);
  APIDisconnect(4);
}

}  // namespace
