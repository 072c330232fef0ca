// PAM4 patterns written as text: binary, quaternary (one symbol per digit) or
// hexadecimal digits, cut into the 16-bit data words of the retimer's
// pattern memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kxbert::pam4 {

enum class TextFormat { binary, quaternary, hexadecimal };

// The host's format argument: 1 quaternary, 2 hexadecimal, anything else binary.
TextFormat textFormatOf(std::uint32_t format);
int bitsPerDigit(TextFormat format);
int digitsPerWord(TextFormat format);

// True when every character is a digit of the format.
bool isValidText(std::string_view text, TextFormat format);

// Blocks of 80 bits the memory needs for a text of `digits` digits: one more
// than the text fills, so the pattern wraps around within the memory. Any
// count beyond the memory's 415 blocks is given as 416.
std::size_t blocksFor(std::size_t digits, TextFormat format);

// The 16-bit word whose first digit is at `firstDigit` of the text repeated
// without end; nothing for an empty text or a digit the format lacks.
//   quaternary: digit k gives bits 2k+1..2k (the first digit is least significant);
//   hexadecimal: digit k gives bits 4k+3..4k;
//   binary: digits 4g..4g+3 give bits 4g+3..4g, the first of them the highest.
std::optional<std::uint16_t> wordAt(std::string_view text, std::size_t firstDigit, TextFormat format);

}  // namespace kxbert::pam4
