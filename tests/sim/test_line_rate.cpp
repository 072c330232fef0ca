// The channel line rate derived from the clock and register 517, the
// receiver lock check that depends on it, and the divider calibration.
#include <gtest/gtest.h>

#include <cmath>

#include "board_client.h"
#include "si5346_test_plan.h"

namespace simtest {
namespace {

constexpr std::uint16_t kLocked = 0x104B;

// The host's lock check: clear device register 0 through 0x200/0x201, then
// read what the receiver reports there.
std::uint16_t hostLockCheck(BoardClient& host, unsigned block) {
  host.writeRegister(block, 512, 0);
  host.writeRegister(block, 513, 0);
  return host.readRegister(block, 513);
}

// A 1B board whose block-0 clock chip runs PLL A at 156.25 MHz.
struct ClockedBoard : ConnectedBoard {
  ClockedBoard() : ConnectedBoard(boardConfig(9101)) {
    programClockChip(*host, 0, si5346PlanWrites(kPllA156_25, kPllB170_67));
  }
};

struct RateCase {
  bool clockPlanned;
  std::uint16_t rateRegister;
  std::optional<double> rateGbps;
};

const RateCase kRateCases[] = {
    {true, 66, 10.3125},     // 156.25 MHz x 66
    {true, 165, 25.78125},   // the largest divider
    {true, 1, 0.15625},      // the smallest
    {true, 64, 10.0},
    {true, 0, std::nullopt},
    {true, 166, std::nullopt},  // above the dividers, below the Mb/s form
    {true, 999, std::nullopt},
    {true, 1000, 1.0},          // Mb/s, clock or not
    {true, 25781, 25.781},
    {false, 66, std::nullopt},  // a divider of nothing
    {false, 10312, 10.312},
    {false, 65535, 65.535},
};

TEST(ChannelLineRate, FollowsTheClockAndTheRateRegister) {
  ClockedBoard clocked;
  ConnectedBoard unclocked(boardConfig(9101));

  for (const RateCase& c : kRateCases) {
    SCOPED_TRACE(std::string(c.clockPlanned ? "clock planned" : "no clock") + ", register 517 = " +
                 std::to_string(c.rateRegister));
    ConnectedBoard& board = c.clockPlanned ? clocked : unclocked;
    board.host->writeRegister(2, 517, c.rateRegister);
    EXPECT_EQ(board.emulator.channelLineRate(2), c.rateGbps);
    EXPECT_EQ(hostLockCheck(*board.host, 2), c.rateGbps ? kLocked : 0);
  }
}

TEST(ChannelLineRate, EachChannelHasItsOwnRateRegister) {
  ClockedBoard board;
  board.host->writeRegister(1, 517, 66);
  board.host->writeRegister(3, 517, 100);

  EXPECT_EQ(board.emulator.channelLineRate(1), 10.3125);
  EXPECT_EQ(board.emulator.channelLineRate(3), 15.625);
  EXPECT_EQ(board.emulator.channelLineRate(2), std::nullopt);
  EXPECT_EQ(hostLockCheck(*board.host, 1), kLocked);
  EXPECT_EQ(hostLockCheck(*board.host, 2), 0);
}

// The boards whose host writes the rate to block 0 only (the 9457 also to
// block 1) run every channel whose own register is unwritten at block 0's
// rate; a channel's own register still rules where it was written, and
// other models have no shared rate.
TEST(ChannelLineRate, BoardsConfiguredThroughBlockZeroShareItsRate) {
  for (const std::uint16_t boardId : {7126, 8161, 9457, 9101}) {
    SCOPED_TRACE(boardId);
    ConnectedBoard board(boardConfig(boardId));
    board.host->writeRegister(0, 517, 25781);
    const bool shared = boardId != 9101;
    EXPECT_EQ(board.emulator.channelLineRate(1), shared ? std::optional(25.781) : std::nullopt);
    EXPECT_EQ(hostLockCheck(*board.host, 1), shared ? kLocked : 0);
    board.host->writeRegister(1, 517, 10312);
    EXPECT_EQ(board.emulator.channelLineRate(1), 10.312);
  }
}

TEST(ChannelLineRate, OnlyBlockZerosClockChipDrivesTheChannels) {
  ConnectedBoard board(boardConfig(9101));
  programClockChip(*board.host, 1, si5346PlanWrites(kPllA156_25, kPllB170_67));
  board.host->writeRegister(1, 517, 66);

  EXPECT_EQ(board.emulator.channelLineRate(1), std::nullopt);
}

TEST(ChannelLineRate, RateFollowsAReprogrammedClock) {
  ClockedBoard board;
  board.host->writeRegister(0, 517, 66);
  PllDividers faster = kPllA156_25;
  faster.rReg = 1;  // R 4: 234.375 MHz

  programClockChip(*board.host, 0, si5346PlanWrites(faster, kPllB170_67));

  EXPECT_EQ(board.emulator.channelLineRate(0), 15.46875);
}

// ---- Lock check -------------------------------------------------------------

TEST(ReceiverLock, AnUnlockedChannelNeverReportsLockWhateverTheHostRetries) {
  ClockedBoard board;
  BoardClient& host = *board.host;
  board.emulator.setChannelUnlocked(1, true);
  host.writeRegister(0, 517, 66);
  host.writeRegister(1, 517, 66);

  for (int attempt = 0; attempt < 3; ++attempt) {
    host.writeRegister(1, 517, 66);
    EXPECT_EQ(hostLockCheck(host, 1), 0) << "attempt " << attempt;
    host.writeRegister(1, 557, 0);  // the host's lock reset after a failed check
  }
  EXPECT_EQ(hostLockCheck(host, 0), kLocked) << "the switch holds one channel only";
  EXPECT_EQ(board.emulator.channelLineRate(1), 10.3125) << "the rate stays; only the receiver is held";

  board.emulator.setChannelUnlocked(1, false);
  EXPECT_EQ(hostLockCheck(host, 1), kLocked);
}

TEST(ReceiverLock, TheDetectorReportsTheReceiverAsItIsWhenRead) {
  ClockedBoard board;
  BoardClient& host = *board.host;
  host.writeRegister(2, 517, 66);
  host.writeRegister(2, 512, 0);
  host.writeRegister(2, 513, 0);

  EXPECT_EQ(host.readRegister(2, 513), kLocked);
  host.writeRegister(2, 517, 0);  // the channel loses its rate after the detector restarted
  EXPECT_EQ(host.readRegister(2, 513), 0);
  host.writeRegister(2, 517, 66);
  EXPECT_EQ(host.readRegister(2, 513), kLocked);
}

TEST(ReceiverLock, ANonZeroValueInDeviceRegisterZeroIsKeptNotReplacedByTheStatus) {
  ClockedBoard board;
  BoardClient& host = *board.host;
  host.writeRegister(1, 517, 66);

  host.writeRegister(1, 512, 0);
  host.writeRegister(1, 513, 0x0002);  // a loopback bit, set by read-modify-write

  EXPECT_EQ(host.readRegister(1, 513), 0x0002);
  EXPECT_EQ(board.emulator.deviceRegister(1, 0), 0x0002);
  EXPECT_EQ(hostLockCheck(host, 1), kLocked) << "clearing it restarts the detector";
  EXPECT_EQ(board.emulator.deviceRegister(1, 0), kLocked);
}

// ---- Divider calibration -------------------------------------------------------

TEST(DividerCalibration, ConfiguredDividersAnswerInEveryBlock) {
  kxsim::BoardConfig config = boardConfig(9101);
  config.dividerCalibration = {{10312, 66}, {25781, 100}};
  ConnectedBoard board(config);
  BoardClient& host = *board.host;

  const std::pair<std::uint16_t, std::uint16_t> answers[] = {{10312, 66}, {25781, 100}, {10000, 0}, {10313, 0}};
  for (unsigned block : {0u, 3u, 15u}) {
    for (const auto& [rateCode, divider] : answers) {
      host.writeRegister(block, 0x228, rateCode);
      EXPECT_EQ(host.readRegister(block, 0x22B), divider) << "block " << block << ", rate code " << rateCode;
      EXPECT_EQ(host.readRegister(block, 0x228), rateCode);
    }
  }
}

TEST(DividerCalibration, NothingConfiguredAnswersZero) {
  ConnectedBoard board(boardConfig(9101));
  board.host->writeRegister(0, 0x228, 10312);
  EXPECT_EQ(board.host->readRegister(0, 0x22B), 0);
}

TEST(DividerCalibration, ABlockCanBeCalibratedOnItsOwn) {
  kxsim::BoardConfig config = boardConfig(9101);
  config.dividerCalibration = {{10312, 66}};
  ConnectedBoard board(config);
  BoardClient& host = *board.host;
  board.emulator.setDividerCalibration(2, 10312, 64);
  board.emulator.setDividerCalibration(2, 4000, 32);

  host.writeRegister(2, 0x228, 10312);
  host.writeRegister(1, 0x228, 10312);
  EXPECT_EQ(host.readRegister(2, 0x22B), 64);
  EXPECT_EQ(host.readRegister(1, 0x22B), 66);
  host.writeRegister(2, 0x228, 4000);
  host.writeRegister(1, 0x228, 4000);
  EXPECT_EQ(host.readRegister(2, 0x22B), 32);
  EXPECT_EQ(host.readRegister(1, 0x22B), 0);
}

TEST(DividerCalibration, TheHostCannotOverwriteTheAnswer) {
  kxsim::BoardConfig config = boardConfig(8475);
  config.dividerCalibration = {{1, 7}};
  ConnectedBoard board(config);
  BoardClient& host = *board.host;

  // The 8475's rate update: enable (1 to 552 = 0x228), keep 555 (= 0x22B), write it back.
  host.writeRegister(4, 552, 1);
  const std::uint16_t kept = host.readRegister(4, 555);
  host.writeRegister(4, 555, 0x1234);
  host.writeRegister(4, 555, kept);

  EXPECT_EQ(kept, 7);
  EXPECT_EQ(host.readRegister(4, 555), 7);
}

}  // namespace
}  // namespace simtest
