// The forward-error-correction decoder behind a detector: RS(544,514) over
// 10-bit symbols, which corrects up to 15 symbol errors in a codeword of
// 5440 bits. With independent bit errors at ratio p a symbol is wrong with
// ps = 1 - (1 - p)^10 and a codeword holds k ~ Binomial(544, ps) wrong
// symbols: corrected when 1 <= k <= 15, uncorrectable when k > 15.
#pragma once

#include <cstdint>

namespace kxsim {

inline constexpr std::uint64_t kFecCodewordBits = 5440;
inline constexpr int kFecCodewordSymbols = 544;
inline constexpr int kFecSymbolBits = 10;
inline constexpr int kFecCorrectableSymbols = 15;

struct FecCodewordRatios {
  double corrected = 0;
  double uncorrectable = 0;
};

FecCodewordRatios fecCodewordRatios(double bitErrorRatio);

}  // namespace kxsim
