/*
 * Turns a pattern text into the 16-bit data words of the retimer's pattern memory. digitValue
 * reads one digit per format, digitShift places digit k inside a word, and wordAt combines them
 * over one word's worth of digits, reading the text cyclically. bitsPerDigit and digitsPerWord set
 * how many digits fill a word: 16 binary, 8 quaternary or 4 hexadecimal. blocksFor sizes the
 * memory from a digit count.
 */
#include "signal/pam4_text.h"

#include <algorithm>

#include "signal/pattern_registers.h"

namespace kxbert::pam4 {
namespace {

constexpr int kWordBits = 16;

// Gives nothing for a character outside the format, so wordAt and isValidText reject the whole
// text. Hexadecimal accepts both letter cases.
std::optional<int> digitValue(char c, TextFormat format) {
  switch (format) {
    case TextFormat::binary:
      if (c == '0' || c == '1') return c - '0';
      return std::nullopt;
    case TextFormat::quaternary:
      if (c >= '0' && c <= '3') return c - '0';
      return std::nullopt;
    case TextFormat::hexadecimal:
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return std::nullopt;
  }
  return std::nullopt;
}

// Bit position of the lowest bit digit k of a word supplies.
int digitShift(int k, TextFormat format) {
  if (format != TextFormat::binary) return k * bitsPerDigit(format);
  // Binary digits are placed in groups of four with the first digit of each group highest. For
  // example, k=0 goes to bit 3, and k=5 goes to bit 4+3-1=6.
  const int group = k / 4;
  return 4 * group + 3 - k % 4;
}

}  // namespace

TextFormat textFormatOf(std::uint32_t format) {
  if (format == 1) return TextFormat::quaternary;
  if (format == 2) return TextFormat::hexadecimal;
  return TextFormat::binary;
}

int bitsPerDigit(TextFormat format) {
  switch (format) {
    case TextFormat::quaternary: return 2;
    case TextFormat::hexadecimal: return 4;
    case TextFormat::binary: return 1;
  }
  return 1;
}

int digitsPerWord(TextFormat format) { return kWordBits / bitsPerDigit(format); }

bool isValidText(std::string_view text, TextFormat format) {
  return std::all_of(text.begin(), text.end(), [format](char c) { return digitValue(c, format).has_value(); });
}

std::size_t blocksFor(std::size_t digits, TextFormat format) {
  // In 64 bits: on a 32-bit host a long enough text would wrap the count.
  const std::uint64_t bits = std::uint64_t{digits} * static_cast<std::uint64_t>(bitsPerDigit(format));
  // The extra block is what lets the pattern wrap. For example, 10 hex digits are 40 bits, giving
  // (40+79)/80=1, plus 1, so 2 blocks.
  const std::uint64_t blocks = (bits + kBlockBits - 1) / kBlockBits + 1;
  // Every count that is too large becomes kMaxBlocks+1, so a caller needs only one comparison to
  // refuse it.
  return blocks > kMaxBlocks ? kMaxBlocks + 1 : static_cast<std::size_t>(blocks);
}

std::optional<std::uint16_t> wordAt(std::string_view text, std::size_t firstDigit, TextFormat format) {
  if (text.empty()) return std::nullopt;
  unsigned word = 0;
  for (int k = 0; k < digitsPerWord(format); ++k) {
    // The index wraps modulo the text length, so a word can run past the end of the text. For
    // "ABC" in hexadecimal from digit 0, the digits read are A, B, C, A. The empty check above
    // keeps this from dividing by zero.
    const auto digit = digitValue(text[(firstDigit + static_cast<std::size_t>(k)) % text.size()], format);
    if (!digit) return std::nullopt;
    word |= static_cast<unsigned>(*digit) << digitShift(k, format);
  }
  return static_cast<std::uint16_t>(word);
}

}  // namespace kxbert::pam4
