// The Si5346 frequency planner: dividers, the register plan they end up in,
// and the frequencies it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "clock/decimal.h"
#include "clock/si5346_planner.h"

namespace {

using kxbert::Decimal;
using kxbert::Si5346Planner;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kTwoToThe31 = std::uint64_t{1} << 31;
constexpr std::uint64_t kNDenominator = 0xA0000000;
constexpr std::size_t kPlanPairs = 378;

// Where the chip keeps each PLL's dividers: lowest register and width in bits,
// little-endian across consecutive registers.
struct Field {
  std::uint16_t firstRegister;
  unsigned widthBits;
};
struct PllFields {
  Field p, r, rCopy, nNumerator, nDenominator, mNumerator, mDenominator;
};
constexpr PllFields kPllA{{0x0208, 48}, {0x0250, 24}, {0x0253, 24}, {0x0302, 44},
                          {0x0308, 32}, {0x0415, 56}, {0x041C, 32}};
constexpr PllFields kPllB{{0x021C, 48}, {0x025C, 24}, {0x025F, 24}, {0x030D, 44},
                          {0x0313, 32}, {0x0515, 56}, {0x051C, 32}};
constexpr Field kRDiv0{0x0112, 8};
constexpr Field kRDiv2{0x0126, 8};
constexpr Field kRDiv2Copy{0x012B, 8};

// A PLL's dividers as read back from a plan.
struct DecodedPll {
  std::uint64_t p, rRegister, rRegisterCopy, nNumerator, nDenominator, mNumerator, mDenominator;
};

class PlannerTest : public ::testing::Test {
 protected:
  struct Frequencies {
    double finBert, foutBert, finDso, foutDso;
  };

  bool plan(Frequencies& f) {
    return planner.PlanFrequencies(&f.finBert, &f.foutBert, &f.finDso, &f.foutDso, 0);
  }

  // Reads a field back from the plan, checking that its registers follow one
  // another in the list and that the bits above its width are zero.
  std::uint64_t read(Field field) const {
    const auto& numbers = planner.registerNumbers();
    const auto& values = planner.registerValues();
    std::size_t index = 0;
    while (index < numbers.size() && numbers[index] != field.firstRegister) ++index;
    const unsigned bytes = (field.widthBits + 7) / 8;
    EXPECT_LE(index + bytes, numbers.size()) << "register " << field.firstRegister << " missing";
    if (index + bytes > numbers.size()) return 0;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      EXPECT_EQ(numbers[index + i], field.firstRegister + i);
      value |= std::uint64_t{values[index + i]} << (8 * i);
    }
    if (field.widthBits < 64) {
      EXPECT_EQ(value >> field.widthBits, 0u) << "bits above the field at " << field.firstRegister;
    }
    return value;
  }

  DecodedPll read(const PllFields& pll) const {
    return {read(pll.p),
            read(pll.r),
            read(pll.rCopy),
            read(pll.nNumerator),
            read(pll.nDenominator),
            read(pll.mNumerator),
            read(pll.mDenominator)};
  }

  Si5346Planner planner;
};

// ---------------------------------------------------------------------------
// The cases the board's clock plans depend on, to the last digit.

TEST_F(PlannerTest, HundredFiftySixPointTwentyFiveUsesTheFractionalFeedback) {
  Frequencies f{25, 156.25, 50, 156.25};
  ASSERT_TRUE(plan(f));
  const DecodedPll a = read(kPllA);
  EXPECT_EQ(a.p, 25u);
  EXPECT_EQ(a.rRegister, 2u);  // R = 6, Fdco = 937.5
  EXPECT_EQ(a.rRegisterCopy, 2u);
  // Mdec = 468.75 = 46875 / 100, both scaled by 2^25 so the denominator fits 32 bits.
  EXPECT_EQ(a.mNumerator, std::uint64_t{46875} << 25);
  EXPECT_EQ(a.mDenominator, std::uint64_t{100} << 25);
  EXPECT_EQ(a.nNumerator, 40659023735u);  // 14200 / 937.5 x 0xA0000000, floored
  EXPECT_EQ(a.nDenominator, kNDenominator);
  EXPECT_EQ(read(kRDiv0), 2u);
  EXPECT_EQ(f.finBert, 50.0);
  EXPECT_EQ(f.foutBert, 156.25);

  // PLL B from 50 MHz: P = 26, Fpfd2 = 1.923076..., M2dec = 487.5 after rounding.
  const DecodedPll b = read(kPllB);
  EXPECT_EQ(b.p, 26u);
  EXPECT_EQ(b.rRegister, 2u);
  EXPECT_EQ(b.mNumerator, 1046898278400u);  // 487.5 x 2^31
  EXPECT_EQ(b.mDenominator, kTwoToThe31);
  EXPECT_EQ(b.nNumerator, 40659023735u);
  EXPECT_EQ(read(kRDiv2), 2u);
  EXPECT_EQ(read(kRDiv2Copy), 2u);
  EXPECT_EQ(f.finDso, 50.0);
  EXPECT_EQ(f.foutDso, 156.25);
}

