/*
 * Plans Si5326 dividers in exact fractions and turns them into clock-file register pairs and back.
 * `plan` lists every output division that puts the oscillator in its window and tries an exact
 * feedback for each. If none is exact, it scans the closest feedback for a few chosen divisions.
 * Each candidate is re-measured through `frequenciesOf`, so the limits and errors of the kept plan
 * are always exact. `registerPairs` and `dividersOf` convert between divider values and register
 * bytes through the field helpers, adding or removing each field's offset.
 */
#include "clock/si5326_planner.h"

#include <algorithm>
#include <cmath>

#include "clock/si5326_registers.h"

namespace kxbert::si5326 {
namespace {

// NC1_LS and NC2_LS may be 1 or any even value up to 2^20; N2_LS must be even from 2.
bool validOutputDivider(std::uint64_t nc) { return nc == 1 || (nc >= 2 && nc % 2 == 0 && nc <= kLowSpeedMax); }
bool validFeedbackDivider(std::uint64_t ls) { return ls >= 2 && ls % 2 == 0 && ls <= kLowSpeedMax; }
bool validHighSpeed(std::uint64_t hs) { return hs >= kHighSpeedMin && hs <= kHighSpeedMax; }

// The output divider closest to x that the chip has (1 or even).
std::uint64_t nearestOutputDivider(double x) {
  // Below 1.5 the nearest allowed divider is 1. Otherwise x rounds to the nearest even value, e.g.
  // 7.2 gives 2 x round(3.6) = 8, and the result is clamped to 2..2^20.
  if (x < 1.5) return 1;
  const double even = 2.0 * std::round(x / 2.0);
  return static_cast<std::uint64_t>(std::clamp(even, 2.0, static_cast<double>(kLowSpeedMax)));
}

// The subtraction and division stay exact; only the final ratio is rounded to a double. `asked`
// must be non-zero, which `plan` ensures by rejecting outputs at or below 0.
double relativeError(Rational achieved, Rational asked) { return ((achieved - asked) / asked).toDouble(); }

// One way to divide the oscillator down to the outputs.
struct OutputDivision {
  std::uint32_t n1;
  std::uint32_t nc1;
  std::uint32_t nc2;
  Rational oscillatorHz;
};

// For each N1_HS from 11 down to 4, the allowed NC1_LS values bound the oscillator to its window.
// For 156.25 MHz with N1_HS 8, 1250 MHz per NC gives the range ceil(3.88)..floor(4.536) = 4..4, so
// the oscillator is 5000 MHz. With N1_HS 10 the range is 4..3, which is empty.
std::vector<OutputDivision> outputDivisions(Rational output1Hz, std::optional<Rational> output2Hz) {
  std::vector<OutputDivision> divisions;
  for (std::uint32_t n1 = kHighSpeedMax; n1 >= kHighSpeedMin; --n1) {
    const Rational perNc = output1Hz * Rational(n1);
    const auto lowest = std::max<Rational::Integer>(1, (Rational(kOscillatorMinHz) / perNc).ceil());
    const auto highest = std::min<Rational::Integer>(kLowSpeedMax, (Rational(kOscillatorMaxHz) / perNc).floor());
    for (auto nc1 = lowest; nc1 <= highest; ++nc1) {
      if (!validOutputDivider(static_cast<std::uint64_t>(nc1))) continue;
      const Rational oscillator = perNc * Rational(nc1);
      std::uint64_t nc2 = static_cast<std::uint64_t>(nc1);
      if (output2Hz) {
        // A second output takes its exact NC2_LS when that is a valid integer. Otherwise it takes
        // the nearest allowed divider, and the error this leaves is measured later in `measured`.
        const Rational exactNc2 = oscillator / (*output2Hz * Rational(n1));
        nc2 = exactNc2.isInteger() && validOutputDivider(static_cast<std::uint64_t>(exactNc2.numerator()))
                  ? static_cast<std::uint64_t>(exactNc2.numerator())
                  : nearestOutputDivider(exactNc2.toDouble());
      }
      divisions.push_back({n1, static_cast<std::uint32_t>(nc1), static_cast<std::uint32_t>(nc2), oscillator});
    }
  }
  return divisions;
}

// N2 split into N2_HS x N2_LS, the high-speed divider as large as it goes.
std::optional<std::pair<std::uint32_t, std::uint32_t>> splitFeedback(Rational::Integer n2) {
  // Tries the largest N2_HS first and returns the first one that divides N2 with an even, in-range
  // N2_LS. For example, 2600 is not divisible by 11 but gives 10 x 260.
  for (std::uint32_t hs = kHighSpeedMax; hs >= kHighSpeedMin; --hs) {
    if (n2 % hs != 0) continue;
    const Rational::Integer ls = n2 / hs;
    if (ls <= kLowSpeedMax && validFeedbackDivider(static_cast<std::uint64_t>(ls)))
      return std::pair{hs, static_cast<std::uint32_t>(ls)};
  }
  return std::nullopt;
}

// The smallest N31 (the fastest phase detector) whose N2 makes the
// oscillator exactly; nothing when none does.
std::optional<Dividers> exactFeedback(const OutputDivision& division, Rational inputHz) {
  // With the ratio reduced to p/q, N31 must be a multiple k x q and N2 is then k x p. `firstK` is
  // the smallest k that keeps f3 at or below 2 MHz. For 25 MHz in and 5000 MHz out, the ratio is
  // 200/1, so k starts at 13, giving N31 13 and N2 2600 = 10 x 260.
  const Rational ratio = division.oscillatorHz / inputHz;  // N2 / N31 in lowest terms
  const Rational::Integer p = ratio.numerator();
  const Rational::Integer q = ratio.denominator();
  const auto firstK = std::max<Rational::Integer>(1, (inputHz / Rational(kPhaseDetectorMaxHz * q)).ceil());
  for (Rational::Integer k = firstK; k * q <= kInputDividerMax; ++k) {
    const Rational::Integer n31 = k * q;
    // f3 only falls as k grows, so once it is below the minimum no later k can qualify.
    if (inputHz / Rational(n31) < Rational(kPhaseDetectorMinHz)) break;
    // 11 x 2^20 is the largest N2 that any split can hold, and k x p only grows from here.
    if (k * p > Rational::Integer{kHighSpeedMax} * kLowSpeedMax) break;
    const auto split = splitFeedback(k * p);
    if (!split) continue;
    return Dividers{division.n1, division.nc1, division.nc2, split->first, split->second,
                    static_cast<std::uint32_t>(n31), static_cast<std::uint32_t>(n31)};
  }
  return std::nullopt;
}

// The N31 and N2 whose ratio comes closest to the oscillator's, scanned in
// doubles; the caller measures the chosen plan exactly.
std::optional<Dividers> closestFeedback(const OutputDivision& division, Rational inputHz) {
  // N31 ranges over the values that keep f3 within its limits. For each N31 and N2_HS, N2_LS is
  // the nearest even value to the needed N2. The oscillator range is not checked here, because
  // `frequenciesOf` rejects out-of-range plans later.
  const double input = inputHz.toDouble();
  const double ratio = (division.oscillatorHz / inputHz).toDouble();
  const auto lowest = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(input / kPhaseDetectorMaxHz)));
  const auto highest =
      std::min<std::int64_t>(kInputDividerMax, static_cast<std::int64_t>(std::floor(input / kPhaseDetectorMinHz)));
  std::optional<Dividers> best;
  double bestError = INFINITY;
  for (std::int64_t n31 = lowest; n31 <= highest; ++n31) {
    const double n2 = ratio * static_cast<double>(n31);
    for (std::uint32_t hs = kHighSpeedMax; hs >= kHighSpeedMin; --hs) {
      const double ls = 2.0 * std::round(n2 / hs / 2.0);
      if (ls < 2 || ls > kLowSpeedMax) continue;
      const double error = std::fabs(hs * ls / static_cast<double>(n31) - ratio);
      // The strict comparison keeps the first of equal errors, which is the smaller N31 and then
      // the larger N2_HS.
      if (error < bestError) {
        bestError = error;
        best = Dividers{division.n1, division.nc1, division.nc2, hs, static_cast<std::uint32_t>(ls),
                        static_cast<std::uint32_t>(n31), static_cast<std::uint32_t>(n31)};
      }
    }
  }
  return best;
}

