// Failures across the exports: no instance, null pointers, no board, a board
// that misbehaves. Every one ends in a failure result, promptly.
#include <gtest/gtest.h>

#include <chrono>

#include "emulated_board.h"
#include "api/instance_view.h"
#include "loopback.h"

namespace {

using namespace std::chrono_literals;
using kxtest::EmulatedBoard;

kxsim::BoardConfig plainBoard() {
  kxsim::BoardConfig config;
  config.boardId = 7279;
  config.storedLineRates = {10.3125, 10.3125, 10.3125, 10.3125};
  return config;
}

TEST(ErrorHandling, InstanceNumbersWithoutAnInstanceFailAndTouchNothing) {
  EmulatedBoard board(plainBoard());
  double value = 1.5;
  std::uint16_t word = 7;
  std::uint64_t serial = 3;
  std::uint32_t flag = 4;
  std::vector<double> values(320, 2.0);
  for (std::uint32_t n : {32u, 100u, 255u, 511u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(APIConnect(n, board.ip()), 0u);
    EXPECT_EQ(APIDisconnect(n), 0u);
    EXPECT_FALSE(APIConfigureApplication(n, "a/", "b/", "c/", 1, 1));
    EXPECT_EQ(APIReadBoardID(n), 0u);
    EXPECT_EQ(APIReadFirmwareRevision(n), 0.0);
    EXPECT_EQ(APITempRead(n, 0), 0.0);
    EXPECT_EQ(APIReadSerialNumber(n, &serial, &flag), 0u);
    EXPECT_EQ(APIAccessBoardRegister(n, 0, 0, 20, &word), 0u);
    EXPECT_EQ(APIMonitor(n, 0, 1, &value), 0u);
    EXPECT_EQ(APIReadEEPROMAddress(n, 0, &word), 0u);
    EXPECT_EQ(APISaveCalibrationValues(n, 0, 1, values.data()), 0);
    EXPECT_EQ(APIReadCalibrationValues(n, values.data()), 0u);
  }
  EXPECT_EQ(board.emulator().connectionsAccepted(), 0u);
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(word, 7);
  EXPECT_EQ(serial, 3u);
  EXPECT_EQ(values[0], 2.0);
}

TEST(ErrorHandling, OnlyTheLowByteNamesTheInstanceExceptForTheMonitor) {
  // 256 is instance 0 for every export but the monitor, which has no instance 256.
  ASSERT_TRUE(APIConfigureApplication(256, "clocks/", "scans/", "eyes/", 2, 0));
  const auto& state = kxtest::instance(0).state();
  EXPECT_EQ(state.clockFileDirectory, "clocks/");
  EXPECT_TRUE(state.saveScanFiles);  // any nonzero flag is true
  EXPECT_FALSE(state.saveEyeFiles);
  EXPECT_TRUE(APIConfigureApplication(0, "./clk/", "", "", 0, 0));

  EmulatedBoard board(plainBoard());
  ASSERT_EQ(APIConnect(256 + 9, board.ip()), 1u);
  double rate = 0;
  EXPECT_EQ(APIMonitor(9, 0, 1, &rate), 1u);
  EXPECT_EQ(rate, 10.3125);
  rate = 0;
  EXPECT_EQ(APIMonitor(256 + 9, 0, 1, &rate), 0u);
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(APIDisconnect(9), 1u);
}

TEST(ErrorHandling, NullPointersAreRefused) {
  EmulatedBoard board(plainBoard());
  constexpr std::uint32_t n = 11;
  kxtest::instance(n);
  EXPECT_EQ(APIConnect(n, nullptr), 0u);
  ASSERT_EQ(APIConnect(n, board.ip()), 1u);
  board.clearRequests();
  std::uint32_t out = 0;
  std::uint64_t serial = 0;
  EXPECT_FALSE(APIConfigureApplication(n, nullptr, "", "", 0, 0));
  EXPECT_EQ(APIReadSerialNumber(n, nullptr, &out), 0u);
  EXPECT_EQ(APIReadSerialNumber(n, &serial, nullptr), 0u);
  EXPECT_EQ(APIAccessBoardRegister(n, 0, 0, 20, nullptr), 0u);
  EXPECT_EQ(APIMonitor(n, 0, 1, nullptr), 0u);
  EXPECT_EQ(APICheck1BRevision(n, &out, &out, nullptr, &out), 0u);
  EXPECT_EQ(APICheckEQLRevision(n, nullptr), 0u);
  EXPECT_EQ(APICheck79B_EQLHVRevision(n, nullptr), 0u);
  EXPECT_EQ(APICheck79A_CleanJitRevision(n, nullptr), 0u);
  EXPECT_EQ(APICheck79Brv2_CleanJitRevision(n, nullptr), 0u);
  EXPECT_EQ(APICheckTDA_Revision(n, &out, nullptr, &out, &out), 0u);
  EXPECT_EQ(APICheck7279Jit_Revision(n, nullptr, &out), 0u);
  EXPECT_EQ(APICheck7279EVBRev(n, nullptr), 0u);
  EXPECT_EQ(APIReadEEPROMAddress(n, 0, nullptr), 0u);
  EXPECT_EQ(APISaveSJCalibrationValues(n, 0, 1.0, nullptr), 0);
  EXPECT_EQ(APISavePMRJCalibrationValues(n, 0, 1.0, nullptr), 0);
  EXPECT_EQ(APISaveCalibrationValues(n, 0, 1, nullptr), 0);
  EXPECT_EQ(APIReadCalibrationValues(n, nullptr), 0u);
  // Refused before anything reached the board.
  EXPECT_TRUE(board.requests().empty());
  APIDisconnect(n);
}

TEST(ErrorHandling, AnInstanceThatNeverConnectedFailsAtOnce) {
  constexpr std::uint32_t n = 12;
  kxtest::instance(n);
  std::uint16_t word = 0;
  double value = 0;
  EXPECT_EQ(APIReadBoardID(n), 0u);
  EXPECT_EQ(APIReadBoardSN(n), 0u);
  EXPECT_EQ(APIAccessBoardRegister(n, 1, 0, 1, &word), 0u);
  EXPECT_EQ(APIMonitor(n, 0, 1, &value), 0u);
  EXPECT_EQ(APIWriteStatusToEEProm(n, 0, 1, 1.0), 0u);
  EXPECT_EQ(APIWriteBoardSN(n, 5), 0u);
  EXPECT_EQ(APIDisconnect(n), 0u);
  EXPECT_EQ(APIGetAPIRev(), 2.6);
  EXPECT_EQ(kxbert::viewInstance(n)->lastLinkFailure, kxbert::LinkFailure::notConnected);
}

// Each fault of the board ends in a failure result within the time-out, and
// no later call takes a stray reply for its own.
TEST(ErrorHandling, EveryMisbehaviourOfTheBoardIsAFailureWithinTheTimeOut) {
  struct Case {
    const char* name;
    kxsim::Faults faults;
    kxbert::LinkFailure reason;
  };
  using kxbert::LinkFailure;
  const Case cases[] = {
      {"board closes", {.dropAfterRequests = 0}, LinkFailure::connectionLost},
      {"board closes mid-sequence", {.dropAfterRequests = 3}, LinkFailure::connectionLost},
      {"board falls silent", {.neverAnswerRequest = 0}, LinkFailure::noReplyInTime},
      {"board falls silent mid-sequence", {.neverAnswerRequest = 5}, LinkFailure::noReplyInTime},
  };
  constexpr std::uint32_t n = 13;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedBoard board(plainBoard());
    kxtest::instance(n).link().setTimeout(400ms);
    ASSERT_EQ(APIConnect(n, board.ip()), 1u);
    board.emulator().setFaults(c.faults);
    const auto start = std::chrono::steady_clock::now();
    // A stored setting is 16 accesses; the fault hits one of them.
    double value = 0;
    EXPECT_EQ(APIMonitor(n, 1, 1, &value), 0u);
    EXPECT_EQ(APIWriteStatusToEEProm(n, 1, 5, 2.0), 0u);
    EXPECT_EQ(APIReadBoardID(n), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Every call after the loss says why the link went, not just that it is closed.
    EXPECT_EQ(kxbert::viewInstance(n)->lastLinkFailure, c.reason);
    // The board's state is untouched by the failed write's missing bytes.
    EXPECT_EQ(board.emulator().storedSetting(1, 5), 0.0);
    // After reconnecting, every answer is the right one.
    board.emulator().setFaults({});
    ASSERT_EQ(APIConnect(n, board.ip()), 1u);
    EXPECT_EQ(APIReadBoardID(n), 7279u);
    EXPECT_EQ(APIMonitor(n, 1, 1, &value), 1u);
    EXPECT_EQ(value, 10.3125);
    EXPECT_EQ(kxbert::viewInstance(n)->lastLinkFailure, LinkFailure::none);
    // Closed by the host: no longer connected, nothing lost.
    APIDisconnect(n);
    EXPECT_EQ(APIReadBoardID(n), 0u);
    EXPECT_EQ(kxbert::viewInstance(n)->lastLinkFailure, LinkFailure::notConnected);
  }
  // And a connect that finds no board says so.
  ASSERT_EQ(APIConnect(n, kxtest::uniqueLoopbackAddress().c_str()), 0u);
  EXPECT_EQ(kxbert::viewInstance(n)->lastLinkFailure, LinkFailure::noBoardAnswers);
  EXPECT_STREQ(kxbert::describe(LinkFailure::noBoardAnswers), "no board answers");
}

TEST(ErrorHandling, AChoppedUpReplyStreamStillConnectsCorrectly) {
  EmulatedBoard board(plainBoard());
  board.emulator().setFaults({.replyChunkBytes = 64, .chunkPause = 1ms});
  constexpr std::uint32_t n = 14;
  kxtest::instance(n);
  ASSERT_EQ(APIConnect(n, board.ip()), 1u);
  EXPECT_EQ(kxtest::instance(n).state().boardId, 7279);
  EXPECT_EQ(kxtest::instance(n).state().lineRate[3], 10.3125);
  APIDisconnect(n);
}

TEST(ErrorHandling, APoweredOffBoardIsAFailureNotAStaleValue) {
  auto board = std::make_unique<EmulatedBoard>(plainBoard());
  constexpr std::uint32_t n = 15;
  kxtest::instance(n);
  ASSERT_EQ(APIConnect(n, board->ip()), 1u);
  EXPECT_DOUBLE_EQ(APIReadFirmwareRevision(n), 2.3);
  board->powerOff();
  EXPECT_EQ(APIReadFirmwareRevision(n), 0.0);
  EXPECT_EQ(APITempRead(n, 0), 0.0);
  EXPECT_EQ(APIReadBoardSN(n), 0u);
  std::uint32_t revision = 0xEE;
  EXPECT_EQ(APICheck7279EVBRev(n, &revision), 0u);
  EXPECT_EQ(APICheckBertJitisATE(n), 0u);
  EXPECT_EQ(revision, 0xEEu);
}

TEST(ErrorHandling, EachCallKeepsWhyItFailed) {
  using kxbert::Failure;
  auto board = std::make_unique<EmulatedBoard>(plainBoard());
  constexpr std::uint32_t n = 16;
  kxtest::instance(n);
  const auto reason = [] { return kxbert::viewInstance(n)->lastFailure; };
  ASSERT_EQ(APIConnect(n, board->ip()), 1u);
  EXPECT_EQ(reason(), Failure::none);

  std::uint32_t flag = 0;
  EXPECT_EQ(APIReadSerialNumber(n, nullptr, &flag), 0u);
  EXPECT_EQ(reason(), Failure::refusedArgument);
  EXPECT_STREQ(kxbert::describe(reason()), "refused argument");

  // A call that goes through clears the reason of the one before.
  EXPECT_DOUBLE_EQ(APIReadFirmwareRevision(n), 2.3);
  EXPECT_EQ(reason(), Failure::none);

  // Without lock a bathtub hands back nothing (its result stays 1), and says why.
  board->emulator().setChannelUnlocked(0, true);
  std::vector<double> time(1024, -7.0), ber(1024, -7.0);
  EXPECT_EQ(APIGetBathTub(n, 0, time.data(), ber.data()), 1u);
  EXPECT_EQ(reason(), Failure::noLock);
  EXPECT_STREQ(kxbert::describe(reason()), "no lock");
  EXPECT_EQ(time[0], -7.0);

  // A board lost in the middle of the work is a lost connection, call after call.
  board->powerOff();
  EXPECT_EQ(APIReadBoardSN(n), 0u);
  EXPECT_EQ(reason(), Failure::connectionLost);
  EXPECT_EQ(APIReadBoardSN(n), 0u);
  EXPECT_EQ(reason(), Failure::connectionLost);
  EXPECT_STREQ(kxbert::describe(reason()), "connection lost");
}

}  // namespace