TEST_F(PlannerTest, WholeRatioEqualToTheOutputSelectsRDivSix) {
  Frequencies f{50, 400, 50, 100};
  ASSERT_TRUE(plan(f));
  const DecodedPll a = read(kPllA);
  EXPECT_EQ(a.rRegister, 0u);  // R = 2, Fdco = 800
  EXPECT_EQ(a.mNumerator, 400 * kTwoToThe31);
  EXPECT_EQ(a.mDenominator, kTwoToThe31);
  EXPECT_EQ(a.nNumerator, 47647293440u);  // 17.75 x 0xA0000000
  EXPECT_EQ(read(kRDiv0), 6u);            // Mdec = 400 = Fout_BERT
  EXPECT_EQ(f.foutBert, 400.0);

  const DecodedPll b = read(kPllB);
  EXPECT_EQ(b.rRegister, 3u);  // R = 8, F2dco = 800
  EXPECT_EQ(b.mNumerator, 893353197568u);
  EXPECT_EQ(read(kRDiv2), 2u);
  EXPECT_EQ(f.foutDso, 100.0);
}

TEST_F(PlannerTest, AnROfTwoBelowTheWindowMovesOnToFour) {
  Frequencies f{50, 354, 50, 354};  // R = 2 gives 708 MHz, R = 4 gives 1416
  ASSERT_TRUE(plan(f));
  EXPECT_EQ(read(kPllA).rRegister, 1u);
  EXPECT_EQ(read(kPllA).mNumerator, 708 * kTwoToThe31);
  EXPECT_EQ(f.foutBert, 354.0);
  EXPECT_EQ(read(kPllB).rRegister, 1u);
  // Fpfd2 = 50/26 is not exact in decimal, so PLL B lands just below 354.
  EXPECT_EQ(read(kPllB).mNumerator, 1581235159695u);
  EXPECT_NEAR(f.foutDso, 354.0, 1e-9);
  EXPECT_LT(f.foutDso, 354.0);
}

TEST_F(PlannerTest, DecimalPlanKeepsFinDsoAndGivesExactFrequencies) {
  Decimal finBert(0.0), foutBert(156.25), finDso(50.0), foutDso(100.0);
  ASSERT_TRUE(planner.PlanFrequenciesDecimal(finBert, foutBert, finDso, foutDso, 0));
  EXPECT_EQ(finBert, Decimal(50));
  EXPECT_EQ(foutBert, *Decimal::fromText("156.25"));
  EXPECT_EQ(finDso, Decimal(50));
  // R = 8, M2dec = 416: 1.923076923076923076923076923076923 x 416 x 2^31 is
  // 1717986918399.999999999999999999999712, which rounds to 34 digits as
  // 1717986918400, so the decimal arithmetic lands on 100 exactly.
  EXPECT_EQ(foutDso, Decimal(100));
}

TEST_F(PlannerTest, LowOutputFrequencyFindsItsLargeRWithoutWalkingThere) {
  Frequencies f{50, 0.001, 50, 0.001};  // R = 710000: Fdco = 710 MHz
  ASSERT_TRUE(plan(f));
  EXPECT_EQ(read(kPllA).rRegister, 354999u);
  EXPECT_EQ(read(kPllB).rRegister, 354999u);
  EXPECT_EQ(f.foutBert, 0.001);
}

