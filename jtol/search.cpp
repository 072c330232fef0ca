/*
 * Bisects the SJ code against a probe callback, bounds the probes a search can need, judges
 * running error counts, and splits an instant dwell into equal gates.
 */
#include "search.h"

#include <algorithm>
#include <cmath>

namespace kxbert::jtol {
namespace {

constexpr double kBitsPerGateUnit = 25000.0;

}  // namespace

SearchResult searchTolerance(int maxCode, const std::function<Verdict(int code)>& probe) {
  SearchResult result;
  const auto tried = [&](int code) {
    ++result.probes;
    return probe(code);
  };
  const Verdict atTop = tried(maxCode);
  // A stop leaves kind Stopped and code 0, with the probes spent so far counted.
  if (atTop == Verdict::Stopped) return result;
  if (atTop == Verdict::Pass) {
    result.kind = SearchResult::Kind::BeyondRange;
    result.code = maxCode;
    return result;
  }
  int passing = 0;
  // Code 0 counts as passing without a probe and maxCode just failed; for 4095 the gap reaches
  // neighbours in twelve probes.
  int failing = maxCode;
  while (failing - passing > 1) {
    const int middle = passing + (failing - passing) / 2;
    const Verdict verdict = tried(middle);
    if (verdict == Verdict::Stopped) return result;
    (verdict == Verdict::Pass ? passing : failing) = middle;
  }
  result.kind = SearchResult::Kind::Tolerance;
  result.code = passing;
  return result;
}

int searchProbesAtMost(int maxCode) {
  int probes = 1;
  // The top probe plus one per halving: 4095 gives spans 4095, 2048, …, 2, so 13.
  for (int span = maxCode; span > 1; span = (span + 1) / 2) ++probes;
  return probes;
}

DwellJudge::State DwellJudge::judge(double bitsCounted, std::uint64_t errorsCounted) const {
  if (errorsCounted > allowedErrors_) return State::Failed;
  if (bitsCounted >= bitsNeeded_) return State::Passed;
  return State::Counting;
}

std::vector<std::uint32_t> instantGates(double bits, std::uint32_t maxGate, unsigned chunks) {
  if (!(bits > 0) || maxGate == 0) return {};
  const double units = std::ceil(bits / kBitsPerGateUnit);
  // Parts are at least chunks, enough to keep each gate within maxGate, and at most the units: 1e9
  // bits is 40000 units, which with maxGate 1000 and 4 chunks gives 40 gates of 1000.
  const double parts = std::clamp(std::max<double>(chunks, std::ceil(units / maxGate)), 1.0, units);
  const auto gate = static_cast<std::uint32_t>(std::ceil(units / parts));
  return std::vector<std::uint32_t>(static_cast<std::size_t>(parts), gate);
}

}  // namespace kxbert::jtol
