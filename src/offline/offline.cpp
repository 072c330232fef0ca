// The offline helpers over the library's own planners, clock files and fits.
#include <kxbert/offline.h>

#include "analysis/q_scale_fit.h"
#include "clock/clock_file.h"
#include "clock/si5326_planner.h"
#include "clock/si5346_planner.h"
#include "core/rate_values.h"
#include "platform/filesystem.h"

namespace kxbert::offline {
namespace {

// Copies the clock-file pairs into the public ClockPair type field by field, keeping their order.
std::vector<ClockPair> pairsOf(const std::vector<clockfile::ClockPair>& pairs) {
  std::vector<ClockPair> out;
  out.reserve(pairs.size());
  for (const auto& pair : pairs) out.push_back({pair.reg, pair.value});
  return out;
}

// Pairs a rational's exact text with its double approximation, so a caller gets both forms of the
// same value.
ExactFigure figureOf(Rational value) { return {value.text(), value.toDouble()}; }

// Divides in exact rationals before any rounding, so 155520000 Hz becomes exactly 155.52 before
// its double is taken.
ExactFigure megahertz(Rational hz) { return figureOf(hz / Rational(1'000'000)); }

}  // namespace

std::string clockFileName(const std::string& directory, double lineRateGbps) {
  return clockfile::fileName(directory, lineRateGbps);
}

std::string clockFileName(const std::string& directory, double rateAGbps, double rateBGbps) {
  return clockfile::fileName(directory, rateAGbps, rateBGbps);
}

std::optional<double> patternClockDivider(double lineRateGbps, bool revisionOne) {
  return clockfile::patternClockDivider(lineRateGbps, revisionOne);
}

// Converts the public pairs back to the clock-file type in the same order; the result is the
// writer's own.
bool writeGeneratedClockFile(const std::string& path, const std::vector<ClockPair>& pairs) {
  std::vector<clockfile::ClockPair> filePairs;
  filePairs.reserve(pairs.size());
  for (const auto& pair : pairs) filePairs.push_back({pair.reg, pair.value});
  return clockfile::writeGenerated(path, filePairs);
}

// PlanFrequencies receives the four frequencies by pointer, and the plan reports the output values
// read after the call, so whatever it leaves there is what the caller sees.
std::optional<Si5346Plan> planSi5346(double pllAInMHz, double pllAOutMHz, double pllBInMHz, double pllBOutMHz) {
  Si5346Planner planner;
  if (!planner.PlanFrequencies(&pllAInMHz, &pllAOutMHz, &pllBInMHz, &pllBOutMHz, 0)) return std::nullopt;
  Si5346Plan plan{pllAOutMHz, pllBOutMHz, {}};
  const auto& numbers = planner.registerNumbers();
  const auto& values = planner.registerValues();
  plan.pairs.reserve(numbers.size());
  // Pairs numbers with values by index; if the two lists differ in length, the extra entries of
  // the longer one are dropped.
  for (std::size_t i = 0; i < numbers.size() && i < values.size(); ++i) plan.pairs.push_back({numbers[i], values[i]});
  return plan;
}

// Checks run in a fixed order (reference, ratio, rates, dividers), and the first failure sets its
// refusal and returns with no plan.
Si5326Outcome planSi5326(double referenceMHz, double ratio, double rateAGbps, std::optional<double> rateBGbps) {
  Si5326Outcome outcome;
  // The reference becomes exact Hz to 3 decimals and the ratio exact to 6; an empty fromDecimal
  // result counts as a refusal below.
  const auto reference = Rational::fromDecimal(referenceMHz * 1e6, 3);
  const auto exactRatio = Rational::fromDecimal(ratio, 6);
  // Written as a negated range test, so a NaN reference also fails and is refused.
  if (!reference || !(referenceMHz >= 0.002 && referenceMHz <= 710)) {
    outcome.refusal = Si5326Refusal::reference;
    return outcome;
  }
  if (!exactRatio || !(ratio > 0 && ratio <= 1000)) {
    outcome.refusal = Si5326Refusal::ratio;
    return outcome;
  }
  const auto rateA = Rational::fromDecimal(rateAGbps * 1e9, 3);
  // Without a rate B, rate A stands in only so the check below passes; output B reaches the
  // planner only when rateBGbps is given.
  const auto rateB = Rational::fromDecimal(rateBGbps.value_or(rateAGbps) * 1e9, 3);
  if (!rateA || !rateB || *rateA <= Rational(0) || *rateB <= Rational(0)) {
    outcome.refusal = Si5326Refusal::notARate;
    return outcome;
  }
  // Each output is its line rate over the ratio; for example, 10 Gb/s at ratio 64 asks for 156.25
  // MHz.
  const Rational outputA = *rateA / *exactRatio;
  const Rational outputB = *rateB / *exactRatio;
  // Set before planning, so a noDividers refusal still shows what was asked.
  outcome.askedOutput1MHz = (outputA / Rational(1'000'000)).toDouble();
  const auto plan = si5326::plan(*reference, outputA, rateBGbps ? std::optional(outputB) : std::nullopt);
  if (!plan) {
    outcome.refusal = Si5326Refusal::noDividers;
    return outcome;
  }
  const si5326::Dividers& d = plan->dividers;
  const si5326::Frequencies& f = plan->frequencies;
  // As the outputs' line rates were always computed: output x ratio, then to Gb/s.
  const auto rateOf = [&](Rational hz) { return figureOf(hz * *exactRatio / Rational(1'000'000'000)); };
  // Dividers and frequencies are copied out of the planner result, and the register pairs are
  // derived from those same dividers.
  outcome.plan = Si5326Plan{
      .dividers = {d.n1HighSpeed, d.nc1LowSpeed, d.nc2LowSpeed, d.n2HighSpeed, d.n2LowSpeed, d.n31, d.n32},
      .pairs = pairsOf(si5326::registerPairs(d)),
      .inputMHz = megahertz(f.inputHz),
      .phaseDetectorMHz = megahertz(f.phaseDetectorHz),
      .oscillatorMHz = megahertz(f.oscillatorHz),
      .output1MHz = megahertz(f.output1Hz),
      .output2MHz = megahertz(f.output2Hz),
      .output1RateGbps = rateOf(f.output1Hz),
      .output2RateGbps = rateOf(f.output2Hz),
      .output1Error = plan->output1Error,
      .output2Error = plan->output2Error};
  return outcome;
}

std::optional<QScaleFigures> qScaleFit(std::span<const double> positionPs, std::span<const double> ber,
                                       double unitIntervalPs, double targetBer) {
  // A failed fit gives no figures at all.
  const auto fit = analysis::QScaleFit().fit(positionPs, ber, unitIntervalPs);
  if (!fit) return std::nullopt;
  // Random and deterministic jitter come straight from the fit; total jitter and eye width are
  // evaluated at the caller's target BER.
  return QScaleFigures{fit->rjPs, fit->djPs, fit->totalJitterPs(targetBer), fit->eyeWidthPs(targetBer)};
}

std::uint16_t rateMbps(double lineRateGbps) { return kxbert::rateMbps(lineRateGbps); }

// Forwards to the platform layer, which has a POSIX and a Win32 build of the same functions.
bool isDirectory(const std::string& path) { return platform::isDirectory(path); }

bool createDirectory(const std::string& path) { return platform::createDirectory(path); }

}  // namespace kxbert::offline