// ---------------------------------------------------------------------------
// The plan's shape.

TEST_F(PlannerTest, PlanHasItsFixedLengthStartAndEnd) {
  Frequencies f{50, 156.25, 50, 156.25};
  ASSERT_TRUE(plan(f));
  const auto& numbers = planner.registerNumbers();
  const auto& values = planner.registerValues();
  ASSERT_EQ(numbers.size(), kPlanPairs);
  ASSERT_EQ(values.size(), kPlanPairs);
  const std::vector<std::uint16_t> firstNumbers(numbers.begin(), numbers.begin() + 2);
  const std::vector<std::uint16_t> firstValues(values.begin(), values.begin() + 2);
  EXPECT_EQ(firstNumbers, (std::vector<std::uint16_t>{0x0B24, 0x0B25}));
  EXPECT_EQ(firstValues, (std::vector<std::uint16_t>{0xD8, 0x00}));
  const std::vector<std::uint16_t> lastNumbers(numbers.end() - 5, numbers.end());
  const std::vector<std::uint16_t> lastValues(values.end() - 5, values.end());
  EXPECT_EQ(lastNumbers, (std::vector<std::uint16_t>{0x0414, 0x0514, 0x001C, 0x0B24, 0x0B25}));
  EXPECT_EQ(lastValues, (std::vector<std::uint16_t>{0x01, 0x01, 0x01, 0xDB, 0x02}));
  for (std::uint16_t value : values) EXPECT_LE(value, 0xFF);
}

// Two plans differ only where the dividers live; every other byte is the
// chip's fixed configuration and comes out the same whatever the rates.
TEST_F(PlannerTest, PlansDifferOnlyInTheComputedRegisters) {
  std::set<std::uint16_t> computed;
  for (const Field& field : {kRDiv0, kRDiv2, kRDiv2Copy}) computed.insert(field.firstRegister);
  for (const PllFields& pll : {kPllA, kPllB}) {
    for (const Field& field : {pll.p, pll.r, pll.rCopy, pll.nNumerator, pll.nDenominator,
                               pll.mNumerator, pll.mDenominator}) {
      for (unsigned i = 0; i < (field.widthBits + 7) / 8; ++i)
        computed.insert(field.firstRegister + i);
    }
  }

  Frequencies first{50, 156.25, 50, 156.25};
  ASSERT_TRUE(plan(first));
  const auto numbers = planner.registerNumbers();
  const auto values = planner.registerValues();
  Frequencies second{50, 400, 60, 354.123};
  ASSERT_TRUE(plan(second));
  ASSERT_EQ(planner.registerNumbers(), numbers);
  std::set<std::uint16_t> changed;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (planner.registerValues()[i] == values[i]) continue;
    changed.insert(numbers[i]);
    EXPECT_TRUE(computed.count(numbers[i])) << "fixed register " << numbers[i] << " changed";
  }
  // Both PLLs' fields did change: R, M and N of each.
  for (const PllFields& pll : {kPllA, kPllB}) {
    for (const Field& field : {pll.r, pll.nNumerator, pll.mNumerator}) {
      bool any = false;
      for (unsigned i = 0; i < (field.widthBits + 7) / 8; ++i)
        any = any || changed.count(field.firstRegister + i);
      EXPECT_TRUE(any) << "field at " << field.firstRegister << " unchanged";
    }
  }
}

// The line rates the board is set to, through the clock the plan makes for
// each: the dividers read back from the registers must put the DCO in its
// window with the smallest even R, and must give the frequency reported.
struct RatePlan {
  double lineRateGbps;
  double divisor;  // Fout_BERT = rate x 1000 / divisor
};

void PrintTo(const RatePlan& rate, std::ostream* out) {
  *out << rate.lineRateGbps << " Gb/s over " << rate.divisor;
}

class PlannerSpread : public PlannerTest, public ::testing::WithParamInterface<RatePlan> {};

