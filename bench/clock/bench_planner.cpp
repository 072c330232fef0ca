// Plans per second of the Si5346 planner, against baselines measured in the
// same run: the same search done in binary doubles, and single decimal128
// multiplications. The closing lines give the planner's cost as ratios, which
// mean more than the raw rate on a shared machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "clock/decimal.h"
#include "clock/si5346_planner.h"

namespace {

// Only const values go to DoNotOptimize: with GCC 12 and the installed
// benchmark library its read-write form corrupted doubles here.

// Pattern clocks of line rates from 1 to 32 Gb/s, rate x 1000 / D.
std::vector<double> patternClocksMHz() {
  std::vector<double> clocks;
  for (double rate = 1.0; rate < 32.0; rate += 0.37) {
    const double divisor = rate < 3 ? 16 : rate <= 5 ? 32 : rate <= 15 ? 64 : 100;
    clocks.push_back(rate * 1000 / divisor);
  }
  return clocks;
}

void BM_PlanFrequencies(benchmark::State& state) {
  const std::vector<double> clocks = patternClocksMHz();
  kxbert::Si5346Planner planner;
  std::size_t next = 0;
  for (auto _ : state) {
    double finBert = 50, foutBert = clocks[next], finDso = 50, foutDso = clocks[next];
    const bool planned = planner.PlanFrequencies(&finBert, &foutBert, &finDso, &foutDso, 0);
    benchmark::DoNotOptimize(planned);
    benchmark::DoNotOptimize(planner.registerValues().data());
    next = (next + 1) % clocks.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PlanFrequencies);

// The planner's search and divider arithmetic for both PLLs in doubles, with
// no register plan: what the plan would cost without exact arithmetic.
double doublePll(double fin, double p, double fout, double dcoMin, double dcoMax) {
  const double fpfd = fin / p;
  double r = 2;
  while (r * fout < dcoMin) r += 2;
  if (r * fout >= dcoMax) return 0;
  const double fdco = r * fout;
  const double mRatio = fdco / fpfd;
  const double nNumerator = std::floor(14200 / fdco * 2684354560.0);
  benchmark::DoNotOptimize(nNumerator);
  const double mNumerator = std::floor(mRatio * 2147483648.0);
  return fpfd * mNumerator / (2147483648.0 * r);
}

void BM_DoublePlanBaseline(benchmark::State& state) {
  const std::vector<double> clocks = patternClocksMHz();
  std::size_t next = 0;
  for (auto _ : state) {
    const double fout = clocks[next];
    const double a = doublePll(50, 25, fout, 710, 1421);
    const double b = doublePll(50, 26, fout, 710, 1420);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    next = (next + 1) % clocks.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DoublePlanBaseline);

void BM_DecimalMultiplyBaseline(benchmark::State& state) {
  const kxbert::Decimal a(937.5);
  const kxbert::Decimal b(*kxbert::Decimal::fromText("1.923076923076923076923076923076923"));
  for (auto _ : state) {
    const kxbert::Decimal product = a * b;
    benchmark::DoNotOptimize(product);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecimalMultiplyBaseline);

// Prints the usual table, then the planner's rate as multiples of each
// baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) rates_[run.benchmark_name()] = items->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double plans = rates_["BM_PlanFrequencies"];
    const double doublePlans = rates_["BM_DoublePlanBaseline"];
    const double multiplies = rates_["BM_DecimalMultiplyBaseline"];
    if (plans <= 0 || doublePlans <= 0 || multiplies <= 0) return;
    std::printf("\nplans per second: %.0f\n", plans);
    std::printf("a plan costs %.0f plans in doubles (no register list)\n", doublePlans / plans);
    std::printf("a plan costs %.0f decimal128 multiplications\n", multiplies / plans);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
