#include "link/fec.h"

#include <cmath>

namespace kxsim {

FecCodewordRatios fecCodewordRatios(double bitErrorRatio) {
  if (!(bitErrorRatio > 0)) return {};
  const double symbolRatio = -std::expm1(kFecSymbolBits * std::log1p(-std::fmin(bitErrorRatio, 1.0)));
  if (symbolRatio >= 1) return {.corrected = 0, .uncorrectable = 1};
  const int n = kFecCodewordSymbols;
  const double logP = std::log(symbolRatio);
  const double logQ = std::log1p(-symbolRatio);
  // Summed term by term in logs: the tail is far below the rounding error
  // of 1 minus the head when the link is good.
  FecCodewordRatios ratios;
  for (int k = 1; k <= n; ++k) {
    const double logChoose = std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
    const double term = std::exp(logChoose + k * logP + (n - k) * logQ);
    (k <= kFecCorrectableSymbols ? ratios.corrected : ratios.uncorrectable) += term;
  }
  return ratios;
}

}  // namespace kxsim