// The frequency the dividers give, recomputed from the decoded fields, and
// the DCO frequency of an R.
Decimal achieved(const Decimal& fpfd, const DecodedPll& pll) {
  const std::uint64_t r = 2 * (pll.rRegister + 1);
  return fpfd * Decimal(pll.mNumerator) / (Decimal(pll.mDenominator) * Decimal(r));
}
Decimal dco(std::uint64_t r, double fout) { return Decimal(r) * Decimal(fout); }

void expectCommonFields(const DecodedPll& pll, const Decimal& fpfd, double wanted,
                        double reported) {
  EXPECT_EQ(pll.rRegister, pll.rRegisterCopy);
  EXPECT_EQ(pll.nDenominator, kNDenominator);
  const std::uint64_t r = 2 * (pll.rRegister + 1);
  EXPECT_EQ(pll.nNumerator,
            (Decimal(14200) / dco(r, wanted) * Decimal(kNDenominator)).toUInt64(true));
  EXPECT_EQ(achieved(fpfd, pll).toDouble(), reported);
  // M keeps 9 decimals (PLL A) or 31 bits of fraction (PLL B).
  EXPECT_NEAR(reported, wanted, wanted * 1e-11);
}

TEST_P(PlannerSpread, DecodedDividersGiveTheReportedFrequency) {
  const RatePlan rate = GetParam();
  const double fout = rate.lineRateGbps * 1000 / rate.divisor;
  Frequencies f{50, fout, 50, fout};
  ASSERT_TRUE(plan(f));
  ASSERT_EQ(planner.registerNumbers().size(), kPlanPairs);

  // PLL A: the whole MHz of its DCO in [710, 1421).
  const DecodedPll a = read(kPllA);
  EXPECT_EQ(a.p, 25u);
  const std::uint64_t rA = 2 * (a.rRegister + 1);
  EXPECT_TRUE(dco(rA, fout) >= Decimal(710) && dco(rA, fout).toInt64(true) < 1421) << "R " << rA;
  if (rA > 2) {
    EXPECT_TRUE(dco(rA - 2, fout) < Decimal(710)) << "a smaller R fits: " << rA;
  }
  expectCommonFields(a, Decimal(2), fout, f.foutBert);
  // A clock that is a short decimal comes out exactly.
  const double micro = fout * 1e6;
  if (std::round(micro) == micro) {
    EXPECT_EQ(f.foutBert, fout);
  }

  // PLL B: its DCO strictly between 710 and 1420.
  const DecodedPll b = read(kPllB);
  EXPECT_EQ(b.p, 26u);
  EXPECT_EQ(b.mDenominator, kTwoToThe31);
  const std::uint64_t rB = 2 * (b.rRegister + 1);
  EXPECT_TRUE(dco(rB, fout) > Decimal(710) && dco(rB, fout) < Decimal(1420)) << "R " << rB;
  if (rB > 2) {
    EXPECT_TRUE(dco(rB - 2, fout) <= Decimal(710)) << "a smaller R fits: " << rB;
  }
  expectCommonFields(b, Decimal(50) / Decimal(26), fout, f.foutDso);
}

INSTANTIATE_TEST_SUITE_P(
    LineRates, PlannerSpread,
    ::testing::Values(RatePlan{1, 16}, RatePlan{1.25, 16}, RatePlan{2.5, 16}, RatePlan{2.97, 16},
                      RatePlan{3.125, 32}, RatePlan{4.25, 32}, RatePlan{5, 32}, RatePlan{6.25, 64},
                      RatePlan{8.5, 64}, RatePlan{9.95328, 64}, RatePlan{10, 64},
                      RatePlan{10.3125, 64}, RatePlan{11.3, 64}, RatePlan{14.025, 64},
                      RatePlan{15, 64}, RatePlan{15.5, 64}, RatePlan{15.5, 100}, RatePlan{16, 100},
                      RatePlan{17, 100}, RatePlan{20.625, 100}, RatePlan{25.78125, 100},
                      RatePlan{26.5625, 100}, RatePlan{28.05, 100}, RatePlan{31.9, 100}),
    [](const auto& info) {
      std::string name = std::to_string(info.param.lineRateGbps) + "_over_" +
                         std::to_string(static_cast<int>(info.param.divisor));
      for (char& c : name) {
        if (c == '.') c = '_';
      }
      return name;
    });

