// The clock-chip port (registers 262/263) and the board's reading of a
// Si5346 configuration written through it.
#include <gtest/gtest.h>

#include "board_client.h"
#include "si5346_test_plan.h"

namespace simtest {
namespace {

using kxsim::ClockChipWrite;

// Returns a copy of `writes` without its last `count` pairs; `count` must not exceed the size of
// `writes`.
std::vector<ClockChipWrite> withoutLast(std::vector<ClockChipWrite> writes, std::size_t count) {
  writes.resize(writes.size() - count);
  return writes;
}

// Each block keeps its own latched chip register name. The log keeps every pair in arrival order,
// while the image keeps only the latest value per register.
TEST(ClockChipPort, EachBlockForwardsItsOwnPairsInOrder) {
  ConnectedBoard board(boardConfig(9101));
  BoardClient& host = *board.host;

  host.writeRegister(0, 262, 0x0B24);
  host.writeRegister(3, 262, 0x0208);  // another block's name does not disturb block 0's
  host.writeRegister(0, 263, 0xD8);
  host.writeRegister(3, 263, 0x19);
  host.writeRegister(0, 263, 0xDB);  // a second value for the same name
  host.writeRegister(0, 262, 0x001C);
  host.writeRegister(0, 263, 0x0101);  // 16 bits go through as they are

  EXPECT_EQ(board.emulator.clockChipWrites(0),
            (std::vector<ClockChipWrite>{{0x0B24, 0xD8}, {0x0B24, 0xDB}, {0x001C, 0x0101}}));
  EXPECT_EQ(board.emulator.clockChipWrites(3), (std::vector<ClockChipWrite>{{0x0208, 0x19}}));
  EXPECT_TRUE(board.emulator.clockChipWrites(1).empty());
  EXPECT_EQ(board.emulator.clockChipImage(0), (kxsim::ClockChipImage{{0x0B24, 0xDB}, {0x001C, 0x0101}}));

  // Reading 262 returns the last name latched, and reading 263 returns the chip's current value
  // for that name, not the last value written through the port.
  EXPECT_EQ(host.readRegister(0, 262), 0x001C);
  EXPECT_EQ(host.readRegister(0, 263), 0x0101);
  host.writeRegister(0, 262, 0x0B24);
  EXPECT_EQ(host.readRegister(0, 263), 0xDB) << "the chip's current value of the named register";
  EXPECT_EQ(board.emulator.clockChipWrites(0).size(), 3u) << "naming a register again forwards nothing";
}

// Index 16 is refused by both test-side accessors with std::out_of_range.
TEST(ClockChipPort, TestSideAccessRefusesBlocksTheBoardDoesNotHave) {
  kxsim::Emulator emulator(boardConfig(9101));
  EXPECT_THROW(emulator.clockChipWrites(16), std::out_of_range);
  EXPECT_THROW(emulator.clockPlan(16), std::out_of_range);
}

// ---- Si5346 configurations --------------------------------------------------

struct DecodeCase {
  // One plan per case: PLL B's input frequency, set in the board config, the dividers of both
  // PLLs, and the outputs expected as exact doubles.
  const char* name;
  double pllBInputMHz;
  PllDividers pllA;
  PllDividers pllB;
  // Worked for the first case: 50 / P 25 = 2 MHz, times M 468.75 = 937.5 MHz, over R 6 gives
  // 156.25. In these plans rReg 2 gives R 6, rReg 1 gives R 4 and rReg 0 gives R 2, so the second
  // case's PLL A gives 2 x 400 / 2 = 400.
  double outputAMHz;
  double outputBMHz;
};

// The outputs are the exact bits of the host's achieved frequencies:
// (Fin / P) x M_NUM / (M_DEN x R) in 34-digit decimal, rounded once to
// double. Plain double arithmetic is one bit off for the 170.67 MHz plan.
const DecodeCase kDecodeCases[] = {
    {"156.25 and 170.67 from 50 MHz", 50.0, kPllA156_25, kPllB170_67, 156.25, 0x1.55570a3d6f627p+7},
    {"400 MHz in whole-number form, PLL B from 38.88 MHz", 38.88,
     PllDividers{.p = 25, .mNum = 400ULL << 31, .mDen = 0x80000000U, .nNum = 47647293440ULL, .nDen = 0xA0000000U,
                 .rReg = 0},
     PllDividers{.p = 20, .mNum = 1030792151039ULL, .mDen = 0x80000000U, .nNum = 40849874348ULL,
                 .nDen = 0xA0000000U, .rReg = 2},
     400.0, 0x1.370a3d70a28b5p+7},
    // Every field as wide as it goes, and different in each PLL, so that a
    // byte dropped, a field cut short or the PLLs swapped shows.
    {"widest fields", 50.0,
     PllDividers{.p = 0xFFFFFFFFFFFF, .mNum = 0xFFFFFFFFFFFFFF, .mDen = 0xFFFFFFFF, .nNum = 0xFFFFFFFFFFF,
                 .nDen = 0xFFFFFFFF, .rReg = 0xFFFFFF},
     PllDividers{.p = 0x0102030405, .mNum = 0x0A0B0C0D0E0F10, .mDen = 0x11121314, .nNum = 0x0C1D2E3F405,
                 .nDen = 0x21222324, .rReg = 0x313233},
     0x1.9000000190019p-44, 0x1.2fc29ba9fa75cp-26},
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Every field must match bit for bit. The frequency is compared with EXPECT_EQ too, and hexfloat
// printing shows which low bits differ.
void expectPll(const kxsim::Si5346Pll& decoded, const PllDividers& written, double inputMHz, double outputMHz) {
  EXPECT_EQ(decoded.p, written.p);
  EXPECT_EQ(decoded.mNum, written.mNum);
  EXPECT_EQ(decoded.mDen, written.mDen);
  EXPECT_EQ(decoded.nNum, written.nNum);
  EXPECT_EQ(decoded.nDen, written.nDen);
  EXPECT_EQ(decoded.rReg, written.rReg);
  EXPECT_EQ(decoded.inputMHz, inputMHz);
  EXPECT_EQ(decoded.outputMHz, outputMHz) << std::hexfloat << decoded.outputMHz << " instead of " << outputMHz;
}

class Si5346Decoding : public ::testing::TestWithParam<DecodeCase> {};

// Only PLL B's input comes from the case; PLL A is always checked against 50 MHz.
TEST_P(Si5346Decoding, TheBoardReadsBackTheDividersAndTheHostsFrequencies) {
  const DecodeCase& c = GetParam();
  kxsim::BoardConfig config = boardConfig(9101);
  config.pllBInputMHz = c.pllBInputMHz;
  ConnectedBoard board(config);
  const auto plan = si5346PlanWrites(c.pllA, c.pllB);
  // 378 pairs means every run of the layout was parsed; a run lost or split wrongly would change
  // the count before any decoding is checked.
  ASSERT_EQ(plan.size(), 378u);

  programClockChip(*board.host, 0, plan);

  EXPECT_EQ(board.emulator.clockChipWrites(0), plan);
  const auto decoded = board.emulator.clockPlan(0);
  ASSERT_TRUE(decoded.has_value());
  {
    SCOPED_TRACE("PLL A");
    expectPll(decoded->pllA, c.pllA, 50.0, c.outputAMHz);
  }
  {
    SCOPED_TRACE("PLL B");
    expectPll(decoded->pllB, c.pllB, c.pllBInputMHz, c.outputBMHz);
  }
}

// Instances are named by index because gtest test names allow only letters, digits and
// underscores, and the case names hold spaces and dots.
INSTANTIATE_TEST_SUITE_P(Plans, Si5346Decoding, ::testing::ValuesIn(kDecodeCases), [](const auto& info) {
  return std::to_string(info.index);
});

TEST(Si5346Decoding, BitsAboveAFieldsWidthAreNotPartOfIt) {
  ConnectedBoard board(boardConfig(9101));
  ChipBytes bytes = dividerBytes(kPllA156_25, kPllB170_67);
  // 0x0307 is the sixth byte of PLL A's N_NUM field (0x0302 to 0x0307), and 0x0312 is the sixth of
  // PLL B's (0x030D to 0x0312). Both hold zero for these dividers, so ORing in 0xF0 sets only bits
  // 44 to 47, which the decoding must drop.
  bytes[0x0307] |= 0xF0;  // N_NUM is 44 bits: the top register holds bits 40-43 only
  bytes[0x0312] |= 0xF0;

  programClockChip(*board.host, 0, si5346PlanWrites(bytes));

  const auto decoded = board.emulator.clockPlan(0);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->pllA.nNum, kPllA156_25.nNum);
  EXPECT_EQ(decoded->pllB.nNum, kPllB170_67.nNum);
}

TEST(Si5346Decoding, OnlyAFinishedConfigurationCounts) {
  ConnectedBoard board(boardConfig(9101));
  BoardClient& host = *board.host;
  const auto plan = si5346PlanWrites(kPllA156_25, kPllB170_67);

  // The plan ends with 0x0B25 = 02, so without that one write no plan is decoded.
  programClockChip(host, 0, withoutLast(plan, 1));
  EXPECT_FALSE(board.emulator.clockPlan(0).has_value()) << "the closing write has not arrived";
  programClockChip(host, 0, {plan.back()});
  ASSERT_TRUE(board.emulator.clockPlan(0).has_value());

  // Reprogramming: from the opening writes on, the old dividers no longer hold.
  programClockChip(host, 0, {plan[0], plan[1]});
  EXPECT_FALSE(board.emulator.clockPlan(0).has_value());
  programClockChip(host, 0, std::vector(plan.begin() + 2, plan.end()));
  EXPECT_EQ(board.emulator.clockPlan(0)->pllA.outputMHz, 156.25);
}

TEST(Si5346Decoding, ClosingWritesWithoutAnOpeningOneAreNotAConfiguration) {
  ConnectedBoard board(boardConfig(9101));
  const auto plan = si5346PlanWrites(kPllA156_25, kPllB170_67);

  // The plan runs from its third write on: everything, including the closing 0x0B24 = DB and
  // 0x0B25 = 02, except the opening pair.
  programClockChip(*board.host, 0, std::vector(plan.begin() + 2, plan.end()));

  EXPECT_FALSE(board.emulator.clockPlan(0).has_value());
}

TEST(Si5346Decoding, DividersWithoutAnOutputGiveNoConfiguration) {
  ConnectedBoard board(boardConfig(9101));
  PllDividers noPredivider = kPllB170_67;
  noPredivider.p = 0;
  PllDividers noDenominator = kPllA156_25;
  noDenominator.mDen = 0;

  // P 0 and M_DEN 0 each leave a zero divisor in the output formula. Each fault goes to its own
  // block, so each must on its own prevent a plan.
  programClockChip(*board.host, 0, si5346PlanWrites(kPllA156_25, noPredivider));
  programClockChip(*board.host, 1, si5346PlanWrites(noDenominator, kPllB170_67));

  EXPECT_FALSE(board.emulator.clockPlan(0).has_value());
  EXPECT_FALSE(board.emulator.clockPlan(1).has_value());
}

TEST(Si5346Decoding, EachBlocksChipHoldsItsOwnConfiguration) {
  ConnectedBoard board(boardConfig(8475));
  PllDividers fasterA = kPllA156_25;
  fasterA.rReg = 1;  // R 4 instead of 6

  programClockChip(*board.host, 1, si5346PlanWrites(fasterA, kPllB170_67));

  EXPECT_FALSE(board.emulator.clockPlan(0).has_value());
  ASSERT_TRUE(board.emulator.clockPlan(1).has_value());
  // With R 4: 50 / 25 x 468.75 / 4 = 937.5 / 4 = 234.375 MHz, on block 1 only.
  EXPECT_EQ(board.emulator.clockPlan(1)->pllA.outputMHz, 234.375);
}

}  // namespace
}  // namespace simtest
