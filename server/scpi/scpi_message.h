// SCPI program messages: where one ends in a byte stream, and the program
// units (header and parameters) one is made of. Pure text handling: no
// sockets, no board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/scpi_errors.h"

namespace kxbertd::scpi {

// The longest program message taken; a longer one is discarded whole.
inline constexpr std::size_t maxMessageBytes = 1 << 20;

// Where the program message at the start of buffer ends: the index of its
// LF, or nothing while it is incomplete. An LF inside a definite-length
// block (#<d><length><bytes>) is data and ends nothing.
std::optional<std::size_t> findMessageEnd(std::string_view buffer);

struct Parameter {
  enum class Kind { numeric, character, string, block };
  Kind kind = Kind::numeric;
  std::string text;  // the number as sent (#H, #Q and #B: its decimal digits), the mnemonic, the string without quotes, the block's bytes
  std::string unit;  // a suffix after a number ("MHZ"), upper case
  double value = 0;  // numeric only
  unsigned radix = 10;  // numeric only: 16, 8 or 2 when sent as #H, #Q or #B
};

struct Mnemonic {
  std::string name;      // letters as sent, without the numeric suffix
  std::optional<unsigned> suffix;
};

struct ProgramUnit {
  bool common = false;    // *IDN?
  bool absolute = false;  // a leading colon: from the root of the tree
  bool query = false;
  std::vector<Mnemonic> header;
  std::vector<Parameter> parameters;
};

struct ParsedMessage {
  std::vector<ProgramUnit> units;  // those before the first fault
  ErrorCode error = ErrorCode::none;
  std::string detail;
};

// The program units of one message (its LF and a CR before it removed).
// Parsing stops at the first fault: the units before it are kept, so that
// they run before the fault is queued.
ParsedMessage parseMessage(std::string_view message);

// Parameter readers for handlers: each returns the error to queue, or none.
ErrorCode readNumber(const Parameter& parameter, double& value);
ErrorCode readInteger(const Parameter& parameter, long long& value);
ErrorCode readBoolean(const Parameter& parameter, bool& value);
// A bit pattern at most `bits` wide, as IEEE 488.2 clients send one: as
// non-decimal numeric data (#HFF, #Q377, #B11111111) or as a string of
// hexadecimal digits ("FF", "0xFF"). A decimal number or a bare mnemonic is
// refused (-224): sent as plain digits, "1234" or "12AB" would otherwise be
// read as a decimal value or as a number with a unit.
ErrorCode readBitPattern(const Parameter& parameter, unsigned bits, std::uint64_t& value);
// A character parameter against a mnemonic pattern ("ASCii", "MAXimum"):
// its short or its long form, in any case.
bool matchesKeyword(const Parameter& parameter, std::string_view pattern);
// One header node against a pattern node: the upper-case part is the short
// form; either form is taken whole, in any case.
bool mnemonicMatches(std::string_view sent, std::string_view pattern);

// Response formatting.
std::string formatNumber(double value);
// IEEE 488.2 definite-length arbitrary block: #<d><length><bytes>.
std::string definiteBlock(std::string_view bytes);
// A quoted string response, quotes inside doubled.
std::string quoted(std::string_view text);

}  // namespace kxbertd::scpi
