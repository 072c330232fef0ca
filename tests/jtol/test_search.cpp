// The search for the largest tolerated code, the dwell's early exit, the
// frequencies a run visits and the verdicts against the template.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "frequency_plan.h"
#include "margins.h"
#include "search.h"
#include "templates.h"

namespace {

using namespace kxbert::jtol;

// This is the largest SJ code, 2^12 - 1.
constexpr int kLargestCode = 4095;

// A link that tolerates every code up to `tolerated`, and the codes tried.
struct ThresholdLink {
  int tolerated;
  // Every probed code is recorded in call order, so the tests can check which code came first and
  // that none repeats.
  std::vector<int> tried;
  Verdict operator()(int code) {
    tried.push_back(code);
    // Every code at or below the threshold passes, so the correct answer of the search is known
    // exactly.
    return code <= tolerated ? Verdict::Pass : Verdict::Fail;
  }
};

TEST(Search, FindsTheLargestToleratedCodeWithinItsProbes) {
  const struct {
    int tolerated;
    SearchResult::Kind kind;
    int code;
  } cases[] = {
      {0, SearchResult::Kind::Tolerance, 0},          {1, SearchResult::Kind::Tolerance, 1},
      {2047, SearchResult::Kind::Tolerance, 2047},    {2048, SearchResult::Kind::Tolerance, 2048},
      {3333, SearchResult::Kind::Tolerance, 3333},    {4094, SearchResult::Kind::Tolerance, 4094},
      {4095, SearchResult::Kind::BeyondRange, 4095},
  };
  // A link that tolerates even the top code outlasts the stressor. That case is reported as
  // BeyondRange with the top code, not as a tolerance.
  for (const auto& c : cases) {
    ThresholdLink link{c.tolerated, {}};
    // std::ref lets the search call this very link, so the codes it records stay visible here.
    const SearchResult result = searchTolerance(kLargestCode, std::ref(link));
    EXPECT_EQ(result.kind, c.kind) << c.tolerated;
    EXPECT_EQ(result.code, c.code) << c.tolerated;
    EXPECT_EQ(result.probes, static_cast<int>(link.tried.size()));
    EXPECT_LE(result.probes, searchProbesAtMost(kLargestCode));
    EXPECT_EQ(link.tried.front(), kLargestCode) << "the top of the range first";
    // No code is tried twice and code 0 (no SJ) never: the run checks it once.
    EXPECT_EQ(std::set<int>(link.tried.begin(), link.tried.end()).size(), link.tried.size());
    EXPECT_EQ(std::count(link.tried.begin(), link.tried.end(), 0), 0);
  }
  // The bound is 13 probes for the full 4095-code range and one probe for a range of a single
  // code.
  EXPECT_EQ(searchProbesAtMost(kLargestCode), 13);
  EXPECT_EQ(searchProbesAtMost(1), 1);
}

TEST(Search, AStopEndsItAtOnceWithoutAFigure) {
  int calls = 0;
  // The third probe reports a stop. The search must return Stopped right away and make no fourth
  // call.
  const SearchResult result = searchTolerance(kLargestCode, [&](int) {
    return ++calls == 3 ? Verdict::Stopped : Verdict::Fail;
  });
  EXPECT_EQ(result.kind, SearchResult::Kind::Stopped);
  EXPECT_EQ(calls, 3);
}

TEST(Dwell, FailsAsSoonAsTheErrorsExceedTheAllowanceAndPassesOnlyAfterEveryBit) {
  // The dwell is 3e6 bits with one error allowed.
  const DwellJudge judge(3e6, 1);
  const struct {
    double bits;
    std::uint64_t errors;
    DwellJudge::State state;
  } cases[] = {
      {1e3, 0, DwellJudge::State::Counting}, {1e3, 1, DwellJudge::State::Counting},
      {1e3, 2, DwellJudge::State::Failed},   {2.9e6, 1, DwellJudge::State::Counting},
      {3e6, 1, DwellJudge::State::Passed},   {3e6, 2, DwellJudge::State::Failed},
      {5e6, 0, DwellJudge::State::Passed},
  };
  // Two errors fail at any bit count, even 1e3. A pass needs the full 3e6 bits with at most one
  // error, so 2.9e6 bits with one error is still Counting.
  for (const auto& c : cases) EXPECT_EQ(judge.judge(c.bits, c.errors), c.state) << c.bits << " " << c.errors;
}

TEST(Dwell, InstantGatesCoverTheDwellInPartsNoneAboveTheLargestGate) {
  const struct {
    double bits;
    std::uint32_t maxGate;
    unsigned chunks;
    std::vector<std::uint32_t> gates;
  } cases[] = {
      {2995733, 171798, 4, {30, 30, 30, 30}},   // 120 units of 25,000 bits
      {25000, 171798, 4, {1}},                  // one unit cannot be split
      {60000, 171798, 4, {1, 1, 1}},            // three units in three parts
      {1e10, 171798, 4, std::vector<std::uint32_t>(4, 100000)},
      {1e10, 50000, 4, std::vector<std::uint32_t>(8, 50000)},
      {0, 171798, 4, {}},
  };
  for (const auto& c : cases) {
    // The dwell becomes whole 25,000-bit units split into equal gates, with more gates when a gate
    // would exceed maxGate. For example, 1e10 bits is 400,000 units: four gates of 100,000, or
    // eight of 50,000 when the cap is 50,000.
    const auto gates = instantGates(c.bits, c.maxGate, c.chunks);
    EXPECT_EQ(gates, c.gates) << c.bits;
    double covered = 0;
    // Together the gates must cover the whole dwell. For example, 4 x 30 x 25,000 = 3,000,000
    // bits, which covers 2,995,733.
    for (const auto g : gates) covered += g * 25000.0;
    EXPECT_GE(covered, c.bits);
  }
}

TEST(FrequencyPlan, BreakpointsAndPointsADecadeInsideThePmRange) {
  std::string error;
  // The built-in cei template is scaled to 25.78125 Gbaud. Its breakpoints are that baud rate
  // divided by fixed divisors.
  const auto cei = parseTemplate(builtInTemplateText(), "cei", 25.78125, &error);
  ASSERT_TRUE(cei.has_value()) << error;
  // The plan uses five points a decade, within a PM range of 1 Hz to 100 MHz.
  const auto plan = frequencyPlan(*cei, 5, {1.0, 100e6});
  ASSERT_FALSE(plan.empty());
  // The first frequency is 25.78125e9 / 664000, about 38,827 Hz, rounded to whole Hz.
  EXPECT_EQ(plan.front(), std::round(25.78125e9 / 664000)) << "from the template's first breakpoint";
  EXPECT_EQ(plan.back(), 100e6) << "to the top of the PM range";
  EXPECT_NE(std::find(plan.begin(), plan.end(), std::round(25.78125e9 / 6640)), plan.end());
  for (std::size_t i = 1; i < plan.size(); ++i) {
    EXPECT_GT(plan[i], plan[i - 1] * 1.01) << "rising, nothing within 1 %";
    // 10^0.2 is the step of five points a decade. The extra 1.1 % leaves room for rounding to
    // whole Hz.
    EXPECT_LE(plan[i], plan[i - 1] * std::pow(10.0, 0.2) * 1.011) << "at least 5 a decade";
    EXPECT_EQ(plan[i], std::round(plan[i])) << "whole Hz";
  }
  EXPECT_NE(std::find(plan.begin(), plan.end(), 1e6), plan.end()) << "the decade grid";
  // 158489 is 10^5.2 rounded to whole Hz, a grid point between 10^5 and 10^6.
  EXPECT_NE(std::find(plan.begin(), plan.end(), 158489), plan.end());

  EXPECT_TRUE(frequencyPlan(*cei, 5, {1.0, 1e3}).empty()) << "the template starts above the range";
  // Asking for zero points a decade gives an empty plan.
  EXPECT_TRUE(frequencyPlan(*cei, 0, {1.0, 1e8}).empty());
}

TEST(Margins, EachPointAgainstTheTemplateAndTheRun) {
  // The helper fixes the frequency, code and picoseconds, so each case varies only the tolerance,
  // the range flag and the template.
  const auto point = [](double toleranceUi, bool beyond, double templateUi) {
    return JtolPoint{.frequencyHz = 1e6, .code = 0, .beyondRange = beyond, .tolerancePs = 0,
                     .toleranceUi = toleranceUi, .templateUi = templateUi};
  };
  // The margin is tolerance over template; for example, 0.3 / 0.1 = 3. A beyond-range point passes
  // if it already exceeds the template, and otherwise it is NotJudged: 1.0 / 5 gives margin 0.2
  // but no failure.
  const struct {
    JtolPoint p;
    PointVerdict verdict;
    double margin;
  } cases[] = {
      {point(0.3, false, 0.1), PointVerdict::Pass, 3},
      {point(0.1, false, 0.1), PointVerdict::Pass, 1},
      {point(0.09, false, 0.1), PointVerdict::Fail, 0.9},
      {point(0, false, 0.1), PointVerdict::Fail, 0},
      {point(1.0, true, 0.5), PointVerdict::Pass, 2},
      {point(1.0, true, 5), PointVerdict::NotJudged, 0.2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdictOf(c.p), c.verdict) << c.p.toleranceUi << " / " << c.p.templateUi;
    EXPECT_NEAR(marginOf(c.p), c.margin, 1e-12);
  }
  // A run passes when no point fails and at least one was measured.
  EXPECT_TRUE(runPasses({cases[0].p, cases[4].p, cases[5].p})) << "a point it cannot judge fails nothing";
  EXPECT_FALSE(runPasses({cases[0].p, cases[2].p}));
  EXPECT_FALSE(runPasses({})) << "nothing measured passes nothing";
}

}  // namespace
