// The Si5326 planner: dividers within the chip's limits, the 45 pairs they
// become, and the frequencies those pairs give when read back bit by bit as
// the chip reads its registers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "clock/rational.h"
#include "clock/si5326_planner.h"

namespace {

using kxbert::Rational;
namespace si5326 = kxbert::si5326;

// The registers a file programs, in its order: the calibration start last.
const std::vector<std::uint16_t> kFileRegisters{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  16,  17,  18,
                                                19, 20, 21, 22, 23, 24, 25, 31, 32, 33, 34,  35,  36,  40,  41,
                                                42, 43, 44, 45, 46, 47, 48, 55, 131, 137, 138, 139, 142, 143, 136};

// The dividers as the chip's register map places them, decoded here on our
// own rather than through the planner's field table.
struct Decoded {
  // Each field holds the divider itself, after the offsets decode adds, not the raw register code.
  std::int64_t n1Hs, nc1Ls, nc2Ls, n2Hs, n2Ls, n31, n32;
};

// Missing registers read as zero through map::operator[], so an absent register decodes as its
// field's smallest divider rather than failing.
Decoded decode(const std::vector<kxbert::clockfile::ClockPair>& pairs) {
  std::map<unsigned, unsigned> r;
  for (const auto& pair : pairs) r[pair.reg] = pair.value;
  // A 20-bit field takes the low nibble of its first register as bits 16 to 19, then two whole
  // bytes, and stores the divider minus one: 0x00, 0x00, 0x03 decodes as 4.
  auto twenty = [&](unsigned first) { return ((r[first] & 0x0F) << 16 | r[first + 1] << 8 | r[first + 2]) + 1; };
  // The same as a 20-bit field, but only three bits come from the first register, so the largest
  // divider is 2^19.
  auto nineteen = [&](unsigned first) { return ((r[first] & 0x07) << 16 | r[first + 1] << 8 | r[first + 2]) + 1; };
  // The high-speed dividers sit in the top three bits of registers 25 and 40 and are offset by
  // four, giving 4 to 11. Register 40's low nibble also starts N2_LS.
  return Decoded{(r[25] >> 5) + 4, twenty(31), twenty(34), (r[40] >> 5) + 4, twenty(40), nineteen(43), nineteen(46)};
}

// MHz becomes an exact Rational in Hz, so 161.1328125 gives 322265625/2.
Rational hz(double mhz) { return *Rational::fromDecimal(mhz * 1e6, 3); }

struct Case {
  double referenceMHz;
  double rate1Gbps;
  std::optional<double> rate2Gbps;
  // True when the plan must hit every asked rate with zero error.
  bool exact;
};

// The line rate is 64 times a chip output on the boards of this table.
constexpr double kRatio = 64;

class Si5326Plan : public ::testing::TestWithParam<Case> {};

TEST_P(Si5326Plan, DecodedRegistersGiveThePlannedFrequenciesWithinTheChipsLimits) {
  const Case c = GetParam();
  const Rational reference = hz(c.referenceMHz);
  // The chip output is the line rate over 64, so 10.3125 Gb/s asks for 161.1328125 MHz.
  const Rational asked1 = *Rational::fromDecimal(c.rate1Gbps * 1e9 / kRatio, 3);
  const std::optional<Rational> asked2 =
      c.rate2Gbps ? std::optional(*Rational::fromDecimal(*c.rate2Gbps * 1e9 / kRatio, 3)) : std::nullopt;
  // With no second rate, output 2 is checked against the first rate instead.
  const auto plan = si5326::plan(reference, asked1, asked2);
  ASSERT_TRUE(plan);

  // The pairs must come in the file's order and each value must fit in one byte.
  const auto pairs = si5326::registerPairs(plan->dividers);
  std::vector<std::uint16_t> registers;
  for (const auto& pair : pairs) {
    registers.push_back(pair.reg);
    EXPECT_LE(pair.value, 0xFF) << "register " << pair.reg;
  }
  EXPECT_EQ(registers, kFileRegisters);
  EXPECT_EQ(pairs.back().value & 0x40, 0x40) << "the file starts the calibration";

  const Decoded d = decode(pairs);
  for (const std::int64_t hs : {d.n1Hs, d.n2Hs}) {
    EXPECT_GE(hs, 4);
    EXPECT_LE(hs, 11);
  }
  for (const std::int64_t nc : {d.nc1Ls, d.nc2Ls}) EXPECT_TRUE(nc == 1 || (nc % 2 == 0 && nc <= (1 << 20))) << nc;
  EXPECT_TRUE(d.n2Ls >= 2 && d.n2Ls % 2 == 0 && d.n2Ls <= (1 << 20)) << d.n2Ls;
  EXPECT_TRUE(d.n31 >= 1 && d.n31 <= (1 << 19)) << d.n31;
  // Both input dividers must be equal for the test's phase-detector frequency to hold.
  EXPECT_EQ(d.n32, d.n31);

  // Rebuilt from the decoded bits alone: f3 = reference / N31, oscillator = f3 x N2_HS x N2_LS,
  // output = oscillator / (N1_HS x NC_LS). The planner's reported values must match exactly.
  const Rational f3 = reference / Rational(d.n31);
  const Rational oscillator = f3 * Rational(d.n2Hs * d.n2Ls);
  EXPECT_GE(f3, Rational(2'000));
  EXPECT_LE(f3, Rational(2'000'000));
  EXPECT_GE(oscillator, Rational(4'850'000'000));
  EXPECT_LE(oscillator, Rational(5'670'000'000));
  const Rational out1 = oscillator / Rational(d.n1Hs * d.nc1Ls);
  const Rational out2 = oscillator / Rational(d.n1Hs * d.nc2Ls);
  EXPECT_EQ(out1, plan->frequencies.output1Hz);
  EXPECT_EQ(out2, plan->frequencies.output2Hz);
  EXPECT_EQ(f3, plan->frequencies.phaseDetectorHz);
  EXPECT_EQ(oscillator, plan->frequencies.oscillatorHz);

  // Errors are relative, (achieved - asked) / asked, compared as doubles.
  EXPECT_DOUBLE_EQ(plan->output1Error, ((out1 - asked1) / asked1).toDouble());
  EXPECT_DOUBLE_EQ(plan->output2Error, ((out2 - asked2.value_or(asked1)) / asked2.value_or(asked1)).toDouble());
  // Exact cases need rational equality. Inexact ones need only output 1 within one part per
  // million.
  EXPECT_EQ(plan->exact(), c.exact);
  if (c.exact) {
    EXPECT_EQ(out1, asked1);
    EXPECT_EQ(out2, asked2.value_or(asked1));
  } else {
    // The closest plan of a reference the rates do not divide.
    EXPECT_LT(std::fabs(plan->output1Error), 1e-6);
  }
}

// Only the 25.000013 MHz reference cases are expected to be inexact.
INSTANTIATE_TEST_SUITE_P(
    Rates, Si5326Plan,
    ::testing::Values(Case{125, 1.0, std::nullopt, true}, Case{125, 1.25, std::nullopt, true},
                      Case{125, 2.5, std::nullopt, true}, Case{125, 4.25, std::nullopt, true},
                      Case{125, 8.5, std::nullopt, true}, Case{125, 9.95328, std::nullopt, true},
                      Case{125, 10.3125, std::nullopt, true}, Case{125, 11.3, std::nullopt, true},
                      Case{125, 14.025, std::nullopt, true}, Case{125, 16, std::nullopt, true},
                      Case{125, 24.33024, std::nullopt, true}, Case{125, 25.78125, std::nullopt, true},
                      Case{125, 28.05, std::nullopt, true}, Case{156.25, 10.3125, std::nullopt, true},
                      Case{125, 10.3125, 10.3125, true}, Case{125, 10.3125, 20.625, true},
                      Case{125, 28.05, 14.025, true}, Case{125, 1.0, 2.0, true},
                      Case{25.000013, 10.3125, std::nullopt, false}, Case{25.000013, 25.78125, 25.78125, false}));

TEST(Si5326Planner, TwoOutputsNoCommonOscillatorDividesExactlyGiveTheClosestWithTheirErrors) {
  // 10.3125 and 25.78125 Gb/s need NC1_LS / NC2_LS = 2.5. With CKOUT1 at
  // 161.1328125 MHz the oscillator's range leaves N1_HS x NC1_LS 30 or 32
  // (NC1_LS 4, 6 or 8), and the closest NC2_LS makes CKOUT2 twice CKOUT1:
  // 20 % low.
  const auto plan = si5326::plan(hz(125), hz(10312.5 / kRatio), hz(25781.25 / kRatio));
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->exact());
  EXPECT_EQ(plan->output1Error, 0.0);
  EXPECT_DOUBLE_EQ(plan->output2Error, -0.2);
  // Both outputs share the oscillator and N1_HS, so their ratio is the inverse ratio of their
  // low-speed dividers.
  EXPECT_EQ(plan->frequencies.output1Hz / plan->frequencies.output2Hz,
            Rational(plan->dividers.nc2LowSpeed, plan->dividers.nc1LowSpeed));
}

TEST(Si5326Planner, RefusesWhatTheChipCannotMake) {
  struct Refused {
    double referenceMHz, outputMHz;
  };
  for (const Refused r : {Refused{125, 1500},      // above the oscillator over 4
                          Refused{125, 0},         // no frequency
                          Refused{0.001, 161},     // input below 2 kHz
                          Refused{800, 161}}) {    // input above 710 MHz
    // The two-argument call plans a single output, and each case must yield no plan.
    EXPECT_FALSE(si5326::plan(hz(r.referenceMHz), hz(r.outputMHz))) << r.referenceMHz << " " << r.outputMHz;
  }
}

TEST(Si5326Planner, DividersOutsideTheLimitsHaveNoFrequencies) {
  // 125 MHz / 64 gives f3 = 1.953125 MHz. Times 11 x 240 that is a 5.15625 GHz oscillator, and
  // over 8 x 4 it gives 161.1328125 MHz.
  const si5326::Dividers good{8, 4, 4, 11, 240, 64, 64};
  ASSERT_TRUE(si5326::frequenciesOf(good, hz(125)));
  // Each variant copies the good dividers and breaks exactly one limit, so any plan returned can
  // only come from that one change.
  auto with = [good](auto change) {
    si5326::Dividers d = good;
    change(d);
    return d;
  };
  // 241 is odd. 32 gives f3 of about 3.9 MHz. 270 puts the oscillator at about 5.8 GHz.
  for (const auto& d : {with([](auto& d) { d.n1HighSpeed = 3; }), with([](auto& d) { d.n2HighSpeed = 12; }),
                        with([](auto& d) { d.nc1LowSpeed = 3; }), with([](auto& d) { d.nc2LowSpeed = 0; }),
                        with([](auto& d) { d.n2LowSpeed = 241; }), with([](auto& d) { d.n31 = 0; }),
                        with([](auto& d) { d.n31 = 32; }),      // f3 above 2 MHz
                        with([](auto& d) { d.n2LowSpeed = 270; })}) {  // oscillator above 5.67 GHz
    EXPECT_FALSE(si5326::frequenciesOf(d, hz(125)));
  }
}

TEST(Si5326Planner, ReadsTheDividersBackFromAFilesPairs) {
  // The values sit at the ends of their fields: 2^20 and 2^19 fill the 20- and 19-bit fields after
  // the minus one. N32 differs from N31, so the round trip must keep the two apart.
  const si5326::Dividers dividers{11, 1 << 20, 2, 4, (1 << 20) - 2, 1 << 19, 77};
  auto pairs = si5326::registerPairs(dividers);
  EXPECT_EQ(si5326::dividersOf(pairs), dividers);
  pairs.erase(pairs.begin() + 33);  // register 45, N31's low byte
  // Unlike decode, dividersOf refuses pairs that lack a register.
  EXPECT_EQ(si5326::dividersOf(pairs), std::nullopt);
}

// The text is a decimal when the fraction has a finite one, as with 1/8, and otherwise the form
// numerator/denominator.
TEST(Rational, DecimalTextIsExactOrAFraction) {
  EXPECT_EQ(Rational(322265625, 2).text(), "161132812.5");
  EXPECT_EQ(Rational(1000000000, 3).text(), "1000000000/3");
  EXPECT_EQ(Rational(-1, 8).text(), "-0.125");
  EXPECT_EQ(Rational(5).text(), "5");
  EXPECT_EQ(Rational::fromDecimal(24.33024)->text(), "24.33024");
}

}  // namespace
