// The likelihood fit of a bathtub's counts against the Q-scale line fit, on
// the same 129-point scan of an emulated link (RJ 2 ps, DJ 10 ps, 10 Gb/s,
// counts drawn binomially over 1.6e10 bits a point), and on a 64-point one.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "analysis/bathtub_likelihood.h"
#include "analysis/q_scale_fit.h"
#include "link/jitter_truth.h"

namespace {

using kxbert::analysis::CountedPoint;

std::vector<CountedPoint> scanOf(unsigned steps, double bitsPerPoint) {
  const auto eye = kxsim::eyeOfLink({.rjPs = 2.0, .djPs = 10.0}, 10.0);
  std::mt19937_64 random(1);
  std::vector<CountedPoint> points;
  for (unsigned i = 0; i < steps; ++i) {
    std::binomial_distribution<long long> errors(static_cast<long long>(bitsPerPoint), eye.ber(double(i) / steps, 0));
    points.push_back({i * eye.unitIntervalPs / steps, double(errors(random)), bitsPerPoint, false});
  }
  return points;
}

void likelihoodFit(benchmark::State& state) {
  const auto points = scanOf(static_cast<unsigned>(state.range(0)), 1.6e10);
  for (auto _ : state) {
    auto fit = kxbert::analysis::fitBathtub(points, {.unitIntervalPs = 100});
    benchmark::DoNotOptimize(fit);
  }
}
BENCHMARK(likelihoodFit)->Arg(129)->Arg(64)->Unit(benchmark::kMillisecond);

void qScaleFit(benchmark::State& state) {
  const auto points = scanOf(static_cast<unsigned>(state.range(0)), 1.6e10);
  std::vector<double> position, ber;
  for (const auto& p : points) {
    position.push_back(p.positionPs);
    ber.push_back(p.errors / p.bits);
  }
  for (auto _ : state) {
    auto fit = kxbert::analysis::QScaleFit().fit(position, ber, 100);
    benchmark::DoNotOptimize(fit);
  }
}
BENCHMARK(qScaleFit)->Arg(129)->Arg(64)->Unit(benchmark::kMillisecond);

void decompositionTest(benchmark::State& state) {
  const auto points = scanOf(129, 1.6e10);
  for (auto _ : state) {
    auto test = kxbert::analysis::testDecomposition(points, 2.1, 9.0, {.unitIntervalPs = 100});
    benchmark::DoNotOptimize(test);
  }
}
BENCHMARK(decompositionTest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