std::optional<Plan> measured(const Dividers& dividers, Rational inputHz, Rational output1Hz,
                             std::optional<Rational> output2Hz) {
  // With one output, NC2 equals NC1, so output 2 is measured against output 1's asked frequency.
  const auto frequencies = frequenciesOf(dividers, inputHz);
  if (!frequencies) return std::nullopt;
  Plan plan{dividers, *frequencies, relativeError(frequencies->output1Hz, output1Hz),
            relativeError(frequencies->output2Hz, output2Hz.value_or(output1Hz))};
  return plan;
}

double worstError(const Plan& plan) { return std::max(std::fabs(plan.output1Error), std::fabs(plan.output2Error)); }

}  // namespace

bool withinLimits(const Dividers& d) {
  return validHighSpeed(d.n1HighSpeed) && validHighSpeed(d.n2HighSpeed) && validOutputDivider(d.nc1LowSpeed) &&
         validOutputDivider(d.nc2LowSpeed) && validFeedbackDivider(d.n2LowSpeed) && d.n31 >= 1 &&
         d.n31 <= kInputDividerMax && d.n32 >= 1 && d.n32 <= kInputDividerMax;
}

// Computes f3, then the oscillator, then both outputs, each as an exact fraction.
std::optional<Frequencies> frequenciesOf(const Dividers& d, Rational inputHz) {
  if (!withinLimits(d)) return std::nullopt;
  Frequencies f;
  f.inputHz = inputHz;
  f.phaseDetectorHz = inputHz / Rational(d.n31);
  f.oscillatorHz = f.phaseDetectorHz * Rational(Rational::Integer{d.n2HighSpeed} * d.n2LowSpeed);
  f.output1Hz = f.oscillatorHz / Rational(Rational::Integer{d.n1HighSpeed} * d.nc1LowSpeed);
  f.output2Hz = f.oscillatorHz / Rational(Rational::Integer{d.n1HighSpeed} * d.nc2LowSpeed);
  const bool detectorInRange =
      f.phaseDetectorHz >= Rational(kPhaseDetectorMinHz) && f.phaseDetectorHz <= Rational(kPhaseDetectorMaxHz);
  const bool oscillatorInRange =
      f.oscillatorHz >= Rational(kOscillatorMinHz) && f.oscillatorHz <= Rational(kOscillatorMaxHz);
  if (!detectorInRange || !oscillatorInRange) return std::nullopt;
  return f;
}