// ---------------------------------------------------------------------------
// Frequencies with no plan. A failed plan leaves no stale plan behind and
// does not touch the caller's values.

TEST_F(PlannerTest, FrequenciesOutsideTheWindowsHaveNoPlan) {
  const Frequencies cases[] = {
      {50, 0, 50, 100},         {50, -156.25, 50, 100},   {50, 710.5, 50, 100},
      {50, 1000, 50, 100},      {50, kNaN, 50, 100},      {50, kInfinity, 50, 100},
      {50, 1e-12, 50, 100},     {50, 156.25, 50, 0},      {50, 156.25, 50, -1},
      {50, 156.25, 50, 710},    {50, 156.25, 50, kNaN},   {50, 156.25, kNaN, 100},
      {50, 156.25, 2, 100},     {50, 156.25, 0.001, 100}, {50, 156.25, -50, 100},
      {50, 156.25, 1e300, 100}, {kNaN, 156.25, 50, 100},
  };
  for (const Frequencies& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.finBert << " " << c.foutBert << " " << c.finDso << " " << c.foutDso);
    Frequencies good{50, 156.25, 50, 156.25};
    ASSERT_TRUE(plan(good));
    Frequencies f = c;
    EXPECT_FALSE(plan(f));
    EXPECT_TRUE(planner.registerNumbers().empty());
    EXPECT_TRUE(planner.registerValues().empty());
    EXPECT_EQ(std::memcmp(&f, &c, sizeof f), 0) << "values rewritten";
  }
}

TEST_F(PlannerTest, EdgesOfTheWindowsAreWhereTheySayTheyAre) {
  Frequencies justInsideA{50, 710.4, 50, 709.99};
  EXPECT_TRUE(plan(justInsideA));
  EXPECT_EQ(read(kPllA).rRegister, 0u);
  EXPECT_EQ(read(kRDiv0), 6u);  // Mdec = 1420.8 / 2 = 710.4 = Fout_BERT
  Frequencies pllBAtItsLimit{50, 156.25, 50, 710};
  EXPECT_FALSE(plan(pllBAtItsLimit));
}

TEST_F(PlannerTest, NullPointerHasNoPlan) {
  double a = 50, b = 156.25, c = 50, d = 100;
  EXPECT_FALSE(planner.PlanFrequencies(nullptr, &b, &c, &d, 0));
  EXPECT_FALSE(planner.PlanFrequencies(&a, nullptr, &c, &d, 0));
  EXPECT_FALSE(planner.PlanFrequencies(&a, &b, nullptr, &d, 0));
  EXPECT_FALSE(planner.PlanFrequencies(&a, &b, &c, nullptr, 0));
  EXPECT_TRUE(planner.registerNumbers().empty());
}

// ---------------------------------------------------------------------------
// DecimalToFraction.

TEST(DecimalToFraction, NineDecimalsWithoutTrailingZeros) {
  struct Case {
    double x;
    double numerator;
    double denominator;
  };
  const Case cases[] = {
      {468.75, 46875, 100},
      {2.5, 25, 10},
      {400, 400, 1},
      {0.1, 1, 10},
      {-2.5, -25, 10},
      {123.456789012, 123456789012, 1e9},
      {1.0000000004, 1, 1},  // beyond the ninth decimal: dropped
      {710.0000000006, 710000000001, 1e9},
      {999999.5, 9999995, 10},
  };
  const Si5346Planner planner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    double denominator = -1;
    EXPECT_EQ(planner.DecimalToFraction(c.x, &denominator), c.numerator);
    EXPECT_EQ(denominator, c.denominator);
  }
}

TEST(DecimalToFraction, RefusesWhatCannotBeAnExactFraction) {
  const Si5346Planner planner;
  for (double x : {kNaN, kInfinity, -kInfinity, 1e6, -1e6, 1e300}) {
    SCOPED_TRACE(x);
    double denominator = -1;
    EXPECT_TRUE(std::isnan(planner.DecimalToFraction(x, &denominator)));
    EXPECT_EQ(denominator, 0);
  }
  EXPECT_TRUE(std::isnan(planner.DecimalToFraction(2.5, nullptr)));
}

}  // namespace
