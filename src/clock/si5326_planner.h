// Frequency planner of the Si5326, the clock chip of the boards that load
// 45-pair clock files.
//
// The chip multiplies its input up to an oscillator and divides it down to
// its two outputs:
//   f3    = f_in / N31                          (phase detector)
//   f_osc = f_in x N2_HS x N2_LS / N31          (oscillator)
//   f_out = f_osc / (N1_HS x NCn_LS)            (CKOUT1 with NC1_LS, CKOUT2 with NC2_LS)
// The planner chooses dividers within the chip's limits for one output
// frequency (both outputs alike) or two (the paired boards run a rate from
// each), in exact fractions: a plan is exact when its outputs are the asked
// frequencies to the hertz and beyond, and otherwise the closest plan found
// with its error. Frequencies are in hertz.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "clock/clock_file.h"
#include "clock/rational.h"

namespace kxbert::si5326 {

// The chip's limits (datasheet and family reference manual).
inline constexpr unsigned kHighSpeedMin = 4;  // N1_HS and N2_HS
inline constexpr unsigned kHighSpeedMax = 11;
inline constexpr std::uint32_t kLowSpeedMax = 1u << 20;  // NC1_LS, NC2_LS (1 or even), N2_LS (even, from 2)
inline constexpr std::uint32_t kInputDividerMax = 1u << 19;  // N31, N32
inline constexpr std::int64_t kPhaseDetectorMinHz = 2'000;
inline constexpr std::int64_t kPhaseDetectorMaxHz = 2'000'000;
inline constexpr std::int64_t kOscillatorMinHz = 4'850'000'000;
inline constexpr std::int64_t kOscillatorMaxHz = 5'670'000'000;
inline constexpr std::int64_t kInputMinHz = 2'000;
inline constexpr std::int64_t kInputMaxHz = 710'000'000;

struct Dividers {
  std::uint32_t n1HighSpeed = 0;
  std::uint32_t nc1LowSpeed = 0;
  std::uint32_t nc2LowSpeed = 0;
  std::uint32_t n2HighSpeed = 0;
  std::uint32_t n2LowSpeed = 0;
  std::uint32_t n31 = 0;
  std::uint32_t n32 = 0;  // CKIN2's divider: kept equal to N31 so either input gives the same plan
  bool operator==(const Dividers&) const = default;
};

// What a set of dividers makes of an input; nothing when a divider, f3 or
// f_osc is outside the chip's limits.
struct Frequencies {
  Rational inputHz;
  Rational phaseDetectorHz;
  Rational oscillatorHz;
  Rational output1Hz;
  Rational output2Hz;
};
bool withinLimits(const Dividers& dividers);
std::optional<Frequencies> frequenciesOf(const Dividers& dividers, Rational inputHz);

struct Plan {
  Dividers dividers;
  Frequencies frequencies;
  // (achieved - asked) / asked of each output; 0 when the plan is exact.
  double output1Error = 0;
  double output2Error = 0;
  bool exact() const { return output1Error == 0 && output2Error == 0; }
};

// Nothing when the input is outside 2 kHz to 710 MHz or no dividers reach
// the outputs (an output too high or too low for the oscillator's range).
std::optional<Plan> plan(Rational inputHz, Rational output1Hz, std::optional<Rational> output2Hz = std::nullopt);

// The clock file's 45 pairs for the dividers, in the file's order.
std::vector<clockfile::ClockPair> registerPairs(const Dividers& dividers);

// The dividers a file's pairs program, read as the chip reads them (later
// writes of a register win); nothing when a divider field is missing.
std::optional<Dividers> dividersOf(const std::vector<clockfile::ClockPair>& pairs);

}  // namespace kxbert::si5326