std::optional<Plan> plan(Rational inputHz, Rational output1Hz, std::optional<Rational> output2Hz) {
  // Every candidate's error divides by an asked output, so zero or negative outputs are refused
  // here.
  if (inputHz < Rational(kInputMinHz) || inputHz > Rational(kInputMaxHz)) return std::nullopt;
  if (output1Hz <= Rational(0) || (output2Hz && *output2Hz <= Rational(0))) return std::nullopt;
  const std::vector<OutputDivision> divisions = outputDivisions(output1Hz, output2Hz);

  std::optional<Plan> best;
  auto consider = [&](const std::optional<Dividers>& dividers) {
    if (!dividers) return;
    const auto candidate = measured(*dividers, inputHz, output1Hz, output2Hz);
    if (!candidate) return;
    // Ties on the worst error go to the smaller N31, which means the faster phase detector.
    const bool better = !best || worstError(*candidate) < worstError(*best) ||
                        (worstError(*candidate) == worstError(*best) && candidate->dividers.n31 < best->dividers.n31);
    if (better) best = candidate;
  };
  for (const OutputDivision& division : divisions) consider(exactFeedback(division, inputHz));
  // An exact plan cannot be beaten, so the closest-feedback scans are skipped.
  if (best && best->exact()) return best;

  // No exact plan: the closest, searched from the division nearest the
  // middle of the oscillator's range for each N1_HS (and, for two outputs,
  // the one whose NC2_LS comes closest), which keeps the search to a few
  // scans of N31.
  const Rational middle = (Rational(kOscillatorMinHz) + Rational(kOscillatorMaxHz)) / Rational(2);
  for (std::uint32_t n1 = kHighSpeedMin; n1 <= kHighSpeedMax; ++n1) {
    const OutputDivision* central = nullptr;
    const OutputDivision* closestSecond = nullptr;
    double centralDistance = INFINITY;
    double secondError = INFINITY;
    for (const OutputDivision& division : divisions) {
      if (division.n1 != n1) continue;
      // The middle of the window is (4.85 + 5.67) / 2 = 5.26 GHz.
      const double distance = std::fabs((division.oscillatorHz - middle).toDouble());
      if (distance < centralDistance) centralDistance = distance, central = &division;
      // With one output every error is 0, so `closestSecond` stays on the first division for this
      // N1_HS.
      const double error =
          output2Hz ? std::fabs(relativeError(division.oscillatorHz / Rational(Rational::Integer{n1} * division.nc2),
                                              *output2Hz))
                    : 0.0;
      if (error < secondError) secondError = error, closestSecond = &division;
    }
    if (central) consider(closestFeedback(*central, inputHz));
    // Skipping the case where both choices are the same division avoids a second identical scan of
    // N31.
    if (closestSecond && closestSecond != central) consider(closestFeedback(*closestSecond, inputHz));
  }
  return best;
}

