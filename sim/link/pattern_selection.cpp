/*
 * Decides which pattern codes carry user words and whether a detector's expectation matches what a
 * generator sends.
 */
#include "link/pattern_selection.h"

namespace kxsim {

bool sendsUserWords(std::uint16_t code) { return code >= kFirstUserPatternCode; }

bool detectorMatches(const PatternSelection& sent, const PatternSelection& expected) {
  if (sent.code != expected.code || sent.option1 != expected.option1 || sent.option2 != expected.option2) return false;
  if (sent.inverted != expected.inverted) return false;
  // User words are compared only for codes that send them.
  return !sendsUserWords(sent.code) || sent.userWords == expected.userWords;
}

}  // namespace kxsim
