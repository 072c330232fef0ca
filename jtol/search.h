// The search for the largest SJ amplitude code a link tolerates at one
// frequency, and the dwell that judges one code.
//
// Bisection on the code: the link tolerates code 0 (no SJ; checked once a
// run) and the search first tries the stressor's largest code, so a link
// that tolerates it is "beyond the stressor's range" after one dwell. Then
// it halves [passing, failing) until they are neighbours: 12 dwells for
// 4096 codes. Only a passing code costs a whole dwell; a failing one stops
// as soon as its errors exceed what the target allows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kxbert::jtol {

enum class Verdict { Pass, Fail, Stopped };

struct SearchResult {
  enum class Kind { Tolerance, BeyondRange, Stopped };
  Kind kind = Kind::Stopped;
  int code = 0;    // the largest code that passed (Tolerance), maxCode when beyond
  int probes = 0;  // dwells spent
};

// Codes 0 .. maxCode; `probe` sets a code, lets it settle, and judges it.
SearchResult searchTolerance(int maxCode, const std::function<Verdict(int code)>& probe);

// How many probes a search of codes 0 .. maxCode takes at most.
int searchProbesAtMost(int maxCode);

// Judges counts as they arrive: failed once the errors exceed the allowed
// number (whatever has been counted), passed once enough bits were counted
// without that, counting otherwise.
class DwellJudge {
 public:
  enum class State { Counting, Passed, Failed };
  DwellJudge(double bitsNeeded, std::uint64_t allowedErrors)
      : bitsNeeded_(bitsNeeded), allowedErrors_(allowedErrors) {}

  State judge(double bitsCounted, std::uint64_t errorsCounted) const;
  double bitsNeeded() const { return bitsNeeded_; }

 private:
  double bitsNeeded_;
  std::uint64_t allowedErrors_;
};

// The instant measurements a dwell of `bits` takes: gates (units of 25,000
// bits, each at most maxGate) in up to `chunks` equal parts, so a failing code
// stops after the first part that shows too many errors. Empty for no bits.
std::vector<std::uint32_t> instantGates(double bits, std::uint32_t maxGate, unsigned chunks);

}  // namespace kxbert::jtol