// Fields sharing register 40 (N2_HS in bits 7:5, N2_LS bits 19:16 in bits 3:0) have disjoint
// masks, so their write order does not matter. N31 and N32 are stored less 1. For example, N1_HS
// 10 is written as 6 and NC1_LS 4 as 3.
std::vector<clockfile::ClockPair> registerPairs(const Dividers& d) {
  RegisterImage image;
  for (const PlanRegister& r : kPlanRegisters) image[r.reg] = r.baseValue;
  writeField(image, kN1HighSpeed, d.n1HighSpeed - kHighSpeedOffset);
  writeField(image, kNc1LowSpeed, d.nc1LowSpeed - kLowSpeedOffset);
  writeField(image, kNc2LowSpeed, d.nc2LowSpeed - kLowSpeedOffset);
  writeField(image, kN2LowSpeed, d.n2LowSpeed - kLowSpeedOffset);
  writeField(image, kN2HighSpeed, d.n2HighSpeed - kHighSpeedOffset);
  writeField(image, kN31, d.n31 - kLowSpeedOffset);
  writeField(image, kN32, d.n32 - kLowSpeedOffset);
  std::vector<clockfile::ClockPair> pairs;
  pairs.reserve(kPlanRegisters.size());
  // The pairs follow the `kPlanRegisters` order, so the calibration start stays last.
  for (const PlanRegister& r : kPlanRegisters) pairs.push_back({r.reg, image[r.reg]});
  return pairs;
}

std::optional<Dividers> dividersOf(const std::vector<clockfile::ClockPair>& pairs) {
  RegisterImage image;
  for (const clockfile::ClockPair& pair : pairs) {
    // Register numbers above 0xFF are dropped and only the low byte of each value is kept. A later
    // pair for the same register overwrites an earlier one.
    if (pair.reg <= 0xFF) image[static_cast<std::uint8_t>(pair.reg)] = static_cast<std::uint8_t>(pair.value & 0xFF);
  }
  // N2_HS is not listed because it lives in register 40, which the N2_LS check already requires.
  for (const Field field : {kN1HighSpeed, kNc1LowSpeed, kNc2LowSpeed, kN2LowSpeed, kN31, kN32}) {
    for (unsigned i = 0; i < fieldRegisters(field); ++i) {
      if (!image.contains(static_cast<std::uint8_t>(field.firstRegister + i))) return std::nullopt;
    }
  }
  // The result is not checked against the chip's limits; `withinLimits` or `frequenciesOf` can
  // check it afterwards.
  return Dividers{readField(image, kN1HighSpeed) + kHighSpeedOffset, readField(image, kNc1LowSpeed) + kLowSpeedOffset,
                  readField(image, kNc2LowSpeed) + kLowSpeedOffset,  readField(image, kN2HighSpeed) + kHighSpeedOffset,
                  readField(image, kN2LowSpeed) + kLowSpeedOffset,   readField(image, kN31) + kLowSpeedOffset,
                  readField(image, kN32) + kLowSpeedOffset};
}

}  // namespace kxbert::si5326
