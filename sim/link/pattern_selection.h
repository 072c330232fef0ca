// What a pattern generator sends and what an error detector expects: the
// board's pattern code, its two options, the polarity and the user words.
#pragma once

#include <array>
#include <cstdint>

namespace kxsim {

// Codes 0 to 4 are the built-in PRBS patterns (PRBS7, 9, 11, 15, 23); code 5
// and up send the user words, as the host's pattern restore takes code 5.
inline constexpr std::uint16_t kFirstUserPatternCode = 5;

struct PatternSelection {
  std::uint16_t code = 0;
  std::uint16_t option1 = 0;
  std::uint16_t option2 = 0;
  bool inverted = false;
  // The user-word ports A, B and C, each holding its last four chunks.
  std::array<std::uint64_t, 3> userWords{};
};

bool sendsUserWords(std::uint16_t code);

// Whether a detector expecting `expected` can synchronise to `sent`. An
// inverted stream never matches: every bit would be an error.
bool detectorMatches(const PatternSelection& sent, const PatternSelection& expected);

}  // namespace kxsim
