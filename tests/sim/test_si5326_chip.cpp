// The Si5326 boards: the chip behind the clock-chip port locks to the
// dividers it holds when the host starts its calibration, and a channel runs
// at the board's ratio times the output that serves it, or without a rate
// while the chip is unlocked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board_client.h"
#include "si5346_test_plan.h"

namespace simtest {
namespace {

// The value that hostLockCheck reads from register 513 while the chip is locked; an unlocked chip
// reads 0.
constexpr std::uint16_t kLocked = 0x104B;

// The dividers by their values; placed in the registers below as the
// datasheet's register map has them.
struct Dividers {
  // Plain divider values, not register codes; dividerWrites does the encoding.
  unsigned n1Hs, nc1Ls, nc2Ls, n2Hs, n2Ls, n31;
};

// 125 MHz / 64 = 1.953125 MHz; x 11 x 240 = 5156.25 MHz; / (8 x 4) = 161.1328125 MHz.
constexpr Dividers k161MHz{8, 4, 4, 11, 240, 64};

// Encodes the dividers. N1_HS and N2_HS are stored as value − 4 in bits 5 and up, and each LS
// divider and N31 as value − 1 across three bytes, high byte first. For k161MHz: register 25 gets
// (8 − 4) << 5 = 128. Registers 31–33 get 0, 0, 3. Register 40 gets (11 − 4) << 5 = 224 ORed with
// the top byte of 239, register 42 gets 239, and N31's 63 goes to both 43–45 and 46–48.
std::vector<kxsim::ClockChipWrite> dividerWrites(const Dividers& d) {
  auto byte = [](unsigned v, unsigned shift) { return static_cast<std::uint16_t>((v >> shift) & 0xFF); };
  const unsigned nc1 = d.nc1Ls - 1, nc2 = d.nc2Ls - 1, n2 = d.n2Ls - 1, n31 = d.n31 - 1;
  return {{25, static_cast<std::uint16_t>((d.n1Hs - 4) << 5)},
          {31, byte(nc1, 16)}, {32, byte(nc1, 8)}, {33, byte(nc1, 0)},
          {34, byte(nc2, 16)}, {35, byte(nc2, 8)}, {36, byte(nc2, 0)},
          {40, static_cast<std::uint16_t>((d.n2Hs - 4) << 5 | byte(n2, 16))}, {41, byte(n2, 8)}, {42, byte(n2, 0)},
          {43, byte(n31, 16)}, {44, byte(n31, 8)}, {45, byte(n31, 0)},
          {46, byte(n31, 16)}, {47, byte(n31, 8)}, {48, byte(n31, 0)}};
}

// Written last by calibratedPlan. Reading it back later shows the bit has cleared, so it acts as a
// one-shot command rather than a setting.
const kxsim::ClockChipWrite kCalibrate{136, 0x40};

std::vector<kxsim::ClockChipWrite> calibratedPlan(const Dividers& d) {
  auto writes = dividerWrites(d);
  writes.push_back(kCalibrate);
  return writes;
}

// Clears registers 512 and 513 of the channel's block, then reads 513: kLocked while the chip
// locks the channel, 0 otherwise.
std::uint16_t hostLockCheck(BoardClient& host, unsigned block) {
  host.writeRegister(block, 512, 0);
  host.writeRegister(block, 513, 0);
  return host.readRegister(block, 513);
}

// Copies the dividers and replaces one field through a pointer to member, so each case changes one
// value of k161MHz.
Dividers with(Dividers d, unsigned Dividers::*field, unsigned value) {
  d.*field = value;
  return d;
}

struct PlanCase {
  const char* what;
  std::vector<kxsim::ClockChipWrite> writes;
  // Empty means the chip must end unlocked, which leaves the channels without a rate.
  std::optional<double> rateGbps;
};

TEST(Si5326Board, EveryChannelRunsAtTheRatioTimesCkout1WhileTheChipIsLocked) {
  // On this board the ratio is 10.3125 GHz / 161.1328125 MHz = 64. Halving NC1_LS gives 322.27 MHz
  // × 64 = 20.625 Gb/s. Dividing 125 MHz by 128 and multiplying by 480 keeps f_osc at 5156.25 MHz.
  // N31 = 32 puts f3 at 3.906 MHz. N2_LS 270 gives 5800.8 MHz and 220 gives 4726.6 MHz, both
  // outside the VCO range.
  const std::vector<PlanCase> cases{
      {"a plan, then the calibration", calibratedPlan(k161MHz), 10.3125},
      {"no calibration", dividerWrites(k161MHz), std::nullopt},
      {"N2_LS 480 with N31 128: the same plan", calibratedPlan({8, 4, 4, 11, 480, 128}), 10.3125},
      {"NC1_LS 2: twice the output", calibratedPlan(with(k161MHz, &Dividers::nc1Ls, 2)), 20.625},
      {"NC1_LS odd", calibratedPlan(with(k161MHz, &Dividers::nc1Ls, 3)), std::nullopt},
      {"N2_LS odd", calibratedPlan(with(k161MHz, &Dividers::n2Ls, 241)), std::nullopt},
      {"f3 above 2 MHz", calibratedPlan({8, 4, 4, 11, 120, 32}), std::nullopt},
      {"f_osc above 5.67 GHz", calibratedPlan(with(k161MHz, &Dividers::n2Ls, 270)), std::nullopt},
      {"f_osc below 4.85 GHz", calibratedPlan(with(k161MHz, &Dividers::n2Ls, 220)), std::nullopt},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectedBoard board(boardConfig(7279));
    board.host->writeRegister(0, 517, 1);  // what the host's configuration writes
    programClockChip(*board.host, 0, c.writes);
    // All four channels of this board follow CKOUT1 of chip 0.
    for (unsigned channel = 0; channel < 4; ++channel) {
      EXPECT_EQ(board.emulator.channelLineRate(channel), c.rateGbps) << "channel " << channel;
      EXPECT_EQ(hostLockCheck(*board.host, channel), c.rateGbps ? kLocked : 0) << "channel " << channel;
    }
    EXPECT_EQ(board.emulator.si5326Lock(0).has_value(), c.rateGbps.has_value());
  }
}

TEST(Si5326Board, ADividerWrittenAfterTheCalibrationUnlocksTheChipUntilTheNextOne) {
  ConnectedBoard board(boardConfig(5497));
  programClockChip(*board.host, 0, calibratedPlan(k161MHz));
  ASSERT_EQ(board.emulator.channelLineRate(0), 10.3125);

  // Writing a divider after the calibration drops the lock, even though register 33 alone would
  // make NC1_LS 2.
  programClockChip(*board.host, 0, {{33, 1}});  // NC1_LS 2
  EXPECT_EQ(board.emulator.channelLineRate(0), std::nullopt);
  programClockChip(*board.host, 0, {{131, 0x1F}});  // an alarm flag: no divider
  EXPECT_EQ(board.emulator.channelLineRate(0), std::nullopt);
  // A new calibration locks to the dividers now held: NC1_LS 2 gives 20.625 Gb/s.
  programClockChip(*board.host, 0, {kCalibrate});
  EXPECT_EQ(board.emulator.channelLineRate(0), 20.625);
  // With 136 written to register 262, register 263 reads 0.
  board.host->writeRegister(0, 262, 136);
  EXPECT_EQ(board.host->readRegister(0, 263), 0) << "the calibration bit clears itself";
}

TEST(Si5326Board, ThePairedBoardRunsEachPairFromItsOwnChipAndBothOutputs) {
  ConnectedBoard board(boardConfig(7883));
  for (unsigned block : {0u, 1u, 2u, 3u}) board.host->writeRegister(block, 517, 10312);
  // NC2_LS 2 puts CKOUT2 at twice CKOUT1. Chip 0 serves channels 0 and 1 of this board.
  programClockChip(*board.host, 0, calibratedPlan(with(k161MHz, &Dividers::nc2Ls, 2)));

  EXPECT_EQ(board.emulator.channelLineRate(0), 10.3125);  // CKOUT1
  EXPECT_EQ(board.emulator.channelLineRate(1), 20.625);   // CKOUT2
  // The second pair's chip was never programmed: its rate registers rule.
  EXPECT_EQ(board.emulator.channelLineRate(2), 10.312);

  // Divider writes without a calibration unlock chip 1, so the second pair loses its rate rather
  // than keeping the register value.
  programClockChip(*board.host, 1, dividerWrites(k161MHz));  // programmed, never calibrated
  EXPECT_EQ(board.emulator.channelLineRate(2), std::nullopt);
  EXPECT_EQ(board.emulator.channelLineRate(3), std::nullopt);
  EXPECT_EQ(board.emulator.channelLineRate(0), 10.3125) << "the other pair keeps its chip";
}

TEST(Si5326Board, TheBoardsReferenceAndRatioAreItsOwnFacts) {
  kxsim::BoardConfig config = boardConfig(8601);
  config.clockReferenceMhz = 100;
  config.clockOutputRatio = 66;
  ConnectedBoard board(config);
  // f3 is exactly 2 MHz here and is accepted, unlike the 3.9 MHz case above; channel 7 follows the
  // same chip 0.
  programClockChip(*board.host, 0, calibratedPlan({8, 4, 4, 11, 240, 50}));
  // 100 MHz / 50 x 2640 = 5280 MHz; / 32 = 165 MHz; x 66.
  EXPECT_EQ(board.emulator.channelLineRate(7), 10.89);
  EXPECT_EQ(board.emulator.si5326Lock(0)->output1MHz, 165.0);
}

TEST(Si5326Board, ASi5346BoardTakesNoSi5326Plan) {
  ConnectedBoard board(boardConfig(9101));
  board.host->writeRegister(0, 517, 10312);
  // On the 9101 the plan changes nothing: the rate comes from register 517, and no Si5326 lock is
  // reported.
  programClockChip(*board.host, 0, calibratedPlan(k161MHz));
  EXPECT_EQ(board.emulator.channelLineRate(0), 10.312);
  EXPECT_FALSE(board.emulator.si5326Lock(0));
}

}  // namespace
}  // namespace simtest
